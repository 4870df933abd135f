import { describe, expect, it } from 'vitest';
import type { ListSchema } from '../model';
import { compileSchemaFormulas } from '../formula';
import { DisplayRowCache, WriteBackCache, handoffPrompt, isSingleAddress, notificationMailto } from '.';

const schema: ListSchema = {
  properties: {
    title: { type: 'string' },
    mail: { type: 'string', format: 'email' },
    who: { type: 'array', format: 'multi-select', optionsSource: 'participants' },
    tags: { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }] },
  },
  primaryField: 'title',
};

describe('mailto link', () => {
  it.each([
    ['a@x.org', true],
    ['a@x.org, b@y.org', false],
    ['a@x.org?cc=evil@z', false],
    ['not an address', false],
  ])('%j is one address: %j', (text, expected) => {
    expect(isSingleAddress(text)).toBe(expected);
  });

  it('encodes every address on its own and leaves out values that are not one address', () => {
    const rows = [
      { id: '1', title: 'Fix', mail: 'o+1@x.org', who: ['p'] },
      { id: '2', title: 'Ship', mail: 'a@x.org&body=spoof', who: [] },
      { id: '3', title: '', mail: 'c@x.org', who: [] },
    ];
    const url = notificationMailto(rows, schema, {
      documentName: 'Tasks',
      workbookName: 'Book',
      participants: [{ id: 'p', name: 'Pat', email: 'p&q@x.org' }],
    });
    expect(url).toBe(
      'mailto:o%2B1%40x.org?subject=' +
        encodeURIComponent("FYI: Notification from Vorn regarding 'Fix, Ship'") +
        '&cc=p%26q%40x.org,c%40x.org&body=' +
        encodeURIComponent("Please review the subject item in workbook 'Book', list 'Tasks'."),
    );
  });

  it('falls back to the document name without primary values', () => {
    expect(notificationMailto([{ id: '1', title: ' ' }], schema, { documentName: 'L' })).toBe(
      'mailto:?subject=' + encodeURIComponent("FYI: Notification from Vorn regarding 'L'") + '&body=' + encodeURIComponent("Please review the subject item in list 'L'."),
    );
  });

  it('hand-off prompt uses the default instructions and names the row', () => {
    expect(handoffPrompt(schema, undefined, 'r1')).toMatch(/as a row comment\.\n\ndocID: \(unknown\)\nrowID: r1$/);
  });
});

describe('display rows and write-back', () => {
  const f: ListSchema = { properties: { ...schema.properties, calc: { type: 'string', computed: { kind: 'formula', expression: 'upper(title)' } } } };
  it('fills defaults, joins multi-select lists, and writes back stored rows with ids and lists', () => {
    const cache = new DisplayRowCache();
    const stored = [{ id: 'r1', title: 'x', tags: ['a', 'b'] }, { title: 'no id' } as never];
    const display = cache.build(stored, f, compileSchemaFormulas(f), [], null);
    expect(display[0]).toMatchObject({ _id: 'r1', title: 'x', mail: '', tags: 'a, b' });
    expect(display[1]._id).toBe('temp-row-1');
    const again = cache.build([...stored], f, compileSchemaFormulas(f), [], null);
    expect(again[0]).toBe(display[0]);
    const back = new WriteBackCache().toStored(display, f, () => 'NEW');
    expect(back[0]).toMatchObject({ id: 'r1', tags: ['a', 'b'] });
    expect(back[0]).not.toHaveProperty('calc');
    expect(back[1].id).toBe('NEW');
  });
});
