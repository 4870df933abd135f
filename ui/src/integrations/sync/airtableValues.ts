// Values between Airtable fields and list columns, and the pairing of the two by name.
import {
  coerceValue,
  normalizeField,
  parseDateTime,
  hasTime,
  textForm,
  type FieldSchema,
  type ListRow,
  type ListSchema,
} from '../../lists/model';

export interface AirtableChoice {
  id: string;
  name: string;
  color?: string;
}

export interface AirtableField {
  id: string;
  name: string;
  type: string;
  description?: string;
  options?: {
    precision?: unknown;
    symbol?: unknown;
    max?: unknown;
    durationFormat?: unknown;
    choices?: AirtableChoice[];
    linkedTableId?: unknown;
    result?: { type?: string } | null;
    formula?: unknown;
    isValid?: unknown;
    [extra: string]: unknown;
  };
}

export interface AirtableTable {
  id: string;
  name: string;
  description?: string;
  primaryFieldId?: string;
  fields: AirtableField[];
  views?: { id: string; name: string }[];
}

export interface AirtableRecord {
  id: string;
  fields: Record<string, unknown>;
  createdTime?: string;
}

// "Not written": the list value has no Airtable form for this field.
export const NOT_WRITTEN = Symbol('not written');
export type AirtableOut = unknown | typeof NOT_WRITTEN;

const SELECT_TYPES = new Set(['singleSelect', 'multipleSelects']);
const NEVER_WRITTEN = new Set([
  'multipleCollaborators',
  'singleCollaborator',
  'multipleRecordLinks',
  'multipleAttachments',
  'barcode',
  'formula',
  'rollup',
  'multipleLookupValues',
  'createdTime',
  'lastModifiedTime',
  'createdBy',
  'lastModifiedBy',
  'autoNumber',
  'button',
  'count',
  'aiText',
  'externalSyncSource',
  'manualSort',
]);
const TEXT_TYPES = new Set(['date', 'singleLineText', 'multilineText', 'email', 'url', 'phoneNumber', 'richText']);

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

const isEmptyValue = (value: unknown) =>
  value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0);

export function personName(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (isObject(value)) {
    if (typeof value.name === 'string') return value.name;
    if (typeof value.email === 'string') return value.email;
  }
  return undefined;
}

// Objects (and Airtable's error and special values) give nothing; arrays become one text.
export function flattenAirtableValue(value: unknown): unknown {
  if (isObject(value)) return undefined;
  if (Array.isArray(value)) {
    const parts = value
      .map((element) => (isObject(element) ? personName(element) : element))
      .filter((element) => element !== undefined && element !== null && element !== '');
    return parts.length === 0 ? undefined : parts.map(textForm).join(', ');
  }
  return value;
}

export function airtableValueToLocal(value: unknown, field: AirtableField, column: FieldSchema): unknown {
  if (value === undefined || value === null || value === '') return undefined;
  const col = normalizeField(column);
  let result: unknown = value;
  switch (field.type) {
    case 'percent':
      if (typeof value === 'number') result = value * 100;
      break;
    case 'duration':
      if (typeof value === 'number') result = value / 60;
      break;
    case 'dateTime':
      if (typeof value === 'string' && col.format !== 'date-time') result = value.slice(0, 10);
      break;
    case 'barcode':
      result = isObject(value) ? (typeof value.text === 'string' ? value.text : '') : value;
      break;
    case 'singleCollaborator':
      result = personName(value) ?? '';
      break;
    case 'multipleCollaborators':
      result = Array.isArray(value) ? value.map(personName).filter((n): n is string => n !== undefined) : [];
      break;
    case 'multipleRecordLinks':
      result = Array.isArray(value)
        ? value
            .map((e) => (typeof e === 'string' ? e : isObject(e) && typeof e.id === 'string' ? e.id : undefined))
            .filter((e): e is string => e !== undefined)
        : [];
      break;
    case 'checkbox':
      result = value === true;
      break;
    default:
      if (isObject(value) || (Array.isArray(value) && col.type !== 'array')) result = flattenAirtableValue(value);
  }
  if (result === undefined || result === null || result === '') return undefined;
  const coerced = coerceValue(result, column);
  if (coerced === '' || (Array.isArray(coerced) && coerced.length === 0)) return undefined;
  return coerced;
}

// The Airtable choice a list value stands for: the option's external value, else its label, else
// the value itself; a field with choices accepts only one of their names.
export function airtableChoiceFor(value: unknown, field: AirtableField, column: FieldSchema): string | undefined {
  const text = textForm(value);
  const option = (Array.isArray(column.options) ? column.options : []).find((o) => o.value === text);
  const candidate = option ? (option.externalValue ?? option.label) : text;
  const choices = field.options?.choices;
  if (Array.isArray(choices)) return choices.some((c) => c.name === candidate) ? candidate : undefined;
  return candidate;
}

export function localValueToAirtable(value: unknown, field: AirtableField, column: FieldSchema): AirtableOut {
  if (isEmptyValue(value)) return null;
  const joined = () => (Array.isArray(value) ? value.map(textForm).join(', ') : textForm(value));
  switch (field.type) {
    case 'checkbox':
      return value === true || value === 'true';
    case 'percent':
      return typeof value === 'number' ? value / 100 : value;
    case 'duration':
      return typeof value === 'number' ? value * 60 : value;
    case 'multipleSelects': {
      const items = Array.isArray(value) ? value : [value];
      const mapped = items.map((item) => airtableChoiceFor(item, field, column));
      return mapped.some((m) => m === undefined) ? NOT_WRITTEN : mapped;
    }
    case 'singleSelect': {
      const choice = airtableChoiceFor(Array.isArray(value) ? value[0] : value, field, column);
      return choice === undefined ? NOT_WRITTEN : choice;
    }
    case 'number':
    case 'currency':
    case 'rating':
      return typeof value === 'number' ? value : Number(textForm(value));
    case 'dateTime': {
      const text = textForm(value);
      if (!hasTime(text)) return text;
      const parsed = parseDateTime(text);
      return parsed ? parsed.toISOString() : text;
    }
    default:
      if (NEVER_WRITTEN.has(field.type)) return NOT_WRITTEN;
      if (TEXT_TYPES.has(field.type)) return joined();
      return joined();
  }
}

// ---- pairing columns and fields ----

export interface TitledColumn {
  key: string;
  field: FieldSchema;
}

export function columnsByTitle(schema: ListSchema): Map<string, TitledColumn> {
  const byTitle = new Map<string, TitledColumn>();
  for (const [key, field] of Object.entries(schema.properties ?? {})) {
    const title = field?.title;
    if (typeof title !== 'string' || title === '' || field.type === 'relation') continue;
    byTitle.set(title, { key, field: normalizeField(field) });
  }
  return byTitle;
}

export function airtableFieldsByName(fields: readonly AirtableField[]): Map<string, AirtableField> {
  return new Map(fields.map((f) => [f.name, f]));
}

const isWritableType = (type: string) => SELECT_TYPES.has(type) || !NEVER_WRITTEN.has(type);

export function writableAirtableFields(titles: ReadonlyMap<string, TitledColumn>, fields: ReadonlyMap<string, AirtableField>): string[] {
  return [...fields.values()].filter((f) => titles.has(f.name) && isWritableType(f.type)).map((f) => f.name);
}

export function writableValues(
  row: ListRow,
  titles: ReadonlyMap<string, TitledColumn>,
  fields: ReadonlyMap<string, AirtableField>,
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const name of writableAirtableFields(titles, fields)) {
    const value = row[titles.get(name)!.key];
    out[name] = isEmptyValue(value) ? null : value;
  }
  return out;
}

export function rowToAirtableFields(
  row: ListRow,
  titles: ReadonlyMap<string, TitledColumn>,
  fields: ReadonlyMap<string, AirtableField>,
  warnings?: string[],
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const field of fields.values()) {
    const column = titles.get(field.name);
    if (!column) continue;
    const value = row[column.key];
    const converted = localValueToAirtable(value, field, column.field);
    if (converted !== NOT_WRITTEN) {
      out[field.name] = converted;
    } else if (warnings && SELECT_TYPES.has(field.type) && !isEmptyValue(value)) {
      warnings.push(`"${field.name}": ${JSON.stringify(value)} is not a choice in Airtable, so it was not written.`);
    }
  }
  return out;
}

const asTexts = (value: unknown): string[] =>
  isEmptyValue(value) ? [] : Array.isArray(value) ? value.map(textForm) : [textForm(value)];

export function rowDiffersFromRecord(
  row: ListRow,
  record: AirtableRecord,
  titles: ReadonlyMap<string, TitledColumn>,
  fields: ReadonlyMap<string, AirtableField>,
): boolean {
  for (const name of writableAirtableFields(titles, fields)) {
    const field = fields.get(name)!;
    const column = titles.get(name)!;
    const local = row[column.key];
    const remote = record.fields?.[name];
    if (SELECT_TYPES.has(field.type)) {
      const converted = localValueToAirtable(local, field, column.field);
      if (converted === NOT_WRITTEN) continue;
      const mine = asTexts(converted);
      const theirs = asTexts(remote);
      if (mine.length !== theirs.length || mine.some((t) => !theirs.includes(t))) return true;
    } else {
      const converted = airtableValueToLocal(remote, field, column.field);
      const mine = JSON.stringify(isEmptyValue(local) ? null : local);
      const theirs = JSON.stringify(converted === undefined ? null : converted);
      if (mine !== theirs) return true;
    }
  }
  return false;
}

export function slugify(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
}

// Options of select columns paired with select fields learn the Airtable choice they stand for.
export function backfillExternalValues(schema: ListSchema, fields: ReadonlyMap<string, AirtableField>): boolean {
  let changed = false;
  for (const [key, column] of Object.entries(schema.properties ?? {})) {
    const title = column?.title;
    if (typeof title !== 'string' || title === '' || column.type === 'relation' || !Array.isArray(column.options)) continue;
    const field = fields.get(title);
    if (!field || !SELECT_TYPES.has(field.type)) continue;
    const choices = field.options?.choices ?? [];
    const options = column.options.map((option) => {
      if (option.externalValue !== undefined) return option;
      const label = String(option.label ?? '').trim().toLowerCase();
      const match =
        choices.find((c) => c.name.trim().toLowerCase() === label) ?? choices.find((c) => slugify(c.name) === option.value);
      if (!match) return option;
      changed = true;
      return { ...option, externalValue: match.name };
    });
    schema.properties[key] = { ...column, options };
  }
  return changed;
}
