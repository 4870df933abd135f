import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import type { FieldSchema, RelationTargets } from '../model';
import {
  CUSTOM_RECURRENCE,
  RecurrencePicker,
  RelationCellEditor,
  SelectCellEditor,
  CellDisplay,
  LinkText,
  StarToggle,
  customRecurrenceRule,
  linkHref,
  customRecurrenceStart,
  recurrenceEntries,
  relationChoices,
} from '.';

afterEach(cleanup);

describe('recurrence entries', () => {
  it.each([
    ['', ['None', 'Daily', 'Weekdays', 'Weekly', 'Monthly', 'Yearly', 'Custom…']],
    ['FREQ=WEEKLY;INTERVAL=1', ['None', 'Daily', 'Weekdays', 'Weekly', 'Monthly', 'Yearly', 'Custom…']],
    ['FREQ=MONTHLY;INTERVAL=3', ['None', 'Daily', 'Weekdays', 'Weekly', 'Monthly', 'Yearly', 'Every 3 months', 'Custom…']],
  ])('stored %j lists %j', (stored, labels) => {
    const entries = recurrenceEntries(stored);
    expect(entries.map((e) => e.label)).toEqual(labels);
    expect(entries[entries.length - 1].value).toBe(CUSTOM_RECURRENCE);
  });

  it.each([
    ['FREQ=MONTHLY;INTERVAL=3', { interval: 3, unit: 'MONTHLY' }],
    ['FREQ=DAILY;INTERVAL=4', { interval: 4, unit: 'DAILY' }],
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=MO', { interval: 2, unit: 'WEEKLY' }],
    ['FREQ=YEARLY;INTERVAL=2', { interval: 2, unit: 'WEEKLY' }],
    ['FREQ=WEEKLY;INTERVAL=1', { interval: 2, unit: 'WEEKLY' }],
    ['', { interval: 2, unit: 'WEEKLY' }],
  ])('custom popover for %j starts at %j', (stored, expected) => {
    expect(customRecurrenceStart(stored)).toEqual(expected);
  });

  it.each([
    [3, 'DAILY', 'FREQ=DAILY;INTERVAL=3'],
    [2.7, 'MONTHLY', 'FREQ=MONTHLY;INTERVAL=2'],
    [0, 'WEEKLY', null],
    [NaN, 'WEEKLY', null],
  ] as const)('every %d %s writes %j', (n, unit, expected) => {
    expect(customRecurrenceRule(n, unit)).toBe(expected);
  });

  it('"Custom…" then OK writes the rule and ends the edit; Escape writes nothing', () => {
    const onWrite = vi.fn();
    const onEnd = vi.fn();
    render(<RecurrencePicker value="FREQ=MONTHLY;INTERVAL=3" onWrite={onWrite} onEnd={onEnd} />, { wrapper: MantineProvider });
    fireEvent.click(screen.getByText('Custom…'));
    const input = screen.getByLabelText('Interval') as HTMLInputElement;
    expect(input.value).toBe('3');
    fireEvent.click(screen.getByText('weeks'));
    fireEvent.change(input, { target: { value: '5' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onWrite).toHaveBeenCalledWith('FREQ=WEEKLY;INTERVAL=5');
    expect(onEnd).toHaveBeenCalledTimes(1);
    cleanup();
    const onWrite2 = vi.fn();
    render(<RecurrencePicker value="" onWrite={onWrite2} onEnd={onEnd} />, { wrapper: MantineProvider });
    fireEvent.click(screen.getByText('Custom…'));
    fireEvent.keyDown(screen.getByLabelText('Interval'), { key: 'Escape' });
    expect(onWrite2).not.toHaveBeenCalled();
  });
});

describe('relation editor', () => {
  const targets: RelationTargets = {
    T1: { schema: { properties: { name: { type: 'string' } }, primaryField: 'name' }, rows: [{ id: 'a', name: 'Alpha' }, { id: 'b', name: '' }] },
  };
  const one: FieldSchema = { type: 'relation', relation: { targetDocumentId: 'T1', cardinality: 'one' } };
  const many: FieldSchema = { type: 'relation', relation: { targetDocumentId: 'T1', cardinality: 'many' } };

  it.each([
    [one, null, { loaded: false, text: 'T1 not loaded' }],
    [{ type: 'relation', relation: { targetDocumentName: 'Tasks' } }, targets, { loaded: false, text: 'Tasks not loaded' }],
    [{ type: 'relation', relation: {} }, targets, { loaded: false, text: 'Target not loaded' }],
    [
      many,
      targets,
      {
        loaded: true,
        many: true,
        entries: [
          { value: 'a', label: 'Alpha' },
          { value: 'b', label: 'Untitled' },
        ],
      },
    ],
  ] as const)('choices of %j', (field, t, expected) => {
    expect(relationChoices(field as FieldSchema, t)).toEqual(expected);
  });

  it('typed text filters; Enter links the first match (one) and ends the edit', () => {
    const onWrite = vi.fn();
    const onEnd = vi.fn();
    render(<RelationCellEditor field={one} value={[]} relationTargets={targets} initialText="alp" onWrite={onWrite} onEnd={onEnd} />);
    fireEvent.keyDown(screen.getByPlaceholderText('Link record...'), { key: 'Enter' });
    expect(onWrite).toHaveBeenCalledWith(['a']);
    expect(onEnd).toHaveBeenCalled();
  });

  it('many writes the whole array on every change', () => {
    const onWrite = vi.fn();
    render(<RelationCellEditor field={many} value={['a']} relationTargets={targets} onWrite={onWrite} onEnd={vi.fn()} />);
    fireEvent.click(screen.getByRole('option', { name: 'Untitled' }));
    expect(onWrite).toHaveBeenLastCalledWith(['a', 'b']);
    fireEvent.click(screen.getByRole('option', { name: 'Alpha' }));
    expect(onWrite).toHaveBeenLastCalledWith([]);
  });
});

describe('select editors', () => {
  const status: FieldSchema = {
    type: 'array',
    format: 'single-select',
    options: [
      { value: 'open', label: 'Open' },
      { value: 'wip', label: 'In progress' },
      { value: 'done', label: 'Done' },
    ],
  };

  it.each([
    ['typed text filters and Enter picks the first match', 'pro', 'open', ['In progress'], 'wip'],
    ['without typed text the current label shows and every option is listed', undefined, 'done', ['Open', 'In progress', 'Done'], null],
    ['picking the current option again deselects it', 'do', 'done', ['Done'], ''],
  ])('single select: %s', (_name, typed, value, shown, enter) => {
    const onWrite = vi.fn();
    const onEnd = vi.fn();
    render(<SelectCellEditor field={status} value={value} initialText={typed} onWrite={onWrite} onEnd={onEnd} />);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(shown);
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
    if (enter === null) expect(onWrite).not.toHaveBeenCalled();
    else {
      expect(onWrite).toHaveBeenCalledWith(enter);
      expect(onEnd).toHaveBeenCalled();
    }
  });

  it('a multi select writes the whole list on every pick and ends only when the list closes', () => {
    const onWrite = vi.fn();
    const onEnd = vi.fn();
    render(<SelectCellEditor field={{ ...status, format: 'multi-select' }} value="open" initialText="d" onWrite={onWrite} onEnd={onEnd} />);
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
    expect(onWrite).toHaveBeenLastCalledWith(['open', 'done']);
    expect(onEnd).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('option', { name: 'Open' }));
    expect(onWrite).toHaveBeenLastCalledWith([]);
    fireEvent.blur(screen.getByRole('combobox'), { relatedTarget: document.body });
    expect(onEnd).toHaveBeenCalledTimes(1);
  });
});

describe('star toggle', () => {
  it.each([
    [true, 'Marked important', false],
    [false, 'Mark as important', true],
    [undefined, 'Mark as important', true],
  ])('value %j reads %s and writes %j', (value, label, next) => {
    const onChange = vi.fn();
    render(<StarToggle value={value} onChange={onChange} />);
    const button = screen.getByLabelText(label);
    expect(button.getAttribute('aria-pressed')).toBe(String(Boolean(value)));
    fireEvent.click(button);
    expect(onChange).toHaveBeenCalledWith(next);
    cleanup();
  });
});

describe('links and option icons', () => {
  it.each([
    [' https://example.com/a ', 'https://example.com/a'],
    ['http://x.test', 'http://x.test'],
    ['file:///C:/Docs/a.txt', 'file:///C:/Docs/a.txt'],
    ['javascript:alert(1)', null],
    ['mailto:a@b.c', null],
    ['example.com', null],
    ['https://', null],
    [42, null],
  ])('%j links to %j', (value, expected) => {
    expect(linkHref(value)).toBe(expected);
  });

  it('a link opens through the opener instead of being followed; plain text stays text', () => {
    const onOpen = vi.fn();
    render(<LinkText value="https://example.com" onOpen={onOpen} />);
    const event = fireEvent.click(screen.getByText('https://example.com'));
    expect(event).toBe(false);
    expect(onOpen).toHaveBeenCalledWith('https://example.com');
    cleanup();
    const { container } = render(<LinkText value="not a link" onOpen={onOpen} />);
    expect(container.querySelector('a')).toBeNull();
  });

  it('url cells show a link; icon options show a dot titled with the label; custom rules show a chip', () => {
    const { container } = render(
      <>
        <CellDisplay value="https://a.test" field={{ type: 'string', format: 'url' }} />
        <CellDisplay value="x" field={{ type: 'array', format: 'single-select', optionDisplay: 'icon', options: [{ value: 'x', label: 'Done', color: 'green' }] }} />
        <CellDisplay value="FREQ=DAILY;INTERVAL=3" field={{ type: 'array', format: 'single-select', optionsSource: 'recurrence' }} />
      </>,
    );
    expect(container.querySelector('a.link-text')?.getAttribute('href')).toBe('https://a.test');
    expect(container.querySelector('.option-icon')?.getAttribute('title')).toBe('Done');
    expect([...container.querySelectorAll('.option-chip')].map((c) => c.textContent)).toEqual(['Every 3 days']);
  });
});
