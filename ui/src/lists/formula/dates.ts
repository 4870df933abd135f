// Calendar arithmetic of the date functions, all in local time.

import { formatLocalDate, isValidDate } from './values';

export type DateUnit = 'millisecond' | 'second' | 'minute' | 'hour' | 'day' | 'week' | 'month' | 'quarter' | 'year';

const SHORT_UNITS: Readonly<Record<string, DateUnit>> = {
  ms: 'millisecond',
  s: 'second',
  m: 'minute',
  h: 'hour',
  d: 'day',
  w: 'week',
  M: 'month',
  Q: 'quarter',
  y: 'year',
};

const LONG_UNITS: ReadonlySet<string> = new Set([
  'millisecond', 'second', 'minute', 'hour', 'day', 'week', 'month', 'quarter', 'year',
]);

const UNIT_MS: Readonly<Partial<Record<DateUnit, number>>> = {
  millisecond: 1,
  second: 1000,
  minute: 60_000,
  hour: 3_600_000,
};

const DAY_MS = 86_400_000;

/** Unit argument: short forms exactly as written, long forms in any case with one trailing "s"; else day. */
export function readUnit(text: string): DateUnit {
  const t = text.trim();
  if (t === '') return 'day';
  if (Object.prototype.hasOwnProperty.call(SHORT_UNITS, t)) return SHORT_UNITS[t];
  let lower = t.toLowerCase();
  if (lower.endsWith('s')) lower = lower.slice(0, -1);
  return LONG_UNITS.has(lower) ? (lower as DateUnit) : 'day';
}

/** Local midnight of a calendar date; years below 100 are taken as written. */
export function makeDate(year: number, month: number, day: number): Date {
  if (year >= 100) return new Date(year, month, day);
  const d = new Date(2000, 0, 1);
  d.setFullYear(year, month, day);
  return d;
}

export function startOfDay(d: Date): Date {
  return makeDate(d.getFullYear(), d.getMonth(), d.getDate());
}

/** Whole days between the local midnights, rounded, so daylight-saving changes do not count. */
export function wholeDays(from: Date, to: Date): number {
  return Math.round((startOfDay(to).getTime() - startOfDay(from).getTime()) / DAY_MS);
}

export function addDays(d: Date, days: number): Date {
  const r = new Date(d.getTime());
  r.setDate(r.getDate() + days);
  return r;
}

/** Months added with the day of month clamped to the last day of a shorter month; time of day kept. */
export function addMonths(d: Date, months: number): Date {
  const r = new Date(d.getTime());
  const day = r.getDate();
  r.setDate(1);
  r.setMonth(r.getMonth() + months);
  const last = makeDate(r.getFullYear(), r.getMonth() + 1, 0).getDate();
  r.setDate(Math.min(day, last));
  return r;
}

export function addUnits(d: Date, amount: number, unit: DateUnit): Date {
  switch (unit) {
    case 'day':
      return addDays(d, amount);
    case 'week':
      return addDays(d, amount * 7);
    case 'month':
      return addMonths(d, amount);
    case 'quarter':
      return addMonths(d, amount * 3);
    case 'year':
      return addMonths(d, amount * 12);
    default:
      return new Date(d.getTime() + amount * (UNIT_MS[unit] ?? 1));
  }
}

/** Calendar months from b to a, anchored on the day of month and time of day, with a fractional part. */
function monthDiff(a: Date, b: Date): number {
  if (a.getDate() < b.getDate()) return -monthDiff(b, a);
  const whole = (b.getFullYear() - a.getFullYear()) * 12 + (b.getMonth() - a.getMonth());
  const anchor = addMonths(a, whole).getTime();
  const bt = b.getTime();
  let adjust: number;
  if (bt - anchor < 0) {
    const anchor2 = addMonths(a, whole - 1).getTime();
    adjust = (bt - anchor) / (anchor - anchor2);
  } else {
    const anchor2 = addMonths(a, whole + 1).getTime();
    adjust = (bt - anchor) / (anchor2 - anchor);
  }
  return -(whole + adjust) || 0;
}

/** date1 minus date2 in the unit, truncated toward zero. */
export function diffUnits(d1: Date, d2: Date, unit: DateUnit): number {
  const trunc = (n: number): number => Math.trunc(n) || 0;
  switch (unit) {
    case 'day':
      return wholeDays(d2, d1);
    case 'week':
      return trunc(wholeDays(d2, d1) / 7);
    case 'month':
      return trunc(monthDiff(d1, d2));
    case 'quarter':
      return trunc(monthDiff(d1, d2) / 3);
    case 'year':
      return trunc(monthDiff(d1, d2) / 12);
    default:
      return trunc((d1.getTime() - d2.getTime()) / (UNIT_MS[unit] ?? 1));
  }
}

/** The start of the unit containing d; weeks start on Sunday. */
export function startOfUnit(d: Date, unit: DateUnit): Date {
  const r = new Date(d.getTime());
  switch (unit) {
    case 'year':
      return makeDate(d.getFullYear(), 0, 1);
    case 'quarter':
      return makeDate(d.getFullYear(), Math.floor(d.getMonth() / 3) * 3, 1);
    case 'month':
      return makeDate(d.getFullYear(), d.getMonth(), 1);
    case 'week':
      return addDays(startOfDay(d), -d.getDay());
    case 'day':
      return startOfDay(d);
    case 'hour':
      r.setMinutes(0, 0, 0);
      return r;
    case 'minute':
      r.setSeconds(0, 0);
      return r;
    case 'second':
      r.setMilliseconds(0);
      return r;
    default:
      return r;
  }
}

/** ISO 8601 week number: weeks start on Monday, week 1 holds the year's first Thursday. */
export function isoWeek(d: Date): number {
  const day = startOfDay(d);
  const thursday = addDays(day, 3 - ((day.getDay() + 6) % 7));
  const jan1 = makeDate(thursday.getFullYear(), 0, 1);
  return Math.floor(wholeDays(jan1, thursday) / 7) + 1;
}

/** Weeks starting on Sunday; week 1 is the week that contains 1 January. */
export function sundayWeek(d: Date): number {
  const weekStart = addDays(startOfDay(d), -d.getDay());
  const weekEnd = addDays(weekStart, 6);
  if (weekEnd.getFullYear() > d.getFullYear()) return 1;
  const jan1 = makeDate(d.getFullYear(), 0, 1);
  const firstWeekStart = addDays(jan1, -jan1.getDay());
  return Math.round(wholeDays(firstWeekStart, weekStart) / 7) + 1;
}

const ISO_DATE_PREFIX = /^(\d{4})-(\d{2})-(\d{2})/;

/** Holidays: comma-separated ISO-style dates; unreadable pieces are ignored. */
export function readHolidays(text: string): Set<string> {
  const keys = new Set<string>();
  if (text.trim() === '') return keys;
  for (const piece of text.split(',')) {
    const m = ISO_DATE_PREFIX.exec(piece.trim());
    if (!m) continue;
    const d = makeDate(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    if (isValidDate(d)) keys.add(formatLocalDate(d));
  }
  return keys;
}

function isWeekday(d: Date): boolean {
  const wd = d.getDay();
  return wd >= 1 && wd <= 5;
}

function isWorkingDay(d: Date, holidays: ReadonlySet<string>): boolean {
  return isWeekday(d) && !holidays.has(formatLocalDate(d));
}

/** Weekday holidays strictly after a and up to b (a before b, both midnights). */
function holidaysBetween(a: Date, b: Date, holidays: ReadonlySet<string>): number {
  let n = 0;
  for (const key of holidays) {
    const m = ISO_DATE_PREFIX.exec(key);
    if (!m) continue;
    const h = makeDate(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    if (h.getTime() > a.getTime() && h.getTime() <= b.getTime() && isWeekday(h)) n++;
  }
  return n;
}

/** Working days from start's midnight; whole weeks are skipped at once so large counts stay cheap. */
export function workday(start: Date, count: number, holidays: ReadonlySet<string>): Date {
  let d = startOfDay(start);
  const step = count < 0 ? -1 : 1;
  let remaining = Math.abs(count);
  while (remaining > 5) {
    const weeks = Math.floor(remaining / 5) - (remaining % 5 === 0 ? 1 : 0);
    const next = addDays(d, step * 7 * weeks);
    if (!isValidDate(next)) return next;
    // Holidays on weekdays inside the skipped weeks did not count as working days.
    const skipped =
      step > 0 ? holidaysBetween(d, next, holidays) : holidaysBetween(addDays(next, -1), addDays(d, -1), holidays);
    remaining -= 5 * weeks - skipped;
    d = next;
  }
  while (remaining > 0) {
    d = addDays(d, step);
    if (!isValidDate(d)) return d;
    if (isWorkingDay(d, holidays)) remaining--;
  }
  return d;
}

/** Working days after the earlier midnight up to and including the later one; negative when end is first. */
export function workdayDiff(start: Date, end: Date, holidays: ReadonlySet<string>): number {
  const a = startOfDay(start);
  const b = startOfDay(end);
  if (a.getTime() === b.getTime()) return 0;
  const [lo, hi, sign] = a.getTime() < b.getTime() ? [a, b, 1] : [b, a, -1];
  // Both are local midnights already; rounding absorbs a daylight-saving hour.
  const days = Math.round((hi.getTime() - lo.getTime()) / DAY_MS);
  const weeks = Math.floor(days / 7);
  let n = weeks * 5;
  const wd = lo.getDay();
  for (let i = 1; i <= days % 7; i++) {
    const w = (wd + i) % 7;
    if (w >= 1 && w <= 5) n++;
  }
  n -= holidaysBetween(lo, hi, holidays);
  return sign * n;
}

const MONTHS = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];
const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

const FORMAT_TOKENS =
  /\[([^\]]*)]|YYYY|YY|Q|MMMM|MMM|MM|M|Do|DD|D|dddd|ddd|dd|d|HH|H|hh|h|mm|m|ss|s|SSS|A|a|X|x|ZZ|Z/g;

function pad(n: number, width: number): string {
  return String(Math.abs(n)).padStart(width, '0');
}

function ordinal(n: number): string {
  const rem100 = n % 100;
  if (rem100 >= 11 && rem100 <= 13) return `${n}th`;
  return `${n}${['th', 'st', 'nd', 'rd'][n % 10] ?? 'th'}`;
}

function zone(d: Date, colon: boolean): string {
  const offset = -d.getTimezoneOffset();
  const sign = offset < 0 ? '-' : '+';
  const hh = pad(Math.floor(Math.abs(offset) / 60), 2);
  const mm = pad(Math.abs(offset) % 60, 2);
  return colon ? `${sign}${hh}:${mm}` : `${sign}${hh}${mm}`;
}

/** Renders a date with the common date-format tokens; text in square brackets is kept as written. */
export function formatDate(d: Date, format: string): string {
  return format.replace(FORMAT_TOKENS, (token: string, literal: string | undefined) => {
    if (literal !== undefined) return literal;
    const hours12 = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
    switch (token) {
      case 'YYYY':
        return pad(d.getFullYear(), 4);
      case 'YY':
        return pad(d.getFullYear() % 100, 2);
      case 'Q':
        return String(Math.floor(d.getMonth() / 3) + 1);
      case 'MMMM':
        return MONTHS[d.getMonth()];
      case 'MMM':
        return MONTHS[d.getMonth()].slice(0, 3);
      case 'MM':
        return pad(d.getMonth() + 1, 2);
      case 'M':
        return String(d.getMonth() + 1);
      case 'Do':
        return ordinal(d.getDate());
      case 'DD':
        return pad(d.getDate(), 2);
      case 'D':
        return String(d.getDate());
      case 'dddd':
        return WEEKDAYS[d.getDay()];
      case 'ddd':
        return WEEKDAYS[d.getDay()].slice(0, 3);
      case 'dd':
        return WEEKDAYS[d.getDay()].slice(0, 2);
      case 'd':
        return String(d.getDay());
      case 'HH':
        return pad(d.getHours(), 2);
      case 'H':
        return String(d.getHours());
      case 'hh':
        return pad(hours12, 2);
      case 'h':
        return String(hours12);
      case 'mm':
        return pad(d.getMinutes(), 2);
      case 'm':
        return String(d.getMinutes());
      case 'ss':
        return pad(d.getSeconds(), 2);
      case 's':
        return String(d.getSeconds());
      case 'SSS':
        return pad(d.getMilliseconds(), 3);
      case 'A':
        return d.getHours() < 12 ? 'AM' : 'PM';
      case 'a':
        return d.getHours() < 12 ? 'am' : 'pm';
      case 'X':
        return String(Math.floor(d.getTime() / 1000));
      case 'x':
        return String(d.getTime());
      case 'ZZ':
        return zone(d, false);
      case 'Z':
        return zone(d, true);
      default:
        return token;
    }
  });
}

const PARSE_TOKENS = /\[([^\]]*)]|YYYY|YY|MMMM|MMM|MM|M|DD|D|HH|H|hh|h|mm|m|ss|s|SSS|A|a|Do/g;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Reads a date with the format's tokens; every field must be in range; none when the text does not fit. */
export function parseWithFormat(text: string, format: string, now: Date): Date | null {
  const fields: string[] = [];
  let pattern = '';
  let last = 0;
  for (const m of format.matchAll(PARSE_TOKENS)) {
    pattern += escapeRegExp(format.slice(last, m.index));
    last = m.index + m[0].length;
    if (m[1] !== undefined) {
      pattern += escapeRegExp(m[1]);
      continue;
    }
    const token = m[0];
    fields.push(token);
    switch (token) {
      case 'YYYY':
        pattern += '(\\d{4})';
        break;
      case 'MMMM':
      case 'MMM':
        pattern += '([A-Za-z]+)';
        break;
      case 'Do':
        pattern += '(\\d{1,2})(?:st|nd|rd|th)';
        break;
      case 'SSS':
        pattern += '(\\d{1,3})';
        break;
      case 'A':
      case 'a':
        pattern += '([AaPp][Mm])';
        break;
      default:
        pattern += token.length === 2 ? '(\\d{2})' : '(\\d{1,2})';
    }
  }
  pattern += escapeRegExp(format.slice(last));
  const match = new RegExp(`^${pattern}$`).exec(text);
  if (!match) return null;
  let year = now.getFullYear();
  let month = 0;
  let day = 1;
  let hour = 0;
  let minute = 0;
  let second = 0;
  let ms = 0;
  let meridiem: 'am' | 'pm' | null = null;
  for (let i = 0; i < fields.length; i++) {
    const raw = match[i + 1];
    const n = Number(raw);
    switch (fields[i]) {
      case 'YYYY':
        year = n;
        break;
      case 'YY':
        year = n + (n > 68 ? 1900 : 2000);
        break;
      case 'MMMM':
      case 'MMM': {
        const idx = MONTHS.findIndex((name) => {
          const lower = raw.toLowerCase();
          return fields[i] === 'MMMM' ? name.toLowerCase() === lower : name.slice(0, 3).toLowerCase() === lower;
        });
        if (idx < 0) return null;
        month = idx;
        break;
      }
      case 'MM':
      case 'M':
        month = n - 1;
        break;
      case 'DD':
      case 'D':
      case 'Do':
        day = n;
        break;
      case 'HH':
      case 'H':
      case 'hh':
      case 'h':
        hour = n;
        break;
      case 'mm':
      case 'm':
        minute = n;
        break;
      case 'ss':
      case 's':
        second = n;
        break;
      case 'SSS':
        ms = Number(raw.padEnd(3, '0'));
        break;
      default:
        meridiem = raw.toLowerCase() === 'pm' ? 'pm' : 'am';
    }
  }
  if (meridiem !== null) {
    if (hour < 1 || hour > 12) return null;
    hour = (hour % 12) + (meridiem === 'pm' ? 12 : 0);
  }
  if (month < 0 || month > 11 || hour > 23 || minute > 59 || second > 59) return null;
  const result = makeDate(year, month, day);
  result.setHours(hour, minute, second, ms);
  if (result.getMonth() !== month || result.getDate() !== day) return null;
  return result;
}
