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

/** The locale's date text; with hour and minute for date-time columns; null when it does not parse. */
export function localDateText(value: string, withTime: boolean): string | null {
  const date = withTime ? parseDateTime(value) : (parseDateOnly(value) ?? parseDateTime(value));
  if (!date) return null;
  const options: Intl.DateTimeFormatOptions = { year: 'numeric', month: 'short', day: 'numeric' };
  if (withTime) Object.assign(options, { hour: '2-digit', minute: '2-digit' });
  return date.toLocaleString(undefined, options);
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
