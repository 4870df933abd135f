// Local wall-clock dates and times as stored in list documents (never with a zone).

const ISO_LIKE =
  /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?(?:\s*(Z|[+-]\d{2}:?\d{2}))?$/;

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

function pad4(n: number): string {
  return n < 0 ? '-' + String(-n).padStart(4, '0') : String(n).padStart(4, '0');
}

function validDate(d: Date): Date | null {
  return Number.isNaN(d.getTime()) ? null : d;
}

function localDate(y: number, mo: number, d: number, h = 0, mi = 0, s = 0): Date {
  if (y >= 100) return new Date(y, mo - 1, d, h, mi, s);
  const date = new Date(2000, 0, 1, 0, 0, 0, 0);
  // Set the year separately so that years below 100 are not read as 19xx.
  date.setFullYear(y, mo - 1, d);
  date.setHours(h, mi, s, 0);
  return date;
}

const MONTHS: Record<string, number> = {
  jan: 1, feb: 2, mar: 3, apr: 4, may: 5, jun: 6, jul: 7, aug: 8, sep: 9, sept: 9, oct: 10, nov: 11, dec: 12,
  january: 1, february: 2, march: 3, april: 4, june: 6, july: 7, august: 8, september: 9, october: 10,
  november: 11, december: 12,
};

const TIME_TAIL = String.raw`(?:[ T,]+(\d{1,2})(?::(\d{2}))?(?::(\d{2}))?\s*([ap])?\.?m?\.?)?`;
const SLASH_YMD = new RegExp(String.raw`^(\d{4})[/.](\d{1,2})[/.](\d{1,2})` + TIME_TAIL + '$', 'i');
const SLASH_MDY = new RegExp(String.raw`^(\d{1,2})[/.](\d{1,2})[/.](\d{4})` + TIME_TAIL + '$', 'i');
const NAME_MDY = new RegExp(String.raw`^([a-z]+)\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4})` + TIME_TAIL + '$', 'i');
const NAME_DMY = new RegExp(String.raw`^(\d{1,2})(?:st|nd|rd|th)?\s+([a-z]+)\.?,?\s+(\d{4})` + TIME_TAIL + '$', 'i');
const ISO_WITH_FRACTION = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d+(?:Z|[+-]\d{2}:\d{2})?$/;

function withTime(
  y: number,
  mo: number,
  d: number,
  h?: string,
  mi?: string,
  s?: string,
  ampm?: string,
): Date | null {
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return null;
  let hours = h ? Number(h) : 0;
  const minutes = mi ? Number(mi) : 0;
  const seconds = s ? Number(s) : 0;
  if (minutes > 59 || seconds > 59) return null;
  if (ampm) {
    if (hours < 1 || hours > 12) return null;
    hours = (hours % 12) + (ampm.toLowerCase() === 'p' ? 12 : 0);
  } else if (hours > 23) {
    return null;
  }
  return validDate(localDate(y, mo, d, hours, minutes, seconds));
}

/**
 * Reader for dates that are not ISO-like: "2024/05/01", "5/1/2024" (month first),
 * "May 1, 2024", "1 May 2024", each optionally with a time of day; also ISO texts with
 * fractional seconds. Anything else is unreadable.
 */
export function parseGeneralDate(text: string): Date | null {
  const t = text.trim();
  if (!t) return null;
  let m = SLASH_YMD.exec(t);
  if (m) return withTime(+m[1], +m[2], +m[3], m[4], m[5], m[6], m[7]);
  m = SLASH_MDY.exec(t);
  if (m) return withTime(+m[3], +m[1], +m[2], m[4], m[5], m[6], m[7]);
  m = NAME_MDY.exec(t);
  if (m && MONTHS[m[1].toLowerCase()]) return withTime(+m[3], MONTHS[m[1].toLowerCase()], +m[2], m[4], m[5], m[6], m[7]);
  m = NAME_DMY.exec(t);
  if (m && MONTHS[m[2].toLowerCase()]) return withTime(+m[3], MONTHS[m[2].toLowerCase()], +m[1], m[4], m[5], m[6], m[7]);
  if (ISO_WITH_FRACTION.test(t)) return validDate(new Date(t));
  return null;
}

function zoneOffsetMinutes(zone: string): number {
  if (zone === 'Z') return 0;
  const sign = zone[0] === '-' ? -1 : 1;
  const digits = zone.slice(1).replace(':', '');
  return sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4)));
}

/** Date and time of a text: ISO-like texts exactly, others through the general reader. */
export function parseDateTime(text: string): Date | null {
  const t = text.trim();
  const m = ISO_LIKE.exec(t);
  if (!m) return parseGeneralDate(t);
  const [, y, mo, d, h, mi, s, zone] = m;
  if (zone) {
    const utc = Date.UTC(+y, +mo - 1, +d, h ? +h : 0, mi ? +mi : 0, s ? +s : 0);
    const instant = new Date(utc);
    if (+y < 100) instant.setUTCFullYear(+y);
    return validDate(new Date(instant.getTime() - zoneOffsetMinutes(zone) * 60000));
  }
  return validDate(localDate(+y, +mo, +d, h ? +h : 0, mi ? +mi : 0, s ? +s : 0));
}

/** Local midnight of the date a text names; "YYYY-MM-DD…" is read by its leading date alone. */
export function parseDateOnly(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  if (m) return validDate(localDate(+m[1], +m[2], +m[3]));
  const d = parseGeneralDate(text);
  return d ? localDate(d.getFullYear(), d.getMonth() + 1, d.getDate()) : null;
}

export function formatDateOnly(date: Date): string {
  return `${pad4(date.getFullYear())}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

export function formatDateValue(date: Date, withTimeOfDay: boolean): string {
  const day = formatDateOnly(date);
  if (!withTimeOfDay) return day;
  const seconds = date.getSeconds();
  return `${day}T${pad2(date.getHours())}:${pad2(date.getMinutes())}${seconds ? ':' + pad2(seconds) : ''}`;
}

/** The leading "YYYY-MM-DD" of a text, else the text unchanged. */
export function datePart(text: string): string {
  const m = /^\d{4}-\d{2}-\d{2}/.exec(text);
  return m ? m[0] : text;
}

/** "HH:mm" or "HH:mm:ss" of an ISO-like text with a time of day, else "". */
export function timePart(text: string): string {
  if (typeof text !== 'string') return '';
  const m = ISO_LIKE.exec(text.trim());
  if (!m || m[4] === undefined) return '';
  return m[6] !== undefined ? `${m[4]}:${m[5]}:${m[6]}` : `${m[4]}:${m[5]}`;
}

export function hasTime(text: string): boolean {
  return timePart(text) !== '';
}

/** The date written with the source text's time of day, when it has one. */
export function replaceDatePart(source: string, date: Date): string {
  const time = timePart(source);
  return time ? `${formatDateOnly(date)}T${time}` : formatDateOnly(date);
}

const TIME_OF_DAY = /^(\d{1,2})(?::?(\d{2})(?::(\d{2}))?)?\s*(?:([ap])\.?m?\.?)?$/;

/** A time of day such as "9", "930", "9:30 p.m." or "14:00" as "HH:mm"; null when unreadable. */
export function parseTimeOfDay(text: string): string | null {
  const minutes = timeOfDayMinutes(text);
  return minutes === null ? null : minutesToTimeOfDay(minutes);
}

export function timeOfDayMinutes(text: string): number | null {
  if (typeof text !== 'string') return null;
  const m = TIME_OF_DAY.exec(text.trim().toLowerCase());
  if (!m) return null;
  let hours = Number(m[1]);
  const minutes = m[2] !== undefined ? Number(m[2]) : 0;
  if (minutes > 59) return null;
  if (m[4]) {
    if (hours < 1 || hours > 12) return null;
    hours = (hours % 12) + (m[4] === 'p' ? 12 : 0);
  } else if (hours > 23) {
    return null;
  }
  return hours * 60 + minutes;
}

/** "HH:mm" of minutes since midnight, rounded and wrapped into one day. */
export function minutesToTimeOfDay(minutes: number): string {
  const m = (((Math.round(minutes) % 1440) + 1440) % 1440) || 0;
  return `${pad2(Math.floor(m / 60))}:${pad2(m % 60)}`;
}
