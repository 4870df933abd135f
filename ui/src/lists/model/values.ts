// Value coercion, defaults, display text and text reading for every column type.
import { formatDateValue, hasTime, parseDateTime, parseTimeOfDay } from './dates';
import { formatDuration, parseDuration } from './duration';
import { minutesPerDay, normalizeField, optionsOf, primaryFieldKey, relationTargetKey } from './fields';
import { parseRecurrenceText, recurrenceLabel } from './recurrence';
import { textForm } from './textForm';
import type { FieldSchema, Participant, RelationTargets, SelectOption } from './types';

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/** A decimal number text; "" reads as 0; null when unreadable or not finite. */
export function readDecimal(text: string): number | null {
  if (text === '') return 0;
  if (!DECIMAL.test(text)) return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

function matchOption(text: string, options: readonly SelectOption[]): SelectOption | undefined {
  const wanted = text.trim().toLowerCase();
  return options.find(
    (o) =>
      String(o.label ?? '').trim().toLowerCase() === wanted || String(o.value ?? '').trim().toLowerCase() === wanted,
  );
}

function customOptions(field: FieldSchema): SelectOption[] {
  return Array.isArray(field.options) ? field.options : [];
}

function splitList(text: string, separators: RegExp): string[] {
  return text
    .split(separators)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

/** The items of a multi-select value; a legacy comma-separated text reads as its trimmed, non-empty parts. */
export function multiSelectItems(value: unknown): string[] {
  return Array.isArray(value) ? value.map(textForm) : splitList(textForm(value), /,/);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && !(value instanceof Date);
}

function coerceDate(value: unknown, keepTimeOnlyWhenWritten: boolean): string {
  if (value === null || value === undefined || value === false || value === 0 || value === '') return '';
  const text = textForm(value);
  const date = parseDateTime(text);
  if (!date) return '';
  return formatDateValue(date, keepTimeOnlyWhenWritten ? hasTime(text) : true);
}

function coerceTimeOnly(value: unknown): string {
  const text = textForm(value).trim();
  if (text === '') return '';
  const parsed = parseTimeOfDay(text);
  if (parsed) return parsed;
  const m = /^(\d{1,2}):(\d{2})/.exec(text);
  if (!m) return '';
  const h = Math.min(23, Number(m[1]));
  const mi = Math.min(59, Number(m[2]));
  return `${String(h).padStart(2, '0')}:${String(mi).padStart(2, '0')}`;
}

/** The stored form of any value for the column. */
export function coerceValue(value: unknown, field: FieldSchema): unknown {
  const f = normalizeField(field);
  switch (f.type) {
    case 'relation':
      return Array.isArray(value) ? value.map(textForm) : [];
    case 'boolean':
      if (typeof value === 'boolean') return value;
      if (typeof value === 'number') return value !== 0;
      return textForm(value).toLowerCase() === 'true' || value === '1';
    case 'number': {
      if (f.format === 'duration') return parseDuration(value, minutesPerDay(f)) ?? 0;
      let n: number;
      if (typeof value === 'number' && Number.isFinite(value)) n = value;
      else n = readDecimal(textForm(value).replace(/[$,%\s]/g, '')) ?? 0;
      if (f.format === 'integer' || f.format === 'rating') n = Math.round(n);
      return n === 0 ? 0 : n;
    }
    case 'date':
      if (f.format === 'time-only') return coerceTimeOnly(value);
      return coerceDate(value, f.format === 'date-only');
    case 'array': {
      if (f.format === 'group') {
        if (Array.isArray(value)) return value.filter(isPlainObject);
        return isPlainObject(value) ? [value] : [];
      }
      const options = customOptions(f);
      const match = (item: string) => (options.length ? (matchOption(item, options)?.value ?? item) : item);
      if (f.format === 'multi-select') {
        return multiSelectItems(value).map(match);
      }
      return match(textForm(value).trim());
    }
    default:
      return textForm(value);
  }
}

/** The value of the column in a new row. */
export function defaultValue(field: FieldSchema): unknown {
  const f = normalizeField(field);
  switch (f.type) {
    case 'relation':
      return [];
    case 'boolean':
      return false;
    case 'number':
      return 0;
    case 'array': {
      if (f.format === 'group') return [];
      const multi = f.format === 'multi-select';
      const chosen = f.defaultOptionValue;
      const usable =
        typeof chosen === 'string' &&
        ((f.optionsSource !== undefined && f.optionsSource !== 'custom') ||
          customOptions(f).some((o) => o.value === chosen));
      if (usable) return multi ? [chosen] : chosen;
      return multi ? [] : '';
    }
    default:
      return '';
  }
}

function labelFor(value: string, field: FieldSchema): string {
  return optionsOf(field).find((o) => o.value === value)?.label ?? value;
}

/** The plain text of a stored value, as exported, copied and shown in group headings. */
export function displayText(value: unknown, field: FieldSchema, relationTargets?: RelationTargets | null): string {
  const f = normalizeField(field);
  if (f.type === 'relation') {
    const ids = Array.isArray(value)
      ? value.map(textForm)
      : typeof value === 'string' && value !== ''
        ? [value]
        : [];
    const targetKey = relationTargetKey(f);
    const target = targetKey !== undefined ? relationTargets?.[targetKey] : undefined;
    const primary = target ? primaryFieldKey(target.schema) : undefined;
    return ids
      .map((id) => {
        const row = target?.rows.find((r) => textForm(r.id) === id);
        if (!row) return id;
        return primary !== undefined ? textForm(row[primary]) : '';
      })
      .join('; ');
  }
  if (f.type === 'array' && f.format === 'single-select') {
    if (typeof value !== 'string' || value === '') return '';
    const option = optionsOf(f).find((o) => o.value === value);
    if (option) return option.label;
    if (f.optionsSource === 'recurrence') return recurrenceLabel(value);
    return value;
  }
  if (f.type === 'array' && f.format === 'multi-select') {
    return multiSelectItems(value).map((v) => labelFor(v, f)).join('; ');
  }
  if (f.type === 'boolean') {
    const truthy = value === true || (typeof value === 'number' && value !== 0) || (typeof value === 'string' && value !== '');
    return truthy ? 'true' : 'false';
  }
  if (value === null || value === undefined) return '';
  if (f.type === 'number' && f.format === 'duration' && typeof value === 'number') {
    return formatDuration(value, minutesPerDay(f));
  }
  return textForm(value);
}

/** What shows beside a value: the linked lists and the library's participants. */
export interface ShownContext {
  relationTargets?: RelationTargets | null;
  participants?: readonly Participant[] | null;
}

/**
 * The text a cell showed: option labels (participants' names, recurrence descriptions), the linked
 * rows' names and durations as written, lists joined by ", "; other values as `displayText` gives them.
 * A column changed to text keeps this.
 */
export function shownText(value: unknown, field: FieldSchema, context: ShownContext = {}): string {
  const f = normalizeField(field);
  if (f.type === 'relation') {
    const ids = Array.isArray(value) ? value.map(textForm) : typeof value === 'string' && value !== '' ? [value] : [];
    const key = relationTargetKey(f);
    const target = key !== undefined ? context.relationTargets?.[key] : undefined;
    const primary = target ? primaryFieldKey(target.schema) : undefined;
    return ids
      .map((id) => {
        const row = target?.rows.find((r) => textForm(r.id) === id);
        return row && primary !== undefined ? textForm(row[primary]) || id : id;
      })
      .join(', ');
  }
  if (f.type === 'array' && (f.format === 'single-select' || f.format === 'multi-select')) {
    const options = optionsOf(f, context.participants);
    const items = f.format === 'multi-select' ? multiSelectItems(value) : typeof value === 'string' && value !== '' ? [value] : [];
    return items
      .map((v) => options.find((o) => o.value === v)?.label ?? (f.optionsSource === 'recurrence' ? recurrenceLabel(v) : v))
      .join(', ');
  }
  return displayText(value, f, context.relationTargets);
}

/** The stored form of a cell text read from a spreadsheet or pasted text. */
export function parseText(text: string, field: FieldSchema): unknown {
  const t = String(text ?? '').trim();
  const f = normalizeField(field);
  switch (f.type) {
    case 'relation':
      return [];
    case 'boolean':
      return t.toLowerCase() === 'true';
    case 'number': {
      if (f.format === 'duration') return parseDuration(t, minutesPerDay(f)) ?? 0;
      const n = readDecimal(t) ?? 0;
      return n === 0 ? 0 : n;
    }
    case 'array': {
      if (f.format === 'group') return t;
      const options = optionsOf(f);
      if (f.format === 'multi-select') {
        return splitList(t, /[,;]/)
          .map((item) => matchOption(item, options)?.value)
          .filter((v): v is string => v !== undefined);
      }
      const option = matchOption(t, options);
      if (option) return option.value;
      if (f.optionsSource === 'recurrence') return parseRecurrenceText(t) ?? '';
      return '';
    }
    default:
      return t;
  }
}

/** Same keys and, key by key, identical values; lists compared item by item. */
export function sameRowValues(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  if (a === b) return true;
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  for (const key of keysA) {
    if (!Object.prototype.hasOwnProperty.call(b, key)) return false;
    const x = a[key];
    const y = b[key];
    if (x === y) continue;
    if (Array.isArray(x) && Array.isArray(y)) {
      if (x.length !== y.length || x.some((item, i) => item !== y[i])) return false;
      continue;
    }
    return false;
  }
  return true;
}
