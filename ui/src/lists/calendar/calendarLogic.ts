// What the calendar shows: its settings against the schema, rows as events, and the dates that moves and clicks write.
import {
  formatDateOnly,
  formatDateValue,
  hasTime,
  isComputed,
  normalizeField,
  optionsOf,
  parseDateTime,
  primaryFieldKey,
  replaceDatePart,
  type ListSchema,
  type Participant,
} from '../model';

export type CalendarConfig = {
  dateField: string;
  colorField?: string;
};

export type CalendarZoom = 'year' | 'month' | 'week';
export type MoveGranularity = 'day' | 'slot';

/** The type under which a dragged row carries its id. */
export const ROW_DRAG_TYPE = 'application/x-vorn-row';
export const NO_OPTION_COLOR = '#868e96';
export const PLAIN_EVENT_COLOR = 'blue';

export interface CalendarEvent {
  id: string;
  title: string;
  /** Local "YYYY-MM-DD HH:mm:ss". */
  start: string;
  end: string;
  color: string;
  allDay: boolean;
  payload: { rowId: string };
}

export interface UndatedEntry {
  id: string;
  title: string;
  color: string;
}

type CalendarRow = { _id: string; [key: string]: unknown };

/** Columns other than "id" whose type is date, in schema order. */
export function dateColumns(schema: ListSchema): string[] {
  return Object.keys(schema.properties ?? {}).filter((k) => k !== 'id' && normalizeField(schema.properties[k]).type === 'date');
}

/** Single-select columns, the ones that can colour events. */
export function colorColumns(schema: ListSchema): string[] {
  return Object.keys(schema.properties ?? {}).filter((k) => {
    if (k === 'id') return false;
    const f = normalizeField(schema.properties[k]);
    return f.type === 'array' && f.format === 'single-select';
  });
}

export function defaultCalendarConfig(schema: ListSchema): CalendarConfig | undefined {
  const dates = dateColumns(schema);
  const dateField = dates.find((k) => !isComputed(schema.properties[k])) ?? dates[0];
  return dateField === undefined ? undefined : { dateField };
}

export function resolveCalendarConfig(schema: ListSchema, settings: unknown): CalendarConfig | undefined {
  const fallback = defaultCalendarConfig(schema);
  if (!fallback) return undefined;
  const s = settings && typeof settings === 'object' ? (settings as Record<string, unknown>) : {};
  const dateField = typeof s.dateField === 'string' && dateColumns(schema).includes(s.dateField) ? s.dateField : fallback.dateField;
  const config: CalendarConfig = { dateField };
  if (typeof s.colorField === 'string' && colorColumns(schema).includes(s.colorField)) config.colorField = s.colorField;
  return config;
}

/** Rows can be dragged, dropped and created only while the date column is entered by hand. */
export function calendarEditable(schema: ListSchema, config: CalendarConfig): boolean {
  const field = schema.properties[config.dateField];
  return !!field && !isComputed(field);
}

export function isDateTimeColumn(schema: ListSchema, key: string): boolean {
  const field = schema.properties[key];
  return !!field && normalizeField(field).format === 'date-time';
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** "YYYY-MM-DD HH:mm:ss" of a local moment. */
export function localDateTimeText(d: Date): string {
  return `${formatDateOnly(d)} ${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

/** Whether a stored date text names a time of day, not just a day. */
export function carriesTime(text: string): boolean {
  const t = text.trim();
  if (hasTime(t)) return true;
  if (/^\d{4}-\d{2}-\d{2}$/.test(t)) return false;
  const d = parseDateTime(t);
  return !!d && (d.getHours() !== 0 || d.getMinutes() !== 0 || d.getSeconds() !== 0);
}

function rowTitle(row: CalendarRow, primary: string | undefined): string {
  const v = primary !== undefined ? row[primary] : undefined;
  const text = typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v).trim() : '';
  return text || 'Untitled';
}

export function calendarEvents(
  rows: readonly CalendarRow[],
  schema: ListSchema,
  config: CalendarConfig,
  participants?: readonly Participant[] | null,
): { events: CalendarEvent[]; undated: UndatedEntry[] } {
  const primary = primaryFieldKey(schema);
  const colorField = config.colorField ? schema.properties[config.colorField] : undefined;
  const options = colorField ? optionsOf(colorField, participants) : [];
  const events: CalendarEvent[] = [];
  const undated: UndatedEntry[] = [];
  for (const row of rows) {
    const title = rowTitle(row, primary);
    const color = colorField ? (options.find((o) => o.value === row[config.colorField!])?.color || NO_OPTION_COLOR) : PLAIN_EVENT_COLOR;
    const raw = row[config.dateField];
    const text = typeof raw === 'string' ? raw.trim() : '';
    const start = text ? parseDateTime(text) : null;
    if (!start) {
      undated.push({ id: row._id, title, color });
      continue;
    }
    const timed = carriesTime(text);
    const end = timed
      ? new Date(start.getTime() + 3_600_000)
      : new Date(start.getFullYear(), start.getMonth(), start.getDate() + 1);
    if (!timed) start.setHours(0, 0, 0, 0);
    events.push({
      id: row._id,
      title,
      start: localDateTimeText(start),
      end: localDateTimeText(end),
      color,
      allDay: !timed,
      payload: { rowId: row._id },
    });
  }
  return { events, undated };
}

/** The stored value after a row is moved to `newStart`; undefined when the start does not parse. */
export function movedDateValue(oldValue: unknown, newStart: string, granularity: MoveGranularity, dateTime: boolean): string | undefined {
  const date = parseDateTime(newStart);
  if (!date) return undefined;
  const old = typeof oldValue === 'string' ? oldValue.trim() : '';
  const day = replaceDatePart(old, date);
  if (granularity === 'day') return day;
  const midnight = date.getHours() === 0 && date.getMinutes() === 0 && date.getSeconds() === 0;
  if (carriesTime(old) || (dateTime && !midnight)) return formatDateValue(date, true);
  return day;
}

/** The date a row created by a click gets: with the slot's time only for a date-and-time column. */
export function newRowDateValue(clicked: string, dateTime: boolean): string {
  const date = parseDateTime(clicked);
  if (!date) return clicked.slice(0, 10);
  return dateTime && carriesTime(clicked) ? formatDateValue(date, true) : formatDateOnly(date);
}

// ---- dates of the shown period ----

const MONTH_NAMES = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];

export function monthName(month: number): string {
  return MONTH_NAMES[month];
}

/** Local midnight of a "YYYY-MM-DD" text (today when it does not parse). */
export function dayOf(text: string): Date {
  const d = parseDateTime(text.slice(0, 10));
  return d ?? new Date(new Date().setHours(0, 0, 0, 0));
}

/** The shown date moved one period back (-1) or forward (+1); month steps keep the day within the month. */
export function shiftShownDate(shown: string, zoom: CalendarZoom, step: -1 | 1): string {
  const d = dayOf(shown);
  if (zoom === 'week') return formatDateOnly(new Date(d.getFullYear(), d.getMonth(), d.getDate() + 7 * step));
  const months = zoom === 'year' ? 12 * step : step;
  const target = new Date(d.getFullYear(), d.getMonth() + months, 1);
  const last = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
  return formatDateOnly(new Date(target.getFullYear(), target.getMonth(), Math.min(d.getDate(), last)));
}

/** The Sunday on or before a day. */
export function weekStart(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - d.getDay());
}

/** The seven days of the week holding the shown date, as "YYYY-MM-DD". */
export function weekDays(shown: string): string[] {
  const s = weekStart(dayOf(shown));
  return Array.from({ length: 7 }, (_, i) => formatDateOnly(new Date(s.getFullYear(), s.getMonth(), s.getDate() + i)));
}

/** Whole weeks (Sunday first) covering the month of the shown date. */
export function monthWeeks(shown: string): string[][] {
  const d = dayOf(shown);
  const first = new Date(d.getFullYear(), d.getMonth(), 1);
  const last = new Date(d.getFullYear(), d.getMonth() + 1, 0);
  const weeks: string[][] = [];
  for (let s = weekStart(first); s <= last; s = new Date(s.getFullYear(), s.getMonth(), s.getDate() + 7)) {
    weeks.push(weekDays(formatDateOnly(s)));
  }
  return weeks;
}

function short(d: Date, withYear: boolean): string {
  const text = `${MONTH_NAMES[d.getMonth()].slice(0, 3)} ${d.getDate()}`;
  return withYear ? `${text}, ${d.getFullYear()}` : text;
}

export function calendarTitle(shown: string, zoom: CalendarZoom): string {
  const d = dayOf(shown);
  if (zoom === 'year') return String(d.getFullYear());
  if (zoom === 'month') return `${MONTH_NAMES[d.getMonth()]} ${d.getFullYear()}`;
  const days = weekDays(shown).map(dayOf);
  const [first, last] = [days[0], days[6]];
  const oneYear = first.getFullYear() === last.getFullYear();
  return `${short(first, !oneYear)} – ${short(last, true)}`;
}

/** The events of each month of a year, ordered by their start text. */
export function eventsByMonth(events: readonly CalendarEvent[], year: number): CalendarEvent[][] {
  const months: CalendarEvent[][] = Array.from({ length: 12 }, () => []);
  const prefix = String(year).padStart(4, '0') + '-';
  for (const e of events) {
    if (!e.start.startsWith(prefix)) continue;
    const m = Number(e.start.slice(5, 7)) - 1;
    if (m >= 0 && m < 12) months[m].push(e);
  }
  for (const list of months) list.sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : 0));
  return months;
}

/** The events starting on each day ("YYYY-MM-DD"), all-day ones first, then by start. */
export function eventsByDay(events: readonly CalendarEvent[]): Map<string, CalendarEvent[]> {
  const days = new Map<string, CalendarEvent[]>();
  for (const e of events) {
    const key = e.start.slice(0, 10);
    const list = days.get(key);
    if (list) list.push(e);
    else days.set(key, [e]);
  }
  for (const list of days.values()) {
    list.sort((a, b) => (a.allDay !== b.allDay ? (a.allDay ? -1 : 1) : a.start < b.start ? -1 : a.start > b.start ? 1 : 0));
  }
  return days;
}
