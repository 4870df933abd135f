// How each inline editor turns its input into a stored value.
import {
  decimalPlacesOf,
  formatDateOnly,
  formatDateValue,
  formatDuration,
  minutesPerDay,
  normalizeField,
  parseDateTime,
  parseDuration,
  parseTimeOfDay,
  readDecimal,
  timePart,
  type FieldSchema,
} from '../model';
import { localCurrency, type LocalCurrency } from './currency';

/**
 * Result of a commit: the value to write, or `keep` (nothing written, the input shows `show`; `why`
 * tells the user why typed text was not taken).
 */
export type CommitResult = { write: unknown; show: string } | { keep: true; show: string; why?: string };

const quoted = (input: string) => `"${input.trim()}"`;

/** Why a number was not taken, with the form to type instead where it is plain. */
export function unreadableNumber(input: string): string {
  const comma = /^[+-]?\d+,\d+$/.test(input.trim()) ? ` Use a point for decimals: ${input.trim().replace(',', '.')}.` : ' Type digits, such as 12 or 3.5.';
  return `${quoted(input)} is not a number, so the cell keeps its value.${comma}`;
}

/** Why a date was not taken; a day written as D.M.YYYY or D/M/YYYY is offered as the text to type. */
export function unreadableDate(input: string, withTime: boolean): string {
  const dmy = /^(\d{1,2})[./](\d{1,2})[./](\d{4})$/.exec(input.trim());
  const example = dmy ? `${dmy[3]}-${dmy[2].padStart(2, '0')}-${dmy[1].padStart(2, '0')}` : withTime ? '2024-12-31 09:30' : '2024-12-31';
  return `${quoted(input)} is not a date, so the cell keeps its value. Type it as YYYY-MM-DD${withTime ? ' HH:mm' : ''}, such as ${example}, or pick a day.`;
}

/** Text of a time-only column: blank stays blank, readable times normalise, the rest falls back. */
export function commitTimeText(input: string, lastWritten: string): CommitResult {
  if (input.trim() === '') return { write: '', show: '' };
  const parsed = parseTimeOfDay(input);
  if (parsed === null) return { keep: true, show: lastWritten, why: `${quoted(input)} is not a time, so the cell keeps its value. Type it as 9:30 or 9:30 pm.` };
  return { write: parsed, show: parsed };
}

const GROUPED = /^[+-]?\d{1,3}(?:,\d{3})+(?:\.\d*)?$/;

/**
 * A number as a cell of the column shows it: plain decimal text, or with the column's own currency
 * symbol, its "%" and thousands separators; null when the text is no number.
 */
export function readNumberInput(input: string, field: FieldSchema, currency: Pick<LocalCurrency, 'symbol'> = localCurrency()): number | null {
  let t = input.trim().replace(/[\s\u00a0\u202f]+/g, '');
  if (t === '') return null;
  const format = normalizeField(field).format;
  let sign = '';
  const takeSign = () => {
    if (t.startsWith('-') || t.startsWith('+')) {
      if (sign) return false;
      sign = t[0] === '-' ? '-' : '';
      t = t.slice(1);
    }
    return true;
  };
  if (!takeSign()) return null;
  if (format === 'currency' && currency.symbol) {
    if (t.startsWith(currency.symbol)) t = t.slice(currency.symbol.length);
    else if (t.endsWith(currency.symbol)) t = t.slice(0, -currency.symbol.length);
    if (!takeSign()) return null;
  }
  if (format === 'percentage' && t.endsWith('%')) t = t.slice(0, -1);
  if (GROUPED.test(t)) t = t.replace(/,/g, '');
  if (t === '' || /^[+-]/.test(t)) return null;
  const n = readDecimal(sign + t);
  return n === null ? null : n;
}

function numberShown(value: unknown, places: number): string {
  return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(places) : '';
}

/**
 * A number editor's input: blank is 0; readable text is its number, to the column's decimal places;
 * text that is no number writes nothing and shows the previous number again (an empty cell stays empty).
 */
export function commitNumber(input: string, previous: unknown, field: FieldSchema, currency?: Pick<LocalCurrency, 'symbol'>): CommitResult {
  const places = decimalPlacesOf(normalizeField(field));
  if (input.trim() === '') return { write: 0, show: (0).toFixed(places) };
  const n = readNumberInput(input, field, currency);
  if (n === null) return { keep: true, show: numberShown(previous, places), why: unreadableNumber(input) };
  const rounded = Number(n.toFixed(places));
  const value = rounded === 0 ? 0 : rounded;
  return { write: value, show: value.toFixed(places) };
}

/** The first text of a number editor started by a typed character: a digit, a minus sign or a point. */
export function overtypeNumberText(ch: string): string {
  return /^[0-9.-]$/.test(ch) ? ch : '';
}

export function durationInputText(value: unknown, field: FieldSchema): string {
  return formatDuration(typeof value === 'number' ? value : 0, minutesPerDay(field));
}

/** A duration: blank is 0; unreadable text resets the input to the stored value and writes nothing. */
export function commitDuration(input: string, stored: unknown, field: FieldSchema): CommitResult {
  if (input.trim() === '') return { write: 0, show: '0m' };
  const minutes = parseDuration(input, minutesPerDay(field));
  if (minutes === null) {
    return { keep: true, show: durationInputText(stored, field), why: `${quoted(input)} is not a duration, so the cell keeps its value. Try a form like 1d 4h, 90m or 1:30.` };
  }
  return { write: minutes, show: formatDuration(minutes, minutesPerDay(field)) };
}

const TYPED_ISO = /^(\d{4})-(\d{2})-(\d{2})(?:[T ]|$)/;
const TYPED_TIME = /\d{1,2}:\d{2}|\d\s*[ap]\.?m\.?$/i;

/** A typed date (and maybe time) that names a real day; null for anything else. */
export function readTypedDate(text: string): { date: Date; withTime: boolean } | null {
  const t = text.trim();
  if (!t) return null;
  const date = parseDateTime(t);
  if (!date) return null;
  // "2024-02-30" would roll over into March: a typed day must exist.
  const iso = TYPED_ISO.exec(t);
  if (iso && formatDateOnly(date) !== `${iso[1]}-${iso[2]}-${iso[3]}`) return null;
  return { date, withTime: TYPED_TIME.test(t) };
}

/** The text a date editor shows for a stored value: "YYYY-MM-DD", with " HH:mm" for date-time columns. */
export function dateInputText(value: unknown, withTime: boolean): string {
  const typed = typeof value === 'string' ? readTypedDate(value) : null;
  if (!typed) return '';
  const text = formatDateValue(typed.date, true);
  return withTime ? text.slice(0, 16).replace('T', ' ') : text.slice(0, 10);
}

function atTimeOf(date: Date, source: string): Date {
  const time = timePart(source);
  const out = new Date(date);
  if (!time) {
    out.setHours(0, 0, 0, 0);
    return out;
  }
  const [h, m, s] = time.split(':').map(Number);
  out.setHours(h, m, s || 0, 0);
  return out;
}

/**
 * A date editor's text: blank clears the cell; a typed date is written as the column stores it
 * (a date column keeps the time of day that the old value carried; a date-time column keeps the old
 * time when no time was typed); text that names no date writes nothing.
 */
export function commitDateText(input: string, previous: unknown, withTime: boolean): CommitResult {
  if (input.trim() === '') return { write: '', show: '' };
  const old = typeof previous === 'string' ? previous : '';
  const typed = readTypedDate(input);
  if (!typed) return { keep: true, show: dateInputText(old, withTime), why: unreadableDate(input, withTime) };
  if (withTime) {
    const date = typed.withTime ? typed.date : atTimeOf(typed.date, old);
    const write = formatDateValue(date, true);
    return { write, show: dateInputText(write, true) };
  }
  const day = formatDateOnly(typed.date);
  const time = timePart(old);
  return { write: time ? `${day}T${time}` : day, show: day };
}

/** The text after a day is picked in the calendar: that day, with the time the editor shows (date-time columns). */
export function pickedDateText(day: string, shown: string, previous: unknown, withTime: boolean): string {
  if (!withTime) return day;
  const current = readTypedDate(shown);
  const source = current?.withTime ? formatDateValue(current.date, true) : typeof previous === 'string' ? previous : '';
  const time = timePart(source);
  return `${day} ${time ? time.slice(0, 5) : '00:00'}`;
}
