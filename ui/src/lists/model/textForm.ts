// The plain text form of any stored value, used by coercion and display.
import { formatDateValue } from './dates';

export function textForm(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (Array.isArray(value)) return value.map(textForm).join(',');
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? '' : formatDateValue(value, true);
  if (typeof value === 'object') {
    try {
      return JSON.stringify(value);
    } catch {
      return '';
    }
  }
  return String(value);
}

/** A list's items' text forms joined by ", "; "" for null or absent; otherwise the text form. */
export function joinValues(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (Array.isArray(value)) return value.map(textForm).join(', ');
  return textForm(value);
}
