// Repeating rows: a small subset of iCalendar RRULE texts and the next-occurrence step.
import dayjs from 'dayjs';
import { RECURRENCE_SEARCH_LIMIT } from './columnTypes';
import type { SelectOption } from './types';

export type RecurrenceFreq = 'DAILY' | 'WEEKLY' | 'MONTHLY' | 'YEARLY';
export type WeekdayCode = 'MO' | 'TU' | 'WE' | 'TH' | 'FR' | 'SA' | 'SU';

export interface RecurrenceRule {
  freq: RecurrenceFreq;
  interval: number;
  byDay?: WeekdayCode[];
}

const FREQS: readonly RecurrenceFreq[] = ['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY'];
// Indexed by Date.getDay(): 0 is Sunday.
const DAY_CODES: readonly WeekdayCode[] = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

export const RECURRENCE_PRESETS: readonly SelectOption[] = [
  { value: '', label: 'None' },
  { value: 'FREQ=DAILY;INTERVAL=1', label: 'Daily' },
  { value: 'FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR', label: 'Weekdays' },
  { value: 'FREQ=WEEKLY;INTERVAL=1', label: 'Weekly' },
  { value: 'FREQ=MONTHLY;INTERVAL=1', label: 'Monthly' },
  { value: 'FREQ=YEARLY;INTERVAL=1', label: 'Yearly' },
];

export function parseRecurrence(value: unknown): RecurrenceRule | null {
  const raw = Array.isArray(value) ? value[0] : value;
  if (typeof raw !== 'string' || !raw.trim()) return null;
  const parts = new Map<string, string>();
  for (const part of raw.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    parts.set(part.slice(0, eq).trim().toUpperCase(), part.slice(eq + 1).trim().toUpperCase());
  }
  const freq = parts.get('FREQ') as RecurrenceFreq | undefined;
  if (!freq || !FREQS.includes(freq)) return null;
  const intervalText = parts.get('INTERVAL');
  const n = intervalText === undefined ? 1 : Number(intervalText);
  const interval = Number.isFinite(n) && n >= 1 ? Math.floor(n) : 1;
  const rule: RecurrenceRule = { freq, interval };
  const byDayText = parts.get('BYDAY');
  if (byDayText !== undefined) {
    const days = byDayText
      .split(',')
      .map((item) => item.trim().replace(/^[+-]?\d+/, '').trim())
      .filter((code): code is WeekdayCode => (DAY_CODES as readonly string[]).includes(code));
    if (days.length) rule.byDay = days;
  }
  return rule;
}

export function buildRecurrence(freq: RecurrenceFreq, interval: number): string {
  const n = Number.isFinite(interval) && interval >= 1 ? Math.floor(interval) : 1;
  return `FREQ=${freq};INTERVAL=${n}`;
}

const UNIT_OF: Record<RecurrenceFreq, string> = { DAILY: 'day', WEEKLY: 'week', MONTHLY: 'month', YEARLY: 'year' };

export function describeRecurrence(freq: RecurrenceFreq, interval: number): string {
  const unit = UNIT_OF[freq];
  return interval === 1 ? `Every ${unit}` : `Every ${interval} ${unit}s`;
}

export function parseRecurrenceText(text: string): string | null {
  const t = text.trim();
  if (/^every weekday$/i.test(t)) return RECURRENCE_PRESETS[2].value;
  const m = /^every\s+(?:(\d+)\s+)?(day|week|month|year)s?$/i.exec(t);
  if (!m) return null;
  const n = m[1] === undefined ? 1 : Number(m[1]);
  if (!(n >= 1)) return null;
  const freq = (Object.keys(UNIT_OF) as RecurrenceFreq[]).find((f) => UNIT_OF[f] === m[2].toLowerCase())!;
  return buildRecurrence(freq, n);
}

export function recurrenceLabel(value: unknown): string {
  if (typeof value !== 'string' || !value.trim()) return '';
  const preset = RECURRENCE_PRESETS.find((p) => p.value === value);
  if (preset) return preset.label;
  const rule = parseRecurrence(value);
  return rule ? describeRecurrence(rule.freq, rule.interval) : value;
}

function step(d: dayjs.Dayjs, rule: RecurrenceRule): dayjs.Dayjs {
  switch (rule.freq) {
    case 'DAILY':
      return d.add(rule.interval, 'day');
    case 'WEEKLY': {
      if (!rule.byDay) return d.add(rule.interval, 'week');
      let next = d;
      for (let i = 0; i < 7; i++) {
        next = next.add(1, 'day');
        if (rule.byDay.includes(DAY_CODES[next.day()])) return next;
      }
      return next;
    }
    case 'MONTHLY':
      return d.add(rule.interval, 'month');
    case 'YEARLY':
      return d.add(rule.interval, 'year');
  }
}

/** The first occurrence after the local day of `now`, stepping from the anchor's day. */
export function nextOccurrenceAfter(rule: RecurrenceRule, anchor: Date, now: Date): Date {
  const today = dayjs(now).startOf('day');
  let d = dayjs(anchor).startOf('day');
  for (let i = 0; i < RECURRENCE_SEARCH_LIMIT; i++) {
    d = step(d, rule);
    if (d.isAfter(today)) return d.toDate();
  }
  return d.toDate();
}
