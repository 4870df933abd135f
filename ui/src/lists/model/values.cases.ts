import { describe, expect, it } from 'vitest';
import type { FieldSchema } from './types';
import { coerceValue, defaultValue, displayText, parseText, sameRowValues } from './values';
import { formatDateValue } from './dates';

const num: FieldSchema = { type: 'number' };
const integer: FieldSchema = { type: 'number', format: 'integer' };
const decimal: FieldSchema = { type: 'number', format: 'decimal' };
const rating: FieldSchema = { type: 'number', format: 'rating' };
const duration: FieldSchema = { type: 'number', format: 'duration' };
const duration8: FieldSchema = { type: 'number', format: 'duration', dayLengthHours: 8 };
const bool: FieldSchema = { type: 'boolean' };
const dateOnly: FieldSchema = { type: 'date', format: 'date-only' };
const dateTime: FieldSchema = { type: 'date', format: 'date-time' };
const timeOnly: FieldSchema = { type: 'date', format: 'time-only' };
const single: FieldSchema = {
  type: 'array',
  format: 'single-select',
  options: [
    { value: 'todo', label: 'Todo' },
    { value: 'doing', label: 'In progress' },
  ],
};
const multi: FieldSchema = {
  type: 'array',
  format: 'multi-select',
  options: [
    { value: 'a', label: 'Alpha' },
    { value: 'b', label: 'Beta' },
    { value: 'c', label: 'Gamma' },
  ],
};
const group: FieldSchema = { type: 'array', format: 'group', itemSchema: { properties: { q: { type: 'string' } } } };
const relation: FieldSchema = { type: 'relation', relation: { targetDocumentName: 'Projects', cardinality: 'many' } };
const text: FieldSchema = { type: 'string' };
const recurrence: FieldSchema = { type: 'array', format: 'single-select', optionsSource: 'recurrence' };

describe('coerceValue', () => {
  it.each<[string, unknown, FieldSchema, unknown]>([
    ['empty number text', '', decimal, 0],
    ['unreadable number', 'abc', num, 0],
    ['currency text', '$1,234.50', decimal, 1234.5],
    ['percent text', '12%', decimal, 12],
    ['spaced number', ' 7 ', num, 7],
    ['boolean to number', true, decimal, 0],
    ['null to number', null, decimal, 0],
    ['integer rounds half up', 2.5, integer, 3],
    ['integer rounds negative half up', -2.5, integer, -2],
    ['rating rounds', '3.6', rating, 4],
    ['infinite number', Infinity, decimal, 0],
    ['exponent text', '1e3', decimal, 1000],
    ['duration text', '1d 4h 30m', duration, 1710],
    ['duration 8h day', '1d 4h 30m', duration8, 750],
    ['empty duration', '', duration, 0],
    ['negative duration number', -5, duration, 0],
    ['TRUE', 'TRUE', bool, true],
    ['text 1', '1', bool, true],
    ['number 1', 1, bool, true],
    ['number 0', 0, bool, false],
    ['yes', 'yes', bool, false],
    ['leading space true', ' true', bool, false],
    ['null boolean', null, bool, false],
    ['date only stays', '2024-05-01', dateOnly, '2024-05-01'],
    ['date only keeps written time', '2024-05-01 09:30', dateOnly, '2024-05-01T09:30'],
    ['date only unreadable', 'not a date', dateOnly, ''],
    ['date only empty', '', dateOnly, ''],
    ['date only rolls over', '2024-02-30', dateOnly, '2024-03-01'],
    ['date only slash form', '2024/5/1', dateOnly, '2024-05-01'],
    ['date only month name', 'May 1, 2024', dateOnly, '2024-05-01'],
    ['date time adds midnight', '2024-05-01', dateTime, '2024-05-01T00:00'],
    ['date time drops zero seconds', '2024-05-01T09:30:00', dateTime, '2024-05-01T09:30'],
    ['date time keeps seconds', '2024-05-01T09:30:15', dateTime, '2024-05-01T09:30:15'],
    ['date time false', false, dateTime, ''],
    ['date time zero', 0, dateTime, ''],
    ['time 9pm', '9pm', timeOnly, '21:00'],
    ['time 12am', '12am', timeOnly, '00:00'],
    ['time 930', '930', timeOnly, '09:30'],
    ['time clamped', '25:99', timeOnly, '23:59'],
    ['time noon', 'noon', timeOnly, ''],
    ['time number', 930, timeOnly, '09:30'],
    ['time with seconds', '9:30:15', timeOnly, '09:30'],
    ['time p.m.', '9:30 p.m.', timeOnly, '21:30'],
    ['select by value, trimmed', ' todo ', single, 'todo'],
    ['select by value, any case', 'TODO', single, 'todo'],
    ['select by label', 'in progress', single, 'doing'],
    ['select keeps unmatched', 'Later', single, 'Later'],
    ['recurrence keeps text', 'FREQ=DAILY', recurrence, 'FREQ=DAILY'],
    ['multi from text', 'a, b,,c', multi, ['a', 'b', 'c']],
    ['multi matches labels', 'alpha,x', multi, ['a', 'x']],
    ['multi from list', ['Beta', 1], multi, ['b', '1']],
    ['relation list', ['r1', 2], relation, ['r1', '2']],
    ['relation text', 'r1', relation, []],
    ['group keeps objects', [{ q: 'x' }, 'junk'], group, [{ q: 'x' }]],
    ['group from non-list', 'x', group, []],
    ['text from number', 12.5, text, '12.5'],
    ['text from list', ['a', 1, true], text, 'a,1,true'],
    ['text from null', null, text, ''],
    ['legacy integer', '2.5', { type: 'integer' }, 3],
  ])('%s', (_name, value, field, expected) => {
    expect(coerceValue(value, field)).toEqual(expected);
  });

  it('converts a zoned date-time to local time', () => {
    const expected = formatDateValue(new Date(Date.UTC(2024, 4, 1, 9, 30)), true);
    expect(coerceValue('2024-05-01T09:30Z', dateTime)).toBe(expected);
    expect(coerceValue('2024-05-01T11:30+02:00', dateTime)).toBe(expected);
  });
});

describe('defaultValue', () => {
  it.each<[string, FieldSchema, unknown]>([
    ['relation', relation, []],
    ['boolean', bool, false],
    ['number', num, 0],
    ['group', group, []],
    ['string', text, ''],
    ['date', dateOnly, ''],
    ['single without default', single, ''],
    ['single with known default', { ...single, defaultOptionValue: 'doing' }, 'doing'],
    ['single with unknown default', { ...single, defaultOptionValue: 'x' }, ''],
    ['multi with unknown default', { ...multi, defaultOptionValue: 'x' }, []],
    ['participants multi keeps default', { type: 'array', format: 'multi-select', optionsSource: 'participants', defaultOptionValue: 'x' }, ['x']],
    ['custom multi with known default', { ...multi, defaultOptionValue: 'a' }, ['a']],
  ])('%s', (_name, field, expected) => {
    expect(defaultValue(field)).toEqual(expected);
  });
});

describe('displayText', () => {
  const targets = {
    Projects: {
      schema: { properties: { id: { type: 'string' }, title: { type: 'string' } } },
      rows: [{ id: 'p1', title: 'Apollo' }, { id: 'p2' }],
    },
  };
  it.each<[string, unknown, FieldSchema, string]>([
    ['relation names linked rows', ['p1', 'p2', 'zz'], relation, 'Apollo; ; zz'],
    ['relation single text', 'p1', relation, 'Apollo'],
    ['single label', 'doing', single, 'In progress'],
    ['single unknown', 'x', single, 'x'],
    ['single non-text', 3, single, ''],
    ['recurrence preset', 'FREQ=WEEKLY;INTERVAL=1', recurrence, 'Weekly'],
    ['recurrence described', 'FREQ=WEEKLY;INTERVAL=2', recurrence, 'Every 2 weeks'],
    ['multi labels', ['a', 'q'], multi, 'Alpha; q'],
    ['multi text', 'a, b', multi, 'Alpha; Beta'],
    ['boolean text', 'x', bool, 'true'],
    ['boolean zero', 0, bool, 'false'],
    ['null', null, text, ''],
    ['duration', 1500, duration, '1d 1h'],
    ['plain number not rounded', 1234.5678, decimal, '1234.5678'],
  ])('%s', (_name, value, field, expected) => {
    expect(displayText(value, field, targets)).toBe(expected);
  });
});

describe('parseText', () => {
  it.each<[string, string, FieldSchema, unknown]>([
    ['relation', 'p1', relation, []],
    ['boolean any case', ' True ', bool, true],
    ['boolean other', 'yes', bool, false],
    ['number', ' 12.5 ', decimal, 12.5],
    ['number with comma not stripped', '1,000', decimal, 0],
    ['percent not stripped', '12%', decimal, 0],
    ['empty number', '', decimal, 0],
    ['duration', '1:30', duration, 90],
    ['single drops unmatched', 'Later', single, ''],
    ['single matches label', 'todo', single, 'todo'],
    ['recurrence text', 'Every 3 months', recurrence, 'FREQ=MONTHLY;INTERVAL=3'],
    ['recurrence preset label', 'weekdays', recurrence, 'FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR'],
    ['multi keeps matches only', 'a; Beta, nope', multi, ['a', 'b']],
    ['date not normalised', ' 5/1/2024 ', dateOnly, '5/1/2024'],
  ])('%s', (_name, input, field, expected) => {
    expect(parseText(input, field)).toEqual(expected);
  });
});

describe('sameRowValues', () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>, boolean]>([
    ['equal', { id: '1', a: 1, t: ['x'] }, { id: '1', a: 1, t: ['x'] }, true],
    ['different key set', { id: '1' }, { id: '1', a: undefined }, false],
    ['list item differs', { t: ['x'] }, { t: ['y'] }, false],
    ['nested objects compared by identity', { g: [{ a: 1 }] }, { g: [{ a: 1 }] }, false],
  ])('%s', (_name, a, b, expected) => {
    expect(sameRowValues(a, b)).toBe(expected);
  });
});
