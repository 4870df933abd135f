// The six column types, their formats and the labels users see.
import type { ColumnType } from './types';

export const COLUMN_TYPES: readonly ColumnType[] = ['string', 'number', 'date', 'boolean', 'array', 'relation'];

export const TYPE_LABELS: Record<ColumnType, string> = {
  string: 'Text',
  number: 'Number',
  date: 'Date',
  boolean: 'Boolean',
  array: 'Select',
  relation: 'Link to another record',
};

export const FORMATS: Record<ColumnType, readonly string[]> = {
  string: ['short-text', 'long-text', 'email', 'url', 'phone', 'folder'],
  number: ['integer', 'decimal', 'currency', 'percentage', 'rating', 'duration'],
  date: ['date-only', 'date-time', 'time-only'],
  boolean: ['checkbox', 'toggle', 'star'],
  array: ['single-select', 'multi-select', 'group'],
  relation: [],
};

export const FORMAT_LABELS: Record<string, string> = {
  'short-text': 'Short text',
  'long-text': 'Long text',
  email: 'Email',
  url: 'URL',
  phone: 'Phone',
  folder: 'Folder',
  integer: 'Integer',
  decimal: 'Decimal',
  currency: 'Currency',
  percentage: 'Percentage',
  rating: 'Rating',
  duration: 'Duration',
  'date-only': 'Date only',
  'date-time': 'Date and time',
  'time-only': 'Time only',
  checkbox: 'Checkbox',
  toggle: 'Toggle',
  star: 'Star',
  'single-select': 'Single select',
  'multi-select': 'Multi-select',
  group: 'Group',
};

/** Legacy type names: the type they read as and the format they carry when theirs is unusable. */
export const LEGACY_TYPES: Record<string, { type: ColumnType; format: string }> = {
  text: { type: 'string', format: 'long-text' },
  integer: { type: 'number', format: 'integer' },
  select: { type: 'array', format: 'single-select' },
  enum: { type: 'array', format: 'single-select' },
  datetime: { type: 'date', format: 'date-only' },
};

export function isColumnType(type: unknown): type is ColumnType {
  return typeof type === 'string' && (COLUMN_TYPES as readonly string[]).includes(type);
}

/** First format of a type; legacy names give their own; relation and unknown types "short-text". */
export function defaultFormat(type: string | undefined): string {
  if (type !== undefined && Object.prototype.hasOwnProperty.call(LEGACY_TYPES, type)) {
    return LEGACY_TYPES[type].format;
  }
  if (isColumnType(type) && type !== 'relation') return FORMATS[type][0];
  return 'short-text';
}

export const DEFAULT_MINUTES_PER_DAY = 1440;
export const RECURRENCE_SEARCH_LIMIT = 500;
