import { describe, expect, it } from 'vitest';
import {
  datePart,
  formatDateOnly,
  formatDateValue,
  minutesToTimeOfDay,
  parseDateOnly,
  parseDateTime,
  parseTimeOfDay,
  replaceDatePart,
  timePart,
} from './dates';
import { formatDuration, parseDuration } from './duration';

describe('dates', () => {
  it('parseDateOnly rolls over and ignores the time', () => {
    expect(parseDateOnly('2024-02-30')).toEqual(new Date(2024, 2, 1));
    expect(parseDateOnly('2024-05-01T23:59')).toEqual(new Date(2024, 4, 1));
    expect(parseDateOnly('garbage')).toBeNull();
  });

  it.each<[string, Date | null]>([
    ['2024-05-01', new Date(2024, 4, 1)],
    ['2024-05-01 07:05:09', new Date(2024, 4, 1, 7, 5, 9)],
    ['  2024-05-01T07:05  ', new Date(2024, 4, 1, 7, 5)],
    ['5/1/2024 3:15 pm', new Date(2024, 4, 1, 15, 15)],
    ['1 March 2023', new Date(2023, 2, 1)],
    ['13/1/2024', null],
    ['12', null],
    ['2024-05-01 nonsense', null],
  ])('parseDateTime(%j)', (text, expected) => {
    expect(parseDateTime(text)).toEqual(expected);
  });

  it.each<[string, string]>([
    ['2024-05-01T09:30', '09:30'],
    ['2024-05-01 09:30:15', '09:30:15'],
    ['2024-05-01', ''],
    ['09:30', ''],
  ])('timePart(%j)', (text, expected) => {
    expect(timePart(text)).toBe(expected);
  });

  it('formats and replaces date parts', () => {
    const d = new Date(2024, 0, 5, 8, 3, 0);
    expect(formatDateOnly(d)).toBe('2024-01-05');
    expect(formatDateValue(d, true)).toBe('2024-01-05T08:03');
    expect(formatDateValue(new Date(2024, 0, 5, 8, 3, 7), true)).toBe('2024-01-05T08:03:07');
    expect(replaceDatePart('2024-05-01T09:30', d)).toBe('2024-01-05T09:30');
    expect(replaceDatePart('2024-05-01', d)).toBe('2024-01-05');
    expect(datePart('2024-05-01T09:30')).toBe('2024-05-01');
    expect(datePart('soon')).toBe('soon');
  });

  it.each<[string, string | null]>([
    ['9', '09:00'],
    ['930', '09:30'],
    ['0930', '09:30'],
    ['14', '14:00'],
    ['9:30:15', '09:30'],
    ['24:00', null],
    ['12pm', '12:00'],
    ['13pm', null],
    ['9:60', null],
  ])('parseTimeOfDay(%j)', (text, expected) => {
    expect(parseTimeOfDay(text)).toBe(expected);
  });

  it('wraps minutes into a day', () => {
    expect(minutesToTimeOfDay(-30)).toBe('23:30');
    expect(minutesToTimeOfDay(1500)).toBe('01:00');
  });
});

describe('durations', () => {
  it.each<[unknown, number, number | null]>([
    ['1d 4h 30m', 1440, 1710],
    ['1d 4h 30m', 480, 750],
    ['90', 1440, 90],
    ['1.5', 1440, 2],
    ['1:30', 1440, 90],
    ['1:75', 1440, 135],
    ['PT1H30M', 1440, 90],
    ['P1D', 1440, 1440],
    ['P1D', 480, 480],
    ['PT30S', 1440, 1],
    ['2 hours, 15 min', 1440, 135],
    ['-5m', 1440, 5],
    ['2w', 1440, null],
    ['5 months', 1440, null],
    ['', 1440, null],
    [-5, 1440, 0],
    [NaN, 1440, null],
  ])('parseDuration(%j, %d)', (value, perDay, expected) => {
    expect(parseDuration(value, perDay)).toBe(expected);
  });

  it.each<[number, number, string]>([
    [0, 1440, '0m'],
    [61, 1440, '1h 1m'],
    [1440, 1440, '1d'],
    [1500, 1440, '1d 1h'],
    [750, 480, '1d 4h 30m'],
    [-3, 1440, '0m'],
    [Infinity, 1440, '0m'],
  ])('formatDuration(%d, %d)', (minutes, perDay, expected) => {
    expect(formatDuration(minutes, perDay)).toBe(expected);
  });
});
