import { describe, expect, it } from 'vitest';
import type { ListSchema } from '../model';
import {
  calendarEditable,
  calendarEvents,
  calendarTitle,
  defaultCalendarConfig,
  eventsByMonth,
  monthWeeks,
  movedDateValue,
  newRowDateValue,
  resolveCalendarConfig,
  shiftShownDate,
  weekDays,
} from './calendarLogic';

const schema: ListSchema = {
  primaryField: 'name',
  properties: {
    id: { type: 'string' },
    name: { type: 'string', title: 'Name' },
    created: { type: 'date', format: 'date-time', computed: { kind: 'created-time' } },
    due: { type: 'date', format: 'date-only', title: 'Due' },
    at: { type: 'date', format: 'date-time' },
    status: {
      type: 'array',
      format: 'single-select',
      options: [
        { value: 'todo', label: 'Todo', color: '#ff0000' },
        { value: 'done', label: 'Done' },
      ],
    },
    tags: { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'A' }] },
  },
};

describe('calendar settings', () => {
  it.each([
    ['no settings', undefined, { dateField: 'due' }],
    ['a chosen date column', { dateField: 'at' }, { dateField: 'at' }],
    ['a computed date column may be chosen', { dateField: 'created' }, { dateField: 'created' }],
    ['a date field that is not a date column', { dateField: 'name' }, { dateField: 'due' }],
    ['a single-select colour column', { dateField: 'at', colorField: 'status' }, { dateField: 'at', colorField: 'status' }],
    ['a multi-select colour column is dropped', { colorField: 'tags' }, { dateField: 'due' }],
    ['a colour column that left the schema', { colorField: 'gone' }, { dateField: 'due' }],
  ])('%s', (_, settings, expected) => {
    expect(resolveCalendarConfig(schema, settings)).toEqual(expected);
  });

  it.each([
    ['without a date column', { properties: { name: { type: 'string' } } }, undefined],
    ['only a computed date column', { properties: { c: { type: 'date', computed: { kind: 'created-time' } } } }, { dateField: 'c' }],
    ['a legacy datetime column', { properties: { d: { type: 'datetime' } } }, { dateField: 'd' }],
  ] as [string, ListSchema, unknown][])('default %s', (_, s, expected) => {
    expect(defaultCalendarConfig(s)).toEqual(expected);
    expect(resolveCalendarConfig(s, { dateField: 'd' })).toEqual(expected);
  });

  it('a computed date column is shown but not editable', () => {
    expect(calendarEditable(schema, { dateField: 'created' })).toBe(false);
    expect(calendarEditable(schema, { dateField: 'due' })).toBe(true);
  });
});

describe('calendar events', () => {
  const rows = [
    { _id: 'r1', name: ' Plan ', due: '2024-05-01', status: 'todo' },
    { _id: 'r2', name: 'Call', due: '2024-05-01T14:30', status: 'done' },
    { _id: 'r3', name: '', due: '', status: 'nope' },
    { _id: 'r4', name: 42, due: 'not a date' },
    { _id: 'r5', name: ['x'], due: ' 2024-12-31 ' },
  ];

  it('all-day and one-hour events, undated rows, titles', () => {
    const { events, undated } = calendarEvents(rows, schema, { dateField: 'due' });
    expect(events.map((e) => [e.id, e.title, e.start, e.end, e.allDay, e.color])).toEqual([
      ['r1', 'Plan', '2024-05-01 00:00:00', '2024-05-02 00:00:00', true, 'blue'],
      ['r2', 'Call', '2024-05-01 14:30:00', '2024-05-01 15:30:00', false, 'blue'],
      ['r5', 'Untitled', '2024-12-31 00:00:00', '2025-01-01 00:00:00', true, 'blue'],
    ]);
    expect(undated).toEqual([
      { id: 'r3', title: 'Untitled', color: 'blue' },
      { id: 'r4', title: '42', color: 'blue' },
    ]);
  });

  it.each([
    ['an option with a colour', 'r1', '#ff0000'],
    ['an option without a colour', 'r2', '#868e96'],
    ['a value without an option', 'r3', '#868e96'],
    ['no value', 'r4', '#868e96'],
  ])('colour field: %s', (_, id, color) => {
    const { events, undated } = calendarEvents(rows, schema, { dateField: 'due', colorField: 'status' });
    expect([...events, ...undated].find((e) => e.id === id)?.color).toBe(color);
  });
});

describe('moved and new dates', () => {
  it.each([
    ['day keeps the old time', '2024-05-01T14:30', '2024-05-03 00:00:00', 'day', true, '2024-05-03T14:30'],
    ['day of a date-only value', '2024-05-01', '2024-05-03', 'day', false, '2024-05-03'],
    ['slot of a timed value', '2024-05-03T14:30', '2024-05-03 10:00:00', 'slot', true, '2024-05-03T10:00'],
    ['slot from the tray on a date-time column', undefined, '2024-05-03 09:00:00', 'slot', true, '2024-05-03T09:00'],
    ['slot from the tray on a date-only column', undefined, '2024-05-03 09:00:00', 'slot', false, '2024-05-03'],
    ['slot at midnight on a date-time column', '2024-05-01', '2024-05-03 00:00:00', 'slot', true, '2024-05-03'],
    ['slot with seconds', '', '2024-05-03 09:00:30', 'slot', true, '2024-05-03T09:00:30'],
    ['timed value on a date-only column keeps a time', '2024-05-01T08:15', '2024-05-04 11:00:00', 'slot', false, '2024-05-04T11:00'],
    ['an unreadable start', '2024-05-01', 'soon', 'day', false, undefined],
  ] as const)('%s', (_, old, start, granularity, dateTime, expected) => {
    expect(movedDateValue(old, start, granularity, dateTime)).toBe(expected);
  });

  it.each([
    ['a 15:00 slot of a date-only column', '2024-05-01 15:00:00', false, '2024-05-01'],
    ['a 15:00 slot of a date-time column', '2024-05-01 15:00:00', true, '2024-05-01T15:00'],
    ['a day of a date-time column', '2024-05-01', true, '2024-05-01'],
    ['an unreadable text', '2024-02-31xyz', true, '2024-02-31'],
  ])('new row on %s', (_, clicked, dateTime, expected) => {
    expect(newRowDateValue(clicked, dateTime)).toBe(expected);
  });
});

describe('shown period', () => {
  it.each([
    ['2024-05-15', 'month', 'May 2024'],
    ['2024-05-15', 'year', '2024'],
    ['2024-05-15', 'week', 'May 12 – May 18, 2024'],
    ['2024-12-31', 'week', 'Dec 29, 2024 – Jan 4, 2025'],
  ] as const)('title of %s in %s zoom', (shown, zoom, title) => {
    expect(calendarTitle(shown, zoom)).toBe(title);
  });

  it.each([
    ['2024-01-31', 'month', 1, '2024-02-29'],
    ['2024-03-31', 'month', -1, '2024-02-29'],
    ['2024-02-29', 'year', 1, '2025-02-28'],
    ['2024-12-30', 'week', 1, '2025-01-06'],
  ] as const)('%s moved by %s %i', (shown, zoom, step, expected) => {
    expect(shiftShownDate(shown, zoom, step)).toBe(expected);
  });

  it('weeks start on Sunday and cover the whole month', () => {
    expect(weekDays('2024-05-01')[0]).toBe('2024-04-28');
    const weeks = monthWeeks('2024-06-10');
    expect(weeks[0][0]).toBe('2024-05-26');
    expect(weeks[weeks.length - 1][6]).toBe('2024-07-06');
    expect(weeks).toHaveLength(6);
  });

  it('a month with seven events keeps them in start order', () => {
    const rows = Array.from({ length: 7 }, (_, i) => ({ _id: `r${i}`, name: `E${i}`, due: `2024-05-${String(9 - i).padStart(2, '0')}` }));
    rows.push({ _id: 'other', name: 'Next year', due: '2025-05-01' });
    const months = eventsByMonth(calendarEvents(rows, schema, { dateField: 'due' }).events, 2024);
    expect(months[4].map((e) => e.start.slice(8, 10))).toEqual(['03', '04', '05', '06', '07', '08', '09']);
    expect(months.flat()).toHaveLength(7);
  });
});
