// Number formats of .xlsx cells: what a format code shows (a date, a time, a number's places, a
// text), and the dates that serial numbers stand for in either date system.
import { BOOLEAN_FORMAT, TEXT_FORMAT, dateFormat, numberFormat, type CellFormat } from './sheetTable';

// The formats every reader knows by number; files name only their own.
const BUILT_IN: Record<number, string> = {
  0: 'General',
  1: '0',
  2: '0.00',
  3: '#,##0',
  4: '#,##0.00',
  5: '#,##0_);(#,##0)',
  6: '#,##0_);[Red](#,##0)',
  7: '#,##0.00_);(#,##0.00)',
  8: '#,##0.00_);[Red](#,##0.00)',
  9: '0%',
  10: '0.00%',
  11: '0.00E+00',
  12: '# ?/?',
  13: '# ??/??',
  14: 'mm-dd-yy',
  15: 'd-mmm-yy',
  16: 'd-mmm',
  17: 'mmm-yy',
  18: 'h:mm AM/PM',
  19: 'h:mm:ss AM/PM',
  20: 'h:mm',
  21: 'h:mm:ss',
  22: 'm/d/yy h:mm',
  37: '#,##0 ;(#,##0)',
  38: '#,##0 ;[Red](#,##0)',
  39: '#,##0.00;(#,##0.00)',
  40: '#,##0.00;[Red](#,##0.00)',
  45: 'mm:ss',
  46: '[h]:mm:ss',
  47: 'mmss.0',
  48: '##0.0E+0',
  49: '@',
};

/** The format code of a number format id: the file's own, else the built-in one, else General. */
export function formatCode(id: number, own: ReadonlyMap<number, string>): string {
  const code = own.get(id) ?? BUILT_IN[id];
  if (code !== undefined) return code;
  // The East Asian built-in formats are all dates.
  if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return 'yyyy-mm-dd';
  return 'General';
}

/** The first section of a format code without its literal text, fills, paddings and conditions. */
function shownPart(code: string): { part: string; elapsed: boolean } {
  let elapsed = false;
  let part = '';
  for (let i = 0; i < code.length; i++) {
    const ch = code[i];
    if (ch === ';') break;
    if (ch === '"') {
      const close = code.indexOf('"', i + 1);
      i = close < 0 ? code.length : close;
    } else if (ch === '\\' || ch === '_' || ch === '*') {
      i++;
    } else if (ch === '[') {
      const close = code.indexOf(']', i + 1);
      const inner = code.slice(i + 1, close < 0 ? code.length : close);
      if (/^(h+|m+|s+)$/i.test(inner)) elapsed = true;
      i = close < 0 ? code.length : close;
    } else {
      part += ch;
    }
  }
  return { part, elapsed };
}

/** What a cell with this format code shows of a number. */
export function formatOfCode(code: string): CellFormat {
  if (/^"(true|false)";"(true|false)";"(true|false)"$/i.test(code.trim())) return BOOLEAN_FORMAT;
  const { part, elapsed } = shownPart(code);
  if (part.includes('@')) return TEXT_FORMAT;
  const lower = part.toLowerCase().replace(/general/g, '');
  const withoutMarkers = lower.replace(/am\/pm|a\/p/g, '');
  const clock = elapsed || withoutMarkers !== lower || /[hs]/.test(withoutMarkers);
  const calendar = /[dy]/.test(withoutMarkers) || (!clock && withoutMarkers.includes('m'));
  if (clock || calendar) return dateFormat(calendar, clock, /s/.test(withoutMarkers) || /\[s+\]/i.test(code));
  if (/e[+-]/.test(lower) || lower.includes('/') || !/[0#?]/.test(lower)) return numberFormat(null);
  const fraction = /\.([0#?]+)/.exec(lower);
  const percents = (lower.match(/%/g) ?? []).length;
  return numberFormat((fraction ? fraction[1].length : 0) + 2 * percents);
}

const DAY_MS = 86_400_000;
const LAST_SERIAL = 2_958_465; // 9999-12-31 in the 1900 date system

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The date text a serial number shows in a date format; null when it stands for no date. */
export function serialDateText(serial: number, date1904: boolean, shows: { date: boolean; time: boolean; seconds: boolean }): string | null {
  if (!Number.isFinite(serial) || serial < 0 || serial > LAST_SERIAL) return null;
  let days = Math.floor(serial);
  let seconds = Math.round((serial - days) * 86_400);
  if (seconds === 86_400) {
    days += 1;
    seconds = 0;
  }
  if (!shows.seconds) seconds -= seconds % 60;
  const time = `${pad2(Math.floor(seconds / 3600))}:${pad2(Math.floor(seconds / 60) % 60)}${seconds % 60 ? ':' + pad2(seconds % 60) : ''}`;
  if (!shows.date) return time;
  let epoch: number;
  if (date1904) epoch = Date.UTC(1904, 0, 1);
  // The 1900 system counts a 29 February 1900 that never was: serial 60.
  else if (days >= 61) epoch = Date.UTC(1899, 11, 30);
  else epoch = Date.UTC(1899, 11, 31) - (days === 60 ? DAY_MS : 0);
  const day = new Date(epoch + days * DAY_MS).toISOString().slice(0, 10);
  return shows.time ? `${day}T${time}` : day;
}

/** The date text of an ISO 8601 cell value (type "d"); null when it is none. */
export function isoDateText(value: string, shows: { date: boolean; time: boolean; seconds: boolean } | null): string | null {
  const m = /^(\d{4}-\d{2}-\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2}))?)?/.exec(value.trim());
  if (!m) return null;
  const [, day, h = '00', mi = '00', s = '00'] = m;
  const time = shows ? shows.time : h !== '00' || mi !== '00' || s !== '00';
  const withSeconds = shows ? shows.seconds : true;
  const clock = `${h}:${mi}${withSeconds && s !== '00' ? ':' + s : ''}`;
  if (shows && !shows.date) return clock;
  return time ? `${day}T${clock}` : day;
}
