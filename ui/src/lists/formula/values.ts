// Values that formulas see and produce, their type names and the argument conversions of the functions.

import { runtimeError } from './errors';

/** number, text, boolean, date, list (may nest) or blank (null); group cells bring plain objects. */
export type FormulaValue =
  | null
  | boolean
  | number
  | string
  | Date
  | readonly FormulaValue[]
  | { readonly [key: string]: unknown };

export function isList(value: unknown): value is readonly unknown[] {
  return Array.isArray(value);
}

export function isDate(value: unknown): value is Date {
  return value instanceof Date;
}

export function isValidDate(value: unknown): value is Date {
  return value instanceof Date && !Number.isNaN(value.getTime());
}

/** Blank: null (or absent), the empty text, or an empty list. */
export function isBlank(value: unknown): boolean {
  return value === null || value === undefined || value === '' || (isList(value) && value.length === 0);
}

/** A one-item list stands for its item in most operators. */
export function unwrap(value: unknown): unknown {
  return isList(value) && value.length === 1 ? value[0] : value;
}

/** The type name used in "Expected a …, but got a … instead.". */
export function typeName(value: unknown): string {
  const v = unwrap(value);
  if (v === undefined) return 'undefined';
  if (v === null) return 'null';
  if (v === true) return 'true';
  if (v === false) return 'false';
  if (typeof v === 'number') return 'number';
  if (typeof v === 'string') return 'text';
  if (typeof v !== 'object' && typeof v !== 'function') return 'unknown type';
  if (isList(v)) return 'list';
  return 'object';
}

export const LOGICAL = 'logical value (“true” or “false”)';

export function typeError(expected: string, value: unknown): never {
  throw runtimeError(`Expected a ${expected}, but got a ${typeName(value)} instead.`);
}

export function expectNumber(value: unknown): number {
  const v = unwrap(value);
  if (typeof v === 'number') return v;
  return typeError('number', v);
}

export function expectText(value: unknown): string {
  const v = unwrap(value);
  if (typeof v === 'string') return v;
  return typeError('text', v);
}

export function expectTextOrNumber(value: unknown): string | number {
  const v = unwrap(value);
  if (typeof v === 'string' || typeof v === 'number') return v;
  return typeError('text or number', v);
}

export function expectBoolean(value: unknown): boolean {
  const v = unwrap(value);
  if (typeof v === 'boolean') return v;
  return typeError(LOGICAL, v);
}

/** `in`: a side that is not a list counts as a one-item list; null is refused. */
export function expectList(value: unknown): readonly unknown[] {
  if (value === null || value === undefined) return typeError('list', value);
  return isList(value) ? value : [value];
}

const pad2 = (n: number): string => String(n).padStart(2, '0');

export function pad4(n: number): string {
  return n < 0 ? '-' + String(-n).padStart(6, '0') : n > 9999 ? '+' + String(n).padStart(6, '0') : String(n).padStart(4, '0');
}

/** "YYYY-MM-DD" of the local date. */
export function formatLocalDate(d: Date): string {
  return `${pad4(d.getFullYear())}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** "HH:mm", with ":ss" only when the seconds are not zero. */
export function formatLocalTime(d: Date): string {
  const base = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  return d.getSeconds() !== 0 ? `${base}:${pad2(d.getSeconds())}` : base;
}

export function isLocalMidnight(d: Date): boolean {
  return d.getHours() === 0 && d.getMinutes() === 0 && d.getSeconds() === 0;
}

/** A date as text: the date, plus the time of day unless it is midnight. */
export function dateToText(d: Date): string {
  if (!isValidDate(d)) return '';
  return isLocalMidnight(d) ? formatLocalDate(d) : `${formatLocalDate(d)}T${formatLocalTime(d)}`;
}

/** Argument conversion "as text". */
export function asText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (value instanceof Date) return dateToText(value);
  if (isList(value)) return value.map(asText).join(', ');
  try {
    return JSON.stringify(value) ?? '';
  } catch {
    return '';
  }
}

const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;

/** Strict decimal reading of a text; NaN when it is not one number. */
export function readDecimal(text: string): number {
  const t = text.trim();
  return DECIMAL.test(t) ? Number(t) : Number.NaN;
}

/** Argument conversion "as number": never NaN or infinite. */
export function asNumber(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (value instanceof Date) {
    const t = value.getTime();
    return Number.isFinite(t) ? t : 0;
  }
  if (isList(value)) return value.length === 1 ? asNumber(value[0]) : 0;
  if (typeof value === 'string') {
    const n = readDecimal(value);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
}

/** Argument conversion "as date": a valid date, otherwise none. */
export function asDate(value: unknown): Date | null {
  return isValidDate(value) ? value : null;
}

/** Argument conversion "as list". */
export function asList(value: unknown): readonly unknown[] {
  if (isBlank(value)) return [];
  return isList(value) ? value : [value];
}

/**
 * The numeric reading of the unlisted built-ins (abs, sqrt, log, max, min …): the host language's own
 * number conversion, so unreadable text gives NaN rather than 0.
 */
export function hostNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (value === null) return 0;
  if (value === undefined) return Number.NaN;
  if (value instanceof Date) return value.getTime();
  if (typeof value === 'string') return Number(value);
  if (isList(value)) return Number(value.map(hostText).join(','));
  return Number.NaN;
}

function hostText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (isList(value)) return value.map(hostText).join(',');
  if (value instanceof Date) return value.toString();
  if (typeof value === 'object') return '[object Object]';
  return String(value);
}

/** Same value and type; dates by instant, lists item by item. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a instanceof Date || b instanceof Date) {
    return a instanceof Date && b instanceof Date && Object.is(a.getTime(), b.getTime());
  }
  if (isList(a) || isList(b)) {
    if (!isList(a) || !isList(b) || a.length !== b.length) return false;
    return a.every((item, i) => sameValue(item, b[i]));
  }
  if (typeof a === 'number' && typeof b === 'number') return a === b || (Number.isNaN(a) && Number.isNaN(b));
  return a === b;
}
