// Number, date and folder texts shown by the read-only cells.
import {
  decimalPlacesOf,
  formatDuration,
  minutesPerDay,
  normalizeField,
  parseDateOnly,
  parseDateTime,
  type FieldSchema,
} from '../model';
import { localCurrency } from './currency';

/** The text of a number cell; null when the value is no finite number (callers show the raw text). */
export function formatNumberForDisplay(value: unknown, field: FieldSchema): string | null {
  let n: number;
  if (typeof value === 'number') n = value;
  else if (typeof value === 'string' && value.trim() !== '') n = Number(value);
  else return null;
  if (!Number.isFinite(n)) return null;
  const f = normalizeField(field);
  if (f.format === 'duration') return formatDuration(n, minutesPerDay(f));
  const text = n.toFixed(decimalPlacesOf(f));
  if (f.format === 'percentage') return `${text}%`;
  if (f.format === 'currency') {
    const c = localCurrency();
    return c.position === 'suffix' ? `${text} ${c.symbol}` : `${c.symbol}${text}`;
  }
  return text;
}

// Building a locale formatter costs far more than formatting, and scrolling shows the same dates
// again and again: the formatters and recent texts are kept (dropped when the language changes).
const dateFormats = new Map<boolean, Intl.DateTimeFormat>();
const dateTexts = new Map<string, string | null>();
const DATE_TEXTS_KEPT = 5000;
if (typeof window !== 'undefined') {
  window.addEventListener('languagechange', () => {
    dateFormats.clear();
    dateTexts.clear();
  });
}

/** The locale's date text; with hour and minute for date-time columns; null when it does not parse. */
export function localDateText(value: string, withTime: boolean): string | null {
  const key = (withTime ? 't' : 'd') + value;
  const known = dateTexts.get(key);
  if (known !== undefined) return known;
  const date = withTime ? parseDateTime(value) : (parseDateOnly(value) ?? parseDateTime(value));
  let text: string | null = null;
  if (date) {
    let format = dateFormats.get(withTime);
    if (!format) {
      const options: Intl.DateTimeFormatOptions = { year: 'numeric', month: 'short', day: 'numeric' };
      if (withTime) Object.assign(options, { hour: '2-digit', minute: '2-digit' });
      format = new Intl.DateTimeFormat(undefined, options);
      dateFormats.set(withTime, format);
    }
    text = format.format(date);
  }
  if (dateTexts.size >= DATE_TEXTS_KEPT) dateTexts.clear();
  dateTexts.set(key, text);
  return text;
}

export function middleEllipsis(text: string): string {
  if (text.length <= 56) return text;
  return `${text.slice(0, 22)}…${text.slice(-33)}`;
}

/** Default folder of a row: the attachments folder and the row's primary value made safe as a name. */
export function rowFolderPath(attachmentsFolder: string | undefined | null, primary: unknown, rowId: string): string | null {
  if (!attachmentsFolder) return null;
  const base = attachmentsFolder.replace(/[\\/]+$/, '');
  let name = typeof primary === 'string' || typeof primary === 'number' ? String(primary) : '';
  name = name
    // eslint-disable-next-line no-control-regex
    .replace(/[<>:"/\\|?*\u0000-\u001f\u007f]/g, '-')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[. ]+$/, '');
  return `${base}/${name || rowId}`;
}
