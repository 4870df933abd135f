// Field and schema helpers: normalisation, computed kinds, options and the validation schema.
import { DEFAULT_MINUTES_PER_DAY, FORMATS, LEGACY_TYPES, isColumnType } from './columnTypes';
import { RECURRENCE_PRESETS } from './recurrence';
import type { ColumnType, FieldSchema, ListSchema, Participant, SelectOption } from './types';
import { JSON_SCHEMA_DRAFT_07 } from './types';

/** A field with a canonical type and format; every other key kept. */
export function normalizeField(field: FieldSchema): FieldSchema {
  if (field.type === 'relation') return field;
  const stored = field.type;
  let type: ColumnType;
  let legacyFormat: string | undefined;
  if (typeof stored === 'string' && Object.prototype.hasOwnProperty.call(LEGACY_TYPES, stored)) {
    type = LEGACY_TYPES[stored].type;
    legacyFormat = LEGACY_TYPES[stored].format;
  } else if (stored === 'date' && field.format === 'duration') {
    type = 'number';
  } else if (isColumnType(stored)) {
    type = stored;
  } else {
    // An absent or unknown type is read as text.
    type = 'string';
  }
  const formats = FORMATS[type];
  let format: string;
  if (typeof field.format === 'string' && formats.includes(field.format)) format = field.format;
  else format = legacyFormat ?? formats[0];
  if (field.type === type && field.format === format) return field;
  return { ...field, type, format };
}

export function normalizeSchema(schema: ListSchema): ListSchema {
  const { required: _required, ...rest } = schema;
  const properties: Record<string, FieldSchema> = {};
  for (const [key, field] of Object.entries(schema.properties ?? {})) {
    let normalized = normalizeField(field ?? {});
    const items = normalized.itemSchema;
    if (items && items.properties && typeof items.properties === 'object') {
      const inner: Record<string, FieldSchema> = {};
      for (const [k, f] of Object.entries(items.properties)) inner[k] = normalizeField(f ?? {});
      normalized = { ...normalized, itemSchema: { ...items, properties: inner } };
    }
    properties[key] = normalized;
  }
  return { ...rest, properties };
}

/** The schema of a new list: Id, Name and a Todo/Doing/Done status. */
export function getDefaultListTemplate(): ListSchema {
  return {
    $schema: JSON_SCHEMA_DRAFT_07,
    title: 'New List',
    type: 'object',
    properties: {
      id: { type: 'string', title: 'Id' },
      name: { type: 'string', title: 'Name' },
      status: {
        type: 'array',
        format: 'single-select',
        title: 'Status',
        options: [
          { value: 'todo', label: 'Todo' },
          { value: 'doing', label: 'Doing' },
          { value: 'done', label: 'Done' },
        ],
      },
    },
    additionalProperties: true,
  };
}

export function createSchemaFromTemplate(title: string): ListSchema {
  return { ...getDefaultListTemplate(), title };
}

export function columnKeys(schema: ListSchema | null | undefined): string[] {
  return schema ? Object.keys(schema.properties ?? {}) : [];
}

export function primaryFieldKey(schema: ListSchema): string | undefined {
  const keys = columnKeys(schema);
  if (typeof schema.primaryField === 'string' && keys.includes(schema.primaryField)) return schema.primaryField;
  return keys.find((k) => k !== 'id');
}

export function columnTitle(key: string, field: FieldSchema | undefined): string {
  return field && typeof field.title === 'string' && field.title !== '' ? field.title : key;
}

export const CHANGE_TRACKING_KINDS = ['created-time', 'created-by', 'modified-time', 'modified-by'] as const;

function kindOf(field: FieldSchema | undefined): string | undefined {
  const computed = field?.computed;
  return computed && typeof computed === 'object' ? (computed.kind as string | undefined) : undefined;
}

export function isComputed(field: FieldSchema | undefined): boolean {
  return !!field && field.computed !== undefined && field.computed !== null;
}
export function isFormulaField(field: FieldSchema | undefined): boolean {
  return kindOf(field) === 'formula';
}
export function isLookupField(field: FieldSchema | undefined): boolean {
  return kindOf(field) === 'lookup';
}
export function isAutonumberField(field: FieldSchema | undefined): boolean {
  return kindOf(field) === 'autonumber';
}
export function isChangeTrackingField(field: FieldSchema | undefined): boolean {
  const kind = kindOf(field);
  return kind !== undefined && (CHANGE_TRACKING_KINDS as readonly string[]).includes(kind);
}

export interface ChangeTrackingKeys {
  createdTime?: string;
  createdBy?: string;
  modifiedTime?: string;
  modifiedBy?: string;
}

export function changeTrackingKeys(schema: ListSchema): ChangeTrackingKeys {
  const result: ChangeTrackingKeys = {};
  const slot: Record<string, keyof ChangeTrackingKeys> = {
    'created-time': 'createdTime',
    'created-by': 'createdBy',
    'modified-time': 'modifiedTime',
    'modified-by': 'modifiedBy',
  };
  for (const [key, field] of Object.entries(schema.properties ?? {})) {
    const kind = kindOf(field);
    const name = kind !== undefined ? slot[kind] : undefined;
    if (name && result[name] === undefined) result[name] = key;
  }
  return result;
}

export function changeTrackingColumnKeys(schema: ListSchema): string[] {
  return Object.entries(schema.properties ?? {})
    .filter(([, f]) => isChangeTrackingField(f))
    .map(([k]) => k);
}

export function autonumberKeys(schema: ListSchema): string[] {
  return Object.entries(schema.properties ?? {})
    .filter(([, f]) => isAutonumberField(f))
    .map(([k]) => k);
}

export function tracksChanges(schema: ListSchema | null | undefined): boolean {
  return !!schema && Object.values(schema.properties ?? {}).some((f) => kindOf(f) === 'created-time');
}

/** The four change-tracking columns, in the order they are added. */
export const CHANGE_TRACKING_COLUMNS: ReadonlyArray<{ key: string; field: FieldSchema }> = [
  { key: 'created', field: { type: 'date', format: 'date-time', title: 'Created', computed: { kind: 'created-time' } } },
  {
    key: 'created_by',
    field: {
      type: 'array',
      format: 'single-select',
      title: 'Created By',
      optionsSource: 'participants',
      computed: { kind: 'created-by' },
    },
  },
  { key: 'modified', field: { type: 'date', format: 'date-time', title: 'Modified', computed: { kind: 'modified-time' } } },
  {
    key: 'modified_by',
    field: {
      type: 'array',
      format: 'single-select',
      title: 'Modified By',
      optionsSource: 'participants',
      computed: { kind: 'modified-by' },
    },
  },
];

export function decimalPlacesOf(field: FieldSchema): number {
  const f = normalizeField(field);
  if (f.format === 'integer' || f.format === 'rating') return 0;
  const places = f.decimalPlaces;
  return typeof places === 'number' && places >= 0 ? Math.floor(places) : 0;
}

export function minutesPerDay(field: FieldSchema | undefined): number {
  const hours = field?.dayLengthHours;
  return typeof hours === 'number' && Number.isFinite(hours) && hours > 0 ? hours * 60 : DEFAULT_MINUTES_PER_DAY;
}

export function optionsOf(field: FieldSchema, participants?: readonly Participant[] | null): SelectOption[] {
  if (field.optionsSource === 'recurrence') return RECURRENCE_PRESETS.map((o) => ({ ...o }));
  if (field.optionsSource === 'participants') {
    return (participants ?? []).map((p) => ({ value: p.id, label: p.name }));
  }
  return Array.isArray(field.options) ? field.options : [];
}

export function participantName(id: string, participants?: readonly Participant[] | null): string {
  return participants?.find((p) => p.id === id)?.name ?? id;
}

/** The JSON type that a column's stored value must have. */
export function storedJsonType(field: FieldSchema): string {
  const f = normalizeField(field);
  switch (f.type) {
    case 'relation':
      return 'array';
    case 'array':
      return f.format === 'single-select' ? 'string' : 'array';
    case 'number':
      return 'number';
    case 'boolean':
      return 'boolean';
    default:
      return 'string';
  }
}

/** A copy of the schema whose field types are the JSON types of their stored values. */
export function validationSchemaOf(schema: ListSchema): Record<string, unknown> {
  const properties: Record<string, unknown> = {};
  for (const [key, field] of Object.entries(schema.properties ?? {})) {
    properties[key] = { ...field, type: storedJsonType(field) };
  }
  const { required: _required, ...rest } = schema;
  return { ...rest, properties };
}

/** Key of a relation's target list: the document id, else the document name. */
export function relationTargetKey(field: FieldSchema | undefined): string | undefined {
  const relation = field?.relation;
  if (!relation || typeof relation !== 'object') return undefined;
  return relation.targetDocumentId ?? relation.targetDocumentName;
}
