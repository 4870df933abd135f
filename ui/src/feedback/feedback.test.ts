import { afterEach, describe, expect, it } from 'vitest';
import { clearErrorLog, errorLogEntries, formatAppDetails, recordConsoleEntry } from './errorLog';
import { buildSubmission, validateFields, type FormSection } from './form';

afterEach(clearErrorLog);

describe('the error log', () => {
  it('keeps the last 25 entries and cuts messages at 500 characters', () => {
    for (let i = 1; i <= 30; i++) recordConsoleEntry('error', [`failure ${i}`]);
    recordConsoleEntry('warn', ['x'.repeat(600)]);
    const log = errorLogEntries();
    expect(log).toHaveLength(25);
    expect(log[0].message).toBe('failure 7');
    expect(log[24]).toMatchObject({ level: 'warn', message: `${'x'.repeat(500)}…` });
  });

  it.each([
    ['texts join with blanks', ['a', 'b'], 'a b'],
    ['errors by name and message', [new TypeError('bad')], 'TypeError: bad'],
    ['objects as JSON', [{ n: 1 }], '{"n":1}'],
    ['cycles in their plain form', [(() => { const o: Record<string, unknown> = {}; o.self = o; return o; })()], '[object Object]'],
  ])('%s', (_name, args, message) => {
    recordConsoleEntry('error', args);
    expect(errorLogEntries()[0].message).toBe(message);
  });

  it('records nothing for a warning without arguments', () => {
    recordConsoleEntry('warn', []);
    expect(errorLogEntries()).toEqual([]);
  });

  it('writes the details text with and without errors', () => {
    const now = new Date('2026-03-01T10:00:00.000Z');
    expect(formatAppDetails({ version: 'dev', platform: 'browser' }, now, [])).toBe(
      'Vorn dev on browser\nReported 2026-03-01T10:00:00.000Z\n\nNo errors logged this session.',
    );
    const log = [{ level: 'error' as const, message: 'boom', at: '2026-03-01T09:00:00.000Z' }];
    expect(formatAppDetails({ version: '1.0', platform: 'linux 6.1' }, now, log)).toBe(
      'Vorn 1.0 on linux 6.1\nReported 2026-03-01T10:00:00.000Z\n\nErrors logged this session (1):\n```\n[2026-03-01T09:00:00.000Z] error: boom\n```',
    );
  });
});

const section: FormSection = {
  id: 'bug',
  body: [
    { type: 'markdown', attributes: { value: 'Tell us' } },
    { id: 'stars', type: 'rating', attributes: { label: 'Rating' }, validations: { required: true } },
    { id: 'mood', type: 'rating' },
    { id: 'app-context', type: 'textarea', validations: { required: true } },
  ],
};

describe('the form', () => {
  it('refuses a required rating left at 0, never a cleared details box', () => {
    expect(validateFields(section, { stars: 0, 'app-context': '' })).toEqual({ stars: 'This field is required.' });
    expect(validateFields(section, { stars: 4, 'app-context': '' })).toEqual({});
  });

  it('sends an optional rating as 0, the details as shown, and the default title', () => {
    expect(buildSubmission(section, { stars: 4 }, '')).toEqual({
      formId: 'bug',
      title: 'Vorn feedback',
      labels: ['bug'],
      fields: { stars: 4, mood: 0, 'app-context': '' },
      fieldOrder: ['stars', 'mood', 'app-context'],
      fieldLabels: { stars: 'Rating' },
    });
  });
});
