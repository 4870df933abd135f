import { describe, expect, it } from 'vitest';
import { formatDateOnly } from './dates';
import {
  nextOccurrenceAfter,
  parseRecurrence,
  parseRecurrenceText,
  recurrenceLabel,
  type RecurrenceRule,
} from './recurrence';

describe('recurrence', () => {
  it.each<[unknown, RecurrenceRule | null]>([
    ['freq=weekly;interval=0', { freq: 'WEEKLY', interval: 1 }],
    ['FREQ=HOURLY', null],
    ['FREQ=WEEKLY;BYDAY=+1MO,XX', { freq: 'WEEKLY', interval: 1, byDay: ['MO'] }],
    ['FREQ=DAILY;INTERVAL=2.7;COUNT=3', { freq: 'DAILY', interval: 2 }],
    [['FREQ=YEARLY'], { freq: 'YEARLY', interval: 1 }],
    ['   ', null],
    [5, null],
  ])('parseRecurrence(%j)', (value, expected) => {
    expect(parseRecurrence(value)).toEqual(expected);
  });

  it.each<[unknown, string]>([
    ['FREQ=WEEKLY;INTERVAL=2', 'Every 2 weeks'],
    ['FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR', 'Weekdays'],
    ['FREQ=DAILY', 'Every day'],
    ['weird', 'weird'],
    ['', ''],
    [null, ''],
  ])('recurrenceLabel(%j)', (value, expected) => {
    expect(recurrenceLabel(value)).toBe(expected);
  });

  it.each<[string, string | null]>([
    ['Every 3 months', 'FREQ=MONTHLY;INTERVAL=3'],
    ['every weekday', 'FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR'],
    ['EVERY DAY', 'FREQ=DAILY;INTERVAL=1'],
    ['every 0 days', null],
    ['sometimes', null],
  ])('parseRecurrenceText(%j)', (text, expected) => {
    expect(parseRecurrenceText(text)).toBe(expected);
  });

  it.each<[string, RecurrenceRule, Date, Date, string]>([
    ['monthly clamps to month end', { freq: 'MONTHLY', interval: 1 }, new Date(2024, 0, 31), new Date(2024, 1, 15), '2024-02-29'],
    ['monthly from clamped day', { freq: 'MONTHLY', interval: 1 }, new Date(2024, 1, 29), new Date(2024, 2, 1), '2024-03-29'],
    ['weekly by day from Friday', { freq: 'WEEKLY', interval: 3, byDay: ['MO', 'WE', 'FR'] }, new Date(2024, 4, 10), new Date(2024, 4, 10), '2024-05-13'],
    ['weekly steps past today', { freq: 'WEEKLY', interval: 1 }, new Date(2024, 4, 6), new Date(2024, 4, 20), '2024-05-27'],
    ['daily bounded to 500 steps', { freq: 'DAILY', interval: 1 }, new Date(2020, 0, 1), new Date(2024, 0, 1), '2021-05-15'],
    ['yearly from leap day', { freq: 'YEARLY', interval: 1 }, new Date(2024, 1, 29), new Date(2024, 5, 1), '2025-02-28'],
  ])('nextOccurrenceAfter: %s', (_name, rule, anchor, now, expected) => {
    expect(formatDateOnly(nextOccurrenceAfter(rule, anchor, now))).toBe(expected);
  });
});
