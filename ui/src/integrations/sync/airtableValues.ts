// Values between Airtable fields and list columns, and the pairing of the two by name.
import {
  coerceValue,
  defaultValue,
  isComputed,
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
  // Fields Airtable computes or keeps itself are never sent, not even as a cleared value.
  if (NEVER_WRITTEN.has(field.type)) return NOT_WRITTEN;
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

// A column the list computes itself holds no stored value to send.
const writablePair = (field: AirtableField, column: TitledColumn | undefined): column is TitledColumn =>
  column !== undefined && isWritableType(field.type) && !isComputed(column.field);

export function writableAirtableFields(titles: ReadonlyMap<string, TitledColumn>, fields: ReadonlyMap<string, AirtableField>): string[] {
  return [...fields.values()].filter((f) => writablePair(f, titles.get(f.name))).map((f) => f.name);
}

// The list shows an unticked box or 0 in a cell the row does not hold, and a save may store it:
// where Airtable has nothing, that value is no change of the row.
function heldValue(value: unknown, column: FieldSchema): unknown {
  if (isEmptyValue(value)) return null;
  const type = normalizeField(column).type;
  if ((type === 'boolean' || type === 'number') && value === defaultValue(column)) return null;
  return value;
}

export function writableValues(
  row: ListRow,
  titles: ReadonlyMap<string, TitledColumn>,
  fields: ReadonlyMap<string, AirtableField>,
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const name of writableAirtableFields(titles, fields)) {
    const column = titles.get(name)!;
    out[name] = heldValue(row[column.key], column.field);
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
    if (!writablePair(field, column)) continue;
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

// Whether the row's value of one writable field differs from the record's.
function fieldDiffers(row: ListRow, record: AirtableRecord, field: AirtableField, column: TitledColumn): boolean {
  const local = row[column.key];
  const remote = record.fields?.[field.name];
  if (SELECT_TYPES.has(field.type)) {
    const converted = localValueToAirtable(local, field, column.field);
    if (converted === NOT_WRITTEN) return false;
    const mine = asTexts(converted);
    const theirs = asTexts(remote);
    return mine.length !== theirs.length || mine.some((t) => !theirs.includes(t));
  }
  const converted = airtableValueToLocal(remote, field, column.field);
  const theirs = converted === undefined ? null : heldValue(converted, column.field);
  return JSON.stringify(heldValue(local, column.field)) !== JSON.stringify(theirs);
}

/** The writable fields whose row value differs from the record's, in field order. */
export function changedAirtableFields(
  row: ListRow,
  record: AirtableRecord,
  titles: ReadonlyMap<string, TitledColumn>,
  fields: ReadonlyMap<string, AirtableField>,
): string[] {
  return writableAirtableFields(titles, fields).filter((name) => fieldDiffers(row, record, fields.get(name)!, titles.get(name)!));
}

export function rowDiffersFromRecord(
  row: ListRow,
  record: AirtableRecord,
  titles: ReadonlyMap<string, TitledColumn>,
  fields: ReadonlyMap<string, AirtableField>,
): boolean {
  return writableAirtableFields(titles, fields).some((name) => fieldDiffers(row, record, fields.get(name)!, titles.get(name)!));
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
