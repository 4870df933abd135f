// Shapes of list schemas, fields, options and rows shared by the whole list engine.

export type ColumnType = 'string' | 'number' | 'date' | 'boolean' | 'array' | 'relation';

export type LegacyColumnType = 'text' | 'integer' | 'select' | 'enum' | 'datetime';

export type ComputedKind =
  | 'formula'
  | 'lookup'
  | 'autonumber'
  | 'created-time'
  | 'modified-time'
  | 'created-by'
  | 'modified-by';

export type OptionsSource = 'custom' | 'participants' | 'recurrence';

export interface SelectOption {
  value: string;
  label: string;
  color?: string;
  icon?: string;
  externalValue?: string;
}

export interface ComputedDescriptor {
  kind: ComputedKind | string;
  expression?: string;
  relationFieldKey?: string;
  targetFieldKey?: string;
  [extra: string]: unknown;
}

export interface RelationDescriptor {
  targetDocumentId?: string;
  targetDocumentName?: string;
  cardinality?: 'one' | 'many';
  reverseFieldKey?: string;
  isReverse?: boolean;
  [extra: string]: unknown;
}

export interface FieldSchema {
  type?: ColumnType | LegacyColumnType | string;
  format?: string;
  title?: string;
  description?: string;
  options?: SelectOption[];
  optionDisplay?: 'text' | 'icon';
  defaultOptionValue?: string;
  optionsSource?: OptionsSource | string;
  decimalPlaces?: number;
  dayLengthHours?: number;
  wrapText?: boolean;
  computed?: ComputedDescriptor;
  relation?: RelationDescriptor;
  itemSchema?: { properties: Record<string, FieldSchema>; [extra: string]: unknown };
  repeatable?: boolean;
  [extra: string]: unknown;
}

export interface ListSchema {
  $schema?: string;
  title?: string;
  type?: 'object' | string;
  properties: Record<string, FieldSchema>;
  additionalProperties?: boolean;
  description?: string;
  primaryField?: string;
  detailField?: string;
  agentHandoffInstructions?: string;
  showRowNumbers?: boolean;
  showRowExpandColumn?: boolean;
  showDetailsPanel?: boolean;
  showAddColumn?: boolean;
  freezePrimaryColumn?: boolean;
  required?: unknown;
  [extra: string]: unknown;
}

export interface ListRow {
  id: string;
  parentId?: string;
  subRows?: ListRow[];
  [key: string]: unknown;
}

export interface Participant {
  id: string;
  name: string;
  email?: string;
}

/** A list that relation columns can point at, keyed by its target key. */
export interface RelationTarget {
  schema: ListSchema;
  rows: ListRow[];
}

export type RelationTargets = Record<string, RelationTarget>;

export const JSON_SCHEMA_DRAFT_07 = 'http://json-schema.org/draft-07/schema#';

/** The one way the list engine calls a back-end command; rejects with the back end's error text. */
export type InvokeCommand = <T = unknown>(name: string, args: Record<string, unknown>) => Promise<T>;
