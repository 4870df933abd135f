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
  rowFolderPath,
  TextCellEditor,
  commitDate,
  type EditControl,
} from '.';
import type { FieldSchema } from '../model';

describe('commit rules', () => {
  it.each([
    ['930', '', { write: '09:30', show: '09:30' }],
    ['9:30 pm', '', { write: '21:30', show: '21:30' }],
    ['25:00', '08:00', { keep: true, show: '08:00' }],
    ['  ', '08:00', { write: '', show: '' }],
  ])('time %j (last %j)', (input, last, expected) => {
    expect(commitTimeText(input, last)).toEqual(expected);
  });

  it.each([
    ['', { write: 0, show: '0m' }],
    ['abc', { keep: true, show: '1h 30m' }],
    ['1d 4h', { write: 8 * 60 + 4 * 60, show: '1d 4h' }],
  ])('duration %j with an 8-hour day', (input, expected) => {
    expect(commitDuration(input, 90, { type: 'number', format: 'duration', dayLengthHours: 8 })).toEqual(expected);
  });

  it.each([
    ['', 5, 5],
    ['', undefined, 0],
    ['x', 3, 3],
    ['2.5', 3, 2.5],
  ])('number %j (previous %j)', (input, prev, expected) => {
    expect(commitNumber(input, prev)).toBe(expected);
  });

  it('a picked day keeps the old time of day', () => {
    expect(commitDate(new Date(2024, 2, 9), '2024-03-05T14:30')).toBe('2024-03-09T14:30');
    expect(commitDate(null, '2024-03-05')).toBe('');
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

  it('typing 7 starts a number editor with 7, a minus sign starts it empty', () => {
    expect(mountEditor(NumberCellEditor, { type: 'number' }, 3, { kind: 'overtype', text: '7' } as never).input.value).toBe('7');
    expect(mountEditor(NumberCellEditor, { type: 'number' }, 3, { kind: 'overtype', text: '-' } as never).input.value).toBe('');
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
