import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { createRef, type MutableRefObject } from 'react';
import {
  commitDuration,
  commitNumber,
  commitTimeText,
  currencyForLocale,
  DurationCellEditor,
  flushOpenCellEditors,
  formatNumberForDisplay,
  middleEllipsis,
  NumberCellEditor,
  DateCellEditor,
  rowFolderPath,
  TextCellEditor,
  commitDateText,
  overtypeNumberText,
  pickedDateText,
  type CommitResult,
  type EditControl,
} from '.';
import type { FieldSchema } from '../model';
import { MantineProvider } from '@mantine/core';

// A refusal also says why; the reason's words are tested where the user sees them.
function expectCommit(result: CommitResult, expected: unknown) {
  const { why, ...rest } = result as CommitResult & { why?: string };
  expect(rest).toEqual(expected);
  expect('keep' in result ? typeof why === 'string' && why.length > 0 : why === undefined).toBe(true);
}

describe('commit rules', () => {
  it.each([
    ['930', '', { write: '09:30', show: '09:30' }],
    ['9:30 pm', '', { write: '21:30', show: '21:30' }],
    ['25:00', '08:00', { keep: true, show: '08:00' }],
    ['  ', '08:00', { write: '', show: '' }],
  ])('time %j (last %j)', (input, last, expected) => {
    expectCommit(commitTimeText(input, last), expected);
  });

  it.each([
    ['', { write: 0, show: '0m' }],
    ['abc', { keep: true, show: '1h 30m' }],
    ['1d 4h', { write: 8 * 60 + 4 * 60, show: '1d 4h' }],
  ])('duration %j with an 8-hour day', (input, expected) => {
    expectCommit(commitDuration(input, 90, { type: 'number', format: 'duration', dayLengthHours: 8 }), expected);
  });

  const dollar = { symbol: '$' };
  const integer: FieldSchema = { type: 'number', format: 'integer' };
  const decimal2: FieldSchema = { type: 'number', format: 'decimal', decimalPlaces: 2 };
  const currency: FieldSchema = { type: 'number', format: 'currency', decimalPlaces: 2 };
  const percentage: FieldSchema = { type: 'number', format: 'percentage' };
  it.each<[string, FieldSchema, unknown, unknown]>([
    // blank is 0 (an empty cell opened and left writes 0)
    ['', integer, 5, { write: 0, show: '0' }],
    ['', integer, undefined, { write: 0, show: '0' }],
    ['2.5', decimal2, 3, { write: 2.5, show: '2.50' }],
    ['-3', integer, '', { write: -3, show: '-3' }],
    ['.5', decimal2, '', { write: 0.5, show: '0.50' }],
    ['-.25', decimal2, 1, { write: -0.25, show: '-0.25' }],
    ['1,000', integer, '', { write: 1000, show: '1000' }],
    ['1,234,567.5', decimal2, '', { write: 1234567.5, show: '1234567.50' }],
    ['$5', currency, '', { write: 5, show: '5.00' }],
    ['-$5.10', currency, 2, { write: -5.1, show: '-5.10' }],
    ['$-5', currency, 2, { write: -5, show: '-5.00' }],
    ['5 $', currency, '', { write: 5, show: '5.00' }],
    ['$1,250.75', currency, '', { write: 1250.75, show: '1250.75' }],
    ['12%', percentage, '', { write: 12, show: '12' }],
    ['2.6', integer, 1, { write: 3, show: '3' }],
    // text that is no number writes nothing: the old number stays, an empty cell stays empty
    ['x', integer, 3, { keep: true, show: '3' }],
    ['abc', integer, '', { keep: true, show: '' }],
    ['$5', integer, 7, { keep: true, show: '7' }],
    ['12%', integer, '', { keep: true, show: '' }],
    ['1,5', decimal2, 2, { keep: true, show: '2.00' }],
    ['12,34', integer, '', { keep: true, show: '' }],
    ['--3', integer, 1, { keep: true, show: '1' }],
    ['-', integer, 4, { keep: true, show: '4' }],
    ['.', decimal2, null, { keep: true, show: '' }],
  ])('number %j in %j (previous %j)', (input, field, prev, expected) => {
    expectCommit(commitNumber(input, prev, field, dollar), expected);
  });

  it.each([
    ['7', '7'],
    ['-', '-'],
    ['.', '.'],
    ['a', ''],
  ])('a number editor started by typing %j shows %j', (ch, text) => {
    expect(overtypeNumberText(ch)).toBe(text);
  });

  it.each<[string, unknown, boolean, unknown]>([
    // date columns: "YYYY-MM-DD", the old time of day kept when the old value had one
    ['2024-06-01', '2024-05-01', false, { write: '2024-06-01', show: '2024-06-01' }],
    ['2024-06-01', '', false, { write: '2024-06-01', show: '2024-06-01' }],
    ['2024-06-01', '2024-03-05T14:30', false, { write: '2024-06-01T14:30', show: '2024-06-01' }],
    [' 2024-6-1 ', '2024-05-01', false, { keep: true, show: '2024-05-01' }],
    ['6/1/2024', '2024-05-01', false, { write: '2024-06-01', show: '2024-06-01' }],
    ['June 1, 2024', undefined, false, { write: '2024-06-01', show: '2024-06-01' }],
    ['', '2024-05-01', false, { write: '', show: '' }],
    ['2024-02-30', '2024-05-01', false, { keep: true, show: '2024-05-01' }],
    ['40601-02-02', '2024-05-01', false, { keep: true, show: '2024-05-01' }],
    ['tomorrow', '', false, { keep: true, show: '' }],
    // date-time columns: a typed time wins, else the old time of day stays
    ['2024-06-01', '2024-05-01T09:15', true, { write: '2024-06-01T09:15', show: '2024-06-01 09:15' }],
    ['2024-06-01 17:45', '2024-05-01T09:15', true, { write: '2024-06-01T17:45', show: '2024-06-01 17:45' }],
    ['2024-06-01T08:05', '', true, { write: '2024-06-01T08:05', show: '2024-06-01 08:05' }],
    ['2024-06-01', '', true, { write: '2024-06-01T00:00', show: '2024-06-01 00:00' }],
    ['2024-06-01', '2024-05-01T09:15:30', true, { write: '2024-06-01T09:15:30', show: '2024-06-01 09:15' }],
    ['2024-06-01 25:00', '2024-05-01T09:15', true, { keep: true, show: '2024-05-01 09:15' }],
    ['', '2024-05-01T09:15', true, { write: '', show: '' }],
  ])('date %j (previous %j, with time %j)', (input, prev, withTime, expected) => {
    expectCommit(commitDateText(input, prev, withTime), expected);
  });

  it.each<[string, string, unknown, boolean, string]>([
    ['2024-06-09', '2024-05-01', '2024-05-01', false, '2024-06-09'],
    ['2024-06-09', '2024-05-01 17:45', '2024-05-01T09:15', true, '2024-06-09 17:45'],
    ['2024-06-09', '', '2024-05-01T09:15', true, '2024-06-09 09:15'],
    ['2024-06-09', '', '', true, '2024-06-09 00:00'],
  ])('day %s picked over %j (stored %j, with time %j)', (day, shown, stored, withTime, text) => {
    expect(pickedDateText(day, shown, stored, withTime)).toBe(text);
  });
});

describe('texts', () => {
  it.each([
    ['de-CH', 'CHF'],
    ['en', 'USD'],
    ['xx-ZZ', 'USD'],
    ['fr-FR', 'EUR'],
  ])('currency of %s is %s', (locale, code) => {
    expect(currencyForLocale(locale).code).toBe(code);
  });

  it('middle ellipsis keeps 22 and 33 characters', () => {
    const text = 'a'.repeat(22) + 'b'.repeat(2) + 'c'.repeat(33);
    expect(middleEllipsis(text)).toBe('a'.repeat(22) + '…' + 'c'.repeat(33));
    expect(middleEllipsis('short')).toBe('short');
  });

  it.each([
    [12.345, { type: 'number', format: 'decimal', decimalPlaces: 2 }, '12.35'],
    ['7', { type: 'number', format: 'percentage' }, '7%'],
    [300, { type: 'number', format: 'duration', dayLengthHours: 8 }, '5h'],
    ['', { type: 'number' }, null],
  ])('number text of %j', (value, field, expected) => {
    expect(formatNumberForDisplay(value, field)).toBe(expected);
  });

  it('row folder names are made safe', () => {
    expect(rowFolderPath('C:\\Files\\', 'a/b: c?.', 'r1')).toBe('C:\\Files/a-b- c-');
    expect(rowFolderPath('/x', '...', 'r1')).toBe('/x/r1');
    expect(rowFolderPath(undefined, 'a', 'r1')).toBeNull();
  });
});

function mountEditor(Editor: typeof TextCellEditor, field: FieldSchema, value: unknown, entry = { kind: 'caret-end' as const }) {
  const onUpdate = vi.fn();
  const controlRef = createRef<EditControl>() as MutableRefObject<EditControl | null>;
  const utils = render(<Editor rowId="r1" columnKey="c" field={field} value={value} entry={entry} onUpdate={onUpdate} controlRef={controlRef} />);
  const input = utils.container.querySelector('input')!;
  return { ...utils, input, onUpdate, controlRef };
}

describe('inline editors', () => {
  afterEach(cleanup);
  it('Escape (cancel, then unmount) writes nothing', () => {
    const { input, onUpdate, controlRef, unmount } = mountEditor(TextCellEditor, { type: 'string' }, 'old');
    fireEvent.change(input, { target: { value: 'new' } });
    controlRef.current!.cancel();
    unmount();
    expect(onUpdate).not.toHaveBeenCalled();
  });

  it('unmount commits the typed text', () => {
    const { input, onUpdate, unmount } = mountEditor(TextCellEditor, { type: 'string' }, 'old');
    fireEvent.change(input, { target: { value: 'new' } });
    unmount();
    expect(onUpdate).toHaveBeenCalledWith('r1', 'c', 'new');
  });

  it('an empty number cell left without typing writes 0', () => {
    const { onUpdate, unmount } = mountEditor(NumberCellEditor, { type: 'number' }, '');
    unmount();
    expect(onUpdate).toHaveBeenCalledWith('r1', 'c', 0);
  });

  it('invalid duration keeps the old value and shows it again', () => {
    const { input, onUpdate } = mountEditor(DurationCellEditor, { type: 'number', format: 'duration' }, 90);
    fireEvent.change(input, { target: { value: 'abc' } });
    fireEvent.blur(input);
    expect(onUpdate).not.toHaveBeenCalled();
    expect(input.value).toBe('1h 30m');
  });

  it('invalid time text keeps the previous text', () => {
    const { input, onUpdate } = mountEditor(TextCellEditor, { type: 'date', format: 'time-only' }, '08:00');
    fireEvent.change(input, { target: { value: '25:00' } });
    fireEvent.blur(input);
    expect(onUpdate).not.toHaveBeenCalled();
    expect(input.value).toBe('08:00');
  });

  it('typing 7 starts a number editor with 7, a minus sign with the sign; -3 is stored as -3', () => {
    expect(mountEditor(NumberCellEditor, { type: 'number' }, 3, { kind: 'overtype', text: '7' } as never).input.value).toBe('7');
    const { input, onUpdate, unmount } = mountEditor(NumberCellEditor, { type: 'number' }, 3, { kind: 'overtype', text: '-' } as never);
    expect(input.value).toBe('-');
    fireEvent.change(input, { target: { value: '-3' } });
    unmount();
    expect(onUpdate).toHaveBeenCalledWith('r1', 'c', -3);
  });

  it('text that is no number leaves an empty number cell empty', () => {
    const { input, onUpdate, unmount } = mountEditor(NumberCellEditor, { type: 'number' }, '');
    fireEvent.change(input, { target: { value: 'n/a' } });
    unmount();
    expect(onUpdate).not.toHaveBeenCalled();
  });

  it.each<[string, unknown, string, unknown]>([
    ['date-only', '2024-05-01', '2024-06-01', '2024-06-01'],
    ['date-time', '2024-05-01T09:15', '2024-06-01', '2024-06-01T09:15'],
  ])('a %s cell: typed text replaces the date and commits on unmount', (format, value, typed, stored) => {
    const onUpdate = vi.fn();
    const controlRef = createRef<EditControl>() as MutableRefObject<EditControl | null>;
    const utils = render(
      <DateCellEditor rowId="r1" columnKey="c" field={{ type: 'date', format }} value={value} entry={{ kind: 'caret-end' }} onUpdate={onUpdate} controlRef={controlRef} />,
      { wrapper: MantineProvider },
    );
    const input = utils.container.querySelector<HTMLInputElement>('input.date-cell')!;
    expect(input.value).toBe(format === 'date-only' ? '2024-05-01' : '2024-05-01 09:15');
    fireEvent.change(input, { target: { value: typed } });
    utils.unmount();
    expect(onUpdate).toHaveBeenCalledWith('r1', 'c', stored);
  });

  it('a date editor opened by a typed character starts with that character', () => {
    const controlRef = createRef<EditControl>() as MutableRefObject<EditControl | null>;
    const utils = render(
      <DateCellEditor rowId="r1" columnKey="c" field={{ type: 'date' }} value="2024-05-01" entry={{ kind: 'open', text: '2' }} onUpdate={vi.fn()} controlRef={controlRef} />,
      { wrapper: MantineProvider },
    );
    const input = utils.container.querySelector<HTMLInputElement>('input.date-cell')!;
    expect([input.value, input.selectionStart]).toEqual(['2', 1]);
  });

  it('flushOpenCellEditors writes pending text before a save', () => {
    const { input, onUpdate } = mountEditor(TextCellEditor, { type: 'string' }, 'old');
    fireEvent.change(input, { target: { value: 'pending' } });
    act(() => flushOpenCellEditors());
    expect(onUpdate).toHaveBeenCalledWith('r1', 'c', 'pending');
    act(() => flushOpenCellEditors());
    expect(onUpdate).toHaveBeenCalledTimes(1);
  });
});
