// List schema stores (workbook by document id, library by document name) and their column edits.
import {
  createSchemaFromTemplate,
  defaultFormat,
  getDefaultListTemplate,
  isAutonumberField,
  isChangeTrackingField,
  isComputed,
  normalizeField,
  normalizeSchema,
} from '../model';
import type { FieldSchema, InvokeCommand, ListRow, ListSchema, RelationDescriptor, SelectOption } from '../model';
import { deletedColumnKeys, ensureSchemaCovers, markColumnsDeleted, pruneDeletedColumns, type CoveredRows } from './cover';
import {
  LocalStorageJsonAdapter,
  MetadataIndexStore,
  SCHEMAS_STORAGE_KEY,
  schemaPath,
  type KeyValueStorage,
} from './localStorageAdapter';

export interface ColumnSpec {
  title: string;
  key?: string;
  description?: string;
  type: string;
  format?: string;
  options?: SelectOption[];
  optionDisplay?: 'text' | 'icon';
  defaultOptionValue?: string;
  optionsSource?: string;
  decimalPlaces?: number;
  dayLengthHours?: number;
  formula?: string;
  lookup?: LookupSpec;
  autonumber?: boolean;
  /** The column the new one goes after; at the end when absent or not a column. */
  afterKey?: string;
}

export interface LookupSpec {
  relationFieldKey: string;
  targetFieldKey: string;
}

export interface TypeChangeSpec {
  type: string;
  format?: string;
  options?: SelectOption[];
  optionDisplay?: 'text' | 'icon';
  defaultOptionValue?: string;
  optionsSource?: string;
  decimalPlaces?: number;
  dayLengthHours?: number;
}

/** Target of a relation edit: the workbook store reads `targetDocId`, the library store `targetDocumentName`. */
export interface RelationTargetSpec {
  targetDocId?: string;
  targetDocumentName?: string;
}

export interface AddRelationSpec extends RelationTargetSpec {
  title: string;
  cardinality: 'one' | 'many';
  createReverseLink?: boolean;
  reverseTitle?: string;
  afterKey?: string;
}

export interface ConvertRelationSpec extends RelationTargetSpec {
  cardinality: 'one' | 'many';
  reverseTitle?: string;
}

export interface SchemaRepository {
  readonly backend: 'workbook' | 'library';
  getForDocument(key: string): Promise<ListSchema | null>;
  saveForDocument(key: string, schema: ListSchema): Promise<ListSchema>;
  ensureForDocument(key: string, rows?: ListRow[] | null): Promise<ListSchema>;
  covers(key: string, schema: ListSchema, rows: readonly ListRow[] | null | undefined): ListSchema;
  defaultSchema(): ListSchema;
  renameDocumentSchema(oldKey: string, newKey: string): Promise<void>;
  deleteForDocument(key: string): Promise<void>;
  generateColumnKey(title: string, existingKeys: readonly string[]): string;
  addColumn(key: string, spec: ColumnSpec): Promise<{ schema: ListSchema; columnKey: string }>;
  setColumnFormula(key: string, columnKey: string, formula: string): Promise<ListSchema>;
  setColumnWrapText(key: string, columnKey: string, flag: boolean): Promise<ListSchema>;
  setSchemaDescription(key: string, text: string): Promise<ListSchema>;
  renameColumn(key: string, columnKey: string, title: string, description?: string): Promise<ListSchema>;
  updateColumnLookup(key: string, columnKey: string, lookup: LookupSpec, type: string, format?: string): Promise<ListSchema>;
  changeColumnType(key: string, columnKey: string, change: TypeChangeSpec): Promise<ListSchema>;
  updateColumnOptions(key: string, columnKey: string, options: SelectOption[]): Promise<ListSchema>;
  setPrimaryField(key: string, columnKey: string): Promise<ListSchema>;
  deleteColumn(key: string, columnKey: string): Promise<ListSchema>;
  addRelationColumn(key: string, spec: AddRelationSpec): Promise<{ schema: ListSchema; columnKey: string }>;
  convertColumnToRelation(key: string, columnKey: string, spec: ConvertRelationSpec): Promise<ListSchema>;
  removeRelationTargets(listKeys: readonly string[], deletedKey: string): Promise<void>;
  renameRelationTargets(listNames: readonly string[], oldName: string, newName: string): Promise<void>;
}

/** A free column key for a title: lower case, runs of other characters as "_", "_1", "_2"… when taken. */
/** The properties with `key` added right after `afterKey` when that is a column, else at the end. */
export function withColumnAt(
  properties: Record<string, FieldSchema>,
  key: string,
  field: FieldSchema,
  afterKey?: string,
): Record<string, FieldSchema> {
  if (afterKey === undefined || !Object.prototype.hasOwnProperty.call(properties, afterKey)) return { ...properties, [key]: field };
  const out: Record<string, FieldSchema> = {};
  for (const [k, f] of Object.entries(properties)) {
    if (k === key) continue;
    out[k] = f;
    if (k === afterKey) out[key] = field;
  }
  return out;
}

/**
 * The properties in the given order of keys: "id" keeps the lead, keys the order does not name follow
 * in their present order. Returns the same object when the order is unchanged.
 */
export function orderedProperties(properties: Record<string, FieldSchema>, order: readonly string[]): Record<string, FieldSchema> {
  const keys = Object.keys(properties);
  const named = order.filter((k, i) => k !== 'id' && Object.prototype.hasOwnProperty.call(properties, k) && order.indexOf(k) === i);
  const next = [...keys.filter((k) => k === 'id'), ...named, ...keys.filter((k) => k !== 'id' && !named.includes(k))];
  if (next.every((k, i) => k === keys[i])) return properties;
  return Object.fromEntries(next.map((k) => [k, properties[k]]));
}

export function generateColumnKey(title: string, existingKeys: readonly string[]): string {
  let base =
    String(title ?? '')
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, '_')
      .replace(/^_/, '')
      .replace(/_$/, '') || 'column';
  // Object keys made only of digits are ordered before all others, which would move the column.
  if (/^\d+$/.test(base)) base = `column_${base}`;
  if (!existingKeys.includes(base)) return base;
  for (let n = 1; ; n++) {
    const candidate = `${base}_${n}`;
    if (!existingKeys.includes(candidate)) return candidate;
  }
}

function appWritesValues(verb: string, columnKey: string): Error {
  return new Error(`${verb} "${columnKey}": the app writes this column's values`);
}

function withoutKey<T extends Record<string, unknown>>(object: T, key: string): T {
  const { [key]: _removed, ...rest } = object;
  return rest as T;
}

function asSchema(value: unknown): ListSchema | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const schema = value as ListSchema;
  const properties =
    schema.properties && typeof schema.properties === 'object' && !Array.isArray(schema.properties)
      ? schema.properties
      : {};
  return normalizeSchema({ ...schema, properties });
}

abstract class BaseSchemaRepository implements SchemaRepository {
  abstract readonly backend: 'workbook' | 'library';
  protected abstract readStored(key: string): Promise<unknown>;
  protected abstract writeStored(key: string, schema: ListSchema): Promise<void>;
  abstract renameDocumentSchema(oldKey: string, newKey: string): Promise<void>;
  abstract deleteForDocument(key: string): Promise<void>;
  abstract renameRelationTargets(listNames: readonly string[], oldName: string, newName: string): Promise<void>;
  /** The schema of a list that has none stored yet. */
  protected abstract createMissing(key: string, rows: ListRow[] | null | undefined): Promise<ListSchema>;
  protected abstract targetArgument(spec: RelationTargetSpec): string | undefined;
  protected abstract targetArgumentName: string;
  protected abstract relationTo(target: string): RelationDescriptor;
  protected abstract targetOf(relation: RelationDescriptor | undefined): string | undefined;
  protected abstract fallbackReverseTitle(schema: ListSchema, key: string): string;

  async getForDocument(key: string): Promise<ListSchema | null> {
    return asSchema(await this.readStored(key));
  }

  async saveForDocument(key: string, schema: ListSchema): Promise<ListSchema> {
    const normalized = pruneDeletedColumns(normalizeSchema(schema));
    await this.writeStored(key, normalized);
    return normalized;
  }

  async ensureForDocument(key: string, rows?: ListRow[] | null): Promise<ListSchema> {
    const stored = await this.getForDocument(key);
    if (!stored) return this.createMissing(key, rows);
    const pruned = pruneDeletedColumns(stored, rows);
    const covered = this.covers(key, pruned, rows);
    if (covered === stored) return stored;
    return this.saveForDocument(key, covered);
  }

  /** The schema covering the rows (`ensureSchemaCovers`), reading only the rows that changed since this list's last check. */
  covers(key: string, schema: ListSchema, rows: readonly ListRow[] | null | undefined): ListSchema {
    return ensureSchemaCovers(schema, rows, this.coveredRows(key, schema));
  }

  // Rows already found covered, per list, while its columns stay the same: the check before each
  // save of a long list then reads only the rows that changed.
  private covered = new Map<string, { columns: string; rows: CoveredRows }>();
  private coveredRows(key: string, schema: ListSchema): CoveredRows {
    const columns = [...Object.keys(schema.properties ?? {}), '', ...deletedColumnKeys(schema)].join('\n');
    let entry = this.covered.get(key);
    if (!entry || entry.columns !== columns) this.covered.set(key, (entry = { columns, rows: { rows: null } }));
    return entry.rows;
  }

  defaultSchema(): ListSchema {
    return normalizeSchema(getDefaultListTemplate());
  }

  generateColumnKey(title: string, existingKeys: readonly string[]): string {
    return generateColumnKey(title, existingKeys);
  }

  protected async requireSchema(key: string): Promise<ListSchema> {
    const schema = await this.getForDocument(key);
    if (!schema) throw new Error(`Schema not found for document: ${key}`);
    return schema;
  }

  protected requireColumn(schema: ListSchema, columnKey: string): FieldSchema {
    const field = Object.prototype.hasOwnProperty.call(schema.properties, columnKey)
      ? schema.properties[columnKey]
      : undefined;
    if (!field) throw new Error(`Column "${columnKey}" not found in schema`);
    return field;
  }

  private async editColumn(
    key: string,
    columnKey: string,
    edit: (field: FieldSchema, schema: ListSchema) => FieldSchema,
  ): Promise<ListSchema> {
    const schema = await this.requireSchema(key);
    const field = this.requireColumn(schema, columnKey);
    const next = edit(field, schema);
    return this.saveForDocument(key, { ...schema, properties: { ...schema.properties, [columnKey]: next } });
  }

  async addColumn(key: string, spec: ColumnSpec): Promise<{ schema: ListSchema; columnKey: string }> {
    const schema = await this.requireSchema(key);
    const keys = Object.keys(schema.properties);
    const columnKey = spec.key ?? generateColumnKey(spec.title, keys);
    if (keys.includes(columnKey)) throw new Error(`Column with key "${columnKey}" already exists`);
    const format = spec.format || defaultFormat(spec.type);
    let field: FieldSchema = { type: spec.type, format, title: spec.title };
    const description = (spec.description ?? '').trim();
    if (description) field.description = description;
    const resolvedType = normalizeField({ type: spec.type, format }).type;
    if (resolvedType === 'number' && typeof spec.decimalPlaces === 'number') field.decimalPlaces = spec.decimalPlaces;
    if (resolvedType === 'number' && format === 'duration' && typeof spec.dayLengthHours === 'number') {
      field.dayLengthHours = spec.dayLengthHours;
    }
    if (resolvedType === 'array') {
      if (spec.options !== undefined) field.options = spec.options;
      if (spec.optionDisplay !== undefined) field.optionDisplay = spec.optionDisplay;
      if (spec.defaultOptionValue !== undefined) field.defaultOptionValue = spec.defaultOptionValue;
      if (spec.optionsSource !== undefined) field.optionsSource = spec.optionsSource;
    }
    if (spec.formula !== undefined && spec.formula.trim() !== '') {
      field.computed = { kind: 'formula', expression: spec.formula.trim() };
    }
    if (spec.lookup) {
      field.computed = {
        kind: 'lookup',
        relationFieldKey: spec.lookup.relationFieldKey,
        targetFieldKey: spec.lookup.targetFieldKey,
      };
    }
    if (spec.autonumber) {
      field = withoutKey(withoutKey(field, 'decimalPlaces'), 'dayLengthHours');
      field.type = 'number';
      field.format = 'integer';
      field.computed = { kind: 'autonumber' };
    }
    const saved = await this.saveForDocument(key, { ...schema, properties: withColumnAt(schema.properties, columnKey, field, spec.afterKey) });
    return { schema: saved, columnKey };
  }

  setColumnFormula(key: string, columnKey: string, formula: string): Promise<ListSchema> {
    return this.editColumn(key, columnKey, (field) => {
      if (isChangeTrackingField(field) || isAutonumberField(field)) {
        throw appWritesValues('Cannot set a formula on', columnKey);
      }
      const expression = (formula ?? '').trim();
      if (!expression) return withoutKey(field, 'computed');
      return { ...field, computed: { kind: 'formula', expression } };
    });
  }

  setColumnWrapText(key: string, columnKey: string, flag: boolean): Promise<ListSchema> {
    return this.editColumn(key, columnKey, (field) => ({ ...field, wrapText: flag }));
  }

  async setSchemaDescription(key: string, text: string): Promise<ListSchema> {
    const schema = await this.requireSchema(key);
    const description = (text ?? '').trim();
    return this.saveForDocument(key, description ? { ...schema, description } : withoutKey(schema, 'description'));
  }

  renameColumn(key: string, columnKey: string, title: string, description?: string): Promise<ListSchema> {
    return this.editColumn(key, columnKey, (field) => {
      const text = (description ?? '').trim();
      const next = { ...field, title };
      return text ? { ...next, description: text } : withoutKey(next, 'description');
    });
  }

  updateColumnLookup(
    key: string,
    columnKey: string,
    lookup: LookupSpec,
    type: string,
    format?: string,
  ): Promise<ListSchema> {
    return this.editColumn(key, columnKey, (field) => {
      if (field.computed?.kind !== 'lookup') throw new Error(`Column "${columnKey}" is not a lookup`);
      return {
        ...field,
        type,
        format: format || defaultFormat(type),
        computed: { kind: 'lookup', relationFieldKey: lookup.relationFieldKey, targetFieldKey: lookup.targetFieldKey },
      };
    });
  }

  async changeColumnType(key: string, columnKey: string, change: TypeChangeSpec): Promise<ListSchema> {
    const schema = await this.requireSchema(key);
    const old = this.requireColumn(schema, columnKey);
    if (isChangeTrackingField(old) || isAutonumberField(old)) {
      throw appWritesValues('Cannot change the type of', columnKey);
    }
    if (change.type === 'relation') {
      throw new Error(`Cannot retype "${columnKey}" to a link: use convertColumnToRelation, which takes a target`);
    }
    const format = change.format || defaultFormat(change.type);
    const resolved = normalizeField({ type: change.type, format });
    let field: FieldSchema = withoutKey({ ...old, type: change.type, format }, 'relation');
    for (const k of ['options', 'optionDisplay', 'defaultOptionValue', 'optionsSource', 'decimalPlaces', 'dayLengthHours']) {
      field = withoutKey(field, k);
    }
    if (resolved.type === 'array') {
      if (change.options !== undefined) field.options = change.options;
      if (change.optionDisplay !== undefined) field.optionDisplay = change.optionDisplay;
      if (change.defaultOptionValue !== undefined) field.defaultOptionValue = change.defaultOptionValue;
      if (change.optionsSource !== undefined) field.optionsSource = change.optionsSource;
    }
    if (resolved.type === 'number' && typeof change.decimalPlaces === 'number') field.decimalPlaces = change.decimalPlaces;
    if (resolved.type === 'number' && resolved.format === 'duration' && typeof change.dayLengthHours === 'number') {
      field.dayLengthHours = change.dayLengthHours;
    }
    let saved = await this.saveForDocument(key, { ...schema, properties: { ...schema.properties, [columnKey]: field } });
    const target = old.type === 'relation' ? this.targetOf(old.relation) : undefined;
    const pairKey = old.type === 'relation' ? old.relation?.reverseFieldKey : undefined;
    if (target !== undefined && pairKey) {
      if (target === key) {
        if (pairKey !== columnKey && saved.properties[pairKey]) {
          saved = await this.saveForDocument(key, { ...saved, properties: withoutKey(saved.properties, pairKey) });
        }
      } else {
        const other = await this.getForDocument(target);
        if (other && other.properties[pairKey]) {
          await this.saveForDocument(target, { ...other, properties: withoutKey(other.properties, pairKey) });
        }
      }
    }
    return saved;
  }

  updateColumnOptions(key: string, columnKey: string, options: SelectOption[]): Promise<ListSchema> {
    return this.editColumn(key, columnKey, (field) => {
      if (normalizeField(field).type !== 'array') throw new Error(`Column "${columnKey}" is not a select type`);
      return { ...field, options };
    });
  }

  async setPrimaryField(key: string, columnKey: string): Promise<ListSchema> {
    const schema = await this.requireSchema(key);
    this.requireColumn(schema, columnKey);
    return this.saveForDocument(key, { ...schema, primaryField: columnKey });
  }

  async deleteColumn(key: string, columnKey: string): Promise<ListSchema> {
    if (columnKey === 'id') throw new Error("Cannot delete the 'id' column");
    const schema = await this.requireSchema(key);
    const field = this.requireColumn(schema, columnKey);
    if (isChangeTrackingField(field)) throw appWritesValues('Cannot delete', columnKey);
    let properties = withoutKey(schema.properties, columnKey);
    const relation = field.type === 'relation' ? field.relation : undefined;
    const target = this.targetOf(relation);
    const pairKey = relation?.reverseFieldKey;
    if (relation && target !== undefined && pairKey) {
      const unlink = (props: Record<string, FieldSchema>): Record<string, FieldSchema> => {
        const pair = props[pairKey];
        if (relation.isReverse) {
          if (!pair || pair.type !== 'relation' || !pair.relation) return props;
          return { ...props, [pairKey]: { ...pair, relation: withoutKey(pair.relation, 'reverseFieldKey') } };
        }
        return pair ? withoutKey(props, pairKey) : props;
      };
      if (target === key) {
        properties = unlink(properties);
      } else {
        const other = await this.getForDocument(target);
        if (other) {
          const changed = unlink(other.properties);
          if (changed !== other.properties) {
            const gone = Object.keys(other.properties).filter((k) => !(k in changed));
            await this.saveForDocument(target, markColumnsDeleted({ ...other, properties: changed }, gone));
          }
        }
      }
    }
    const gone = Object.keys(schema.properties).filter((k) => !(k in properties));
    return this.saveForDocument(key, markColumnsDeleted({ ...schema, properties }, gone));
  }

  private reverseTitleOf(given: string | undefined, schema: ListSchema, key: string): string {
    const trimmed = (given ?? '').trim();
    return trimmed || this.fallbackReverseTitle(schema, key);
  }

  async addRelationColumn(key: string, spec: AddRelationSpec): Promise<{ schema: ListSchema; columnKey: string }> {
    const target = this.targetArgument(spec);
    if (!target) throw new Error(`addRelationColumn requires ${this.targetArgumentName}`);
    const schema = await this.requireSchema(key);
    const self = target === key;
    const targetSchema = self ? schema : await this.requireSchema(target);
    const forwardKey = generateColumnKey(spec.title, Object.keys(schema.properties));
    const reverseTitle = this.reverseTitleOf(spec.reverseTitle, schema, key);
    const reverseKey = generateColumnKey(
      reverseTitle,
      self ? [...Object.keys(schema.properties), forwardKey] : Object.keys(targetSchema.properties),
    );
    const forward: FieldSchema = {
      type: 'relation',
      title: spec.title,
      relation: {
        ...this.relationTo(target),
        cardinality: spec.cardinality,
        ...(spec.createReverseLink ? { reverseFieldKey: reverseKey } : {}),
      },
    };
    const reverse: FieldSchema = {
      type: 'relation',
      title: reverseTitle,
      relation: { ...this.relationTo(key), cardinality: 'many', reverseFieldKey: forwardKey, isReverse: true },
    };
    const placed = withColumnAt(schema.properties, forwardKey, forward, spec.afterKey);
    if (!spec.createReverseLink) {
      const saved = await this.saveForDocument(key, { ...schema, properties: placed });
      return { schema: saved, columnKey: forwardKey };
    }
    if (self) {
      const saved = await this.saveForDocument(key, { ...schema, properties: { ...placed, [reverseKey]: reverse } });
      return { schema: saved, columnKey: forwardKey };
    }
    const saved = await this.saveForDocument(key, { ...schema, properties: placed });
    await this.saveForDocument(target, {
      ...targetSchema,
      properties: { ...targetSchema.properties, [reverseKey]: reverse },
    });
    return { schema: saved, columnKey: forwardKey };
  }

  async convertColumnToRelation(key: string, columnKey: string, spec: ConvertRelationSpec): Promise<ListSchema> {
    const target = this.targetArgument(spec);
    if (!target) throw new Error(`convertColumnToRelation requires ${this.targetArgumentName}`);
    const schema = await this.requireSchema(key);
    const field = this.requireColumn(schema, columnKey);
    if (isComputed(field)) throw appWritesValues('Cannot change the type of', columnKey);
    const set = new Map<string, ListSchema>([[key, schema]]);
    const oldTarget = field.type === 'relation' ? this.targetOf(field.relation) : undefined;
    if (oldTarget !== undefined && !set.has(oldTarget)) {
      const oldSchema = await this.getForDocument(oldTarget);
      if (oldSchema) set.set(oldTarget, oldSchema);
    }
    if (!set.has(target)) set.set(target, await this.requireSchema(target));
    const oldPair = field.type === 'relation' ? field.relation?.reverseFieldKey : undefined;
    if (oldPair && oldTarget !== undefined && set.has(oldTarget) && !(oldTarget === key && oldPair === columnKey)) {
      const old = set.get(oldTarget)!;
      set.set(oldTarget, { ...old, properties: withoutKey(old.properties, oldPair) });
    }
    const reverseTitle = this.reverseTitleOf(spec.reverseTitle, schema, key);
    const reverseKey = generateColumnKey(reverseTitle, Object.keys(set.get(target)!.properties));
    const converted: FieldSchema = {
      type: 'relation',
      title: field.title || columnKey,
      ...(field.description !== undefined ? { description: field.description } : {}),
      relation: { ...this.relationTo(target), cardinality: spec.cardinality, reverseFieldKey: reverseKey },
    };
    const current = set.get(key)!;
    set.set(key, { ...current, properties: { ...current.properties, [columnKey]: converted } });
    const targetSchema = set.get(target)!;
    set.set(target, {
      ...targetSchema,
      properties: {
        ...targetSchema.properties,
        [reverseKey]: {
          type: 'relation',
          title: reverseTitle,
          relation: { ...this.relationTo(key), cardinality: 'many', reverseFieldKey: columnKey, isReverse: true },
        },
      },
    });
    let result = set.get(key)!;
    for (const [docKey, docSchema] of set) {
      const saved = await this.saveForDocument(docKey, docSchema);
      if (docKey === key) result = saved;
    }
    return result;
  }

  async removeRelationTargets(listKeys: readonly string[], deletedKey: string): Promise<void> {
    for (const listKey of listKeys) {
      if (listKey === deletedKey) continue;
      const schema = await this.getForDocument(listKey);
      if (!schema) continue;
      const kept = Object.entries(schema.properties).filter(
        ([, f]) => !(f.type === 'relation' && this.targetOf(f.relation) === deletedKey),
      );
      if (kept.length !== Object.keys(schema.properties).length) {
        await this.saveForDocument(listKey, { ...schema, properties: Object.fromEntries(kept) });
      }
    }
  }
}

/** Schemas of lists inside an open workbook, stored in the session folder by document id. */
export class WorkbookTableSchemaRepository extends BaseSchemaRepository {
  readonly backend = 'workbook' as const;
  protected targetArgumentName = 'targetDocId';

  constructor(
    private readonly invokeCommand: InvokeCommand,
    private readonly contentDir: string,
  ) {
    super();
  }

  protected readStored(docId: string): Promise<unknown> {
    return this.invokeCommand('vorn_read_workbook_schema', { contentDir: this.contentDir, docId });
  }

  protected async writeStored(docId: string, schema: ListSchema): Promise<void> {
    await this.invokeCommand('vorn_write_workbook_schema', { contentDir: this.contentDir, docId, schema });
  }

  // The workbook commands rename and delete the whole document folder.
  async renameDocumentSchema(_oldKey: string, _newKey: string): Promise<void> {}
  async deleteForDocument(_key: string): Promise<void> {}
  async renameRelationTargets(_listNames: readonly string[], _oldName: string, _newName: string): Promise<void> {}

  protected createMissing(docId: string, rows: ListRow[] | null | undefined): Promise<ListSchema> {
    return this.saveForDocument(docId, ensureSchemaCovers(this.defaultSchema(), rows));
  }

  protected targetArgument(spec: RelationTargetSpec): string | undefined {
    return spec.targetDocId || undefined;
  }

  protected relationTo(target: string): RelationDescriptor {
    return { targetDocumentId: target };
  }

  protected targetOf(relation: RelationDescriptor | undefined): string | undefined {
    return relation?.targetDocumentId;
  }

  protected fallbackReverseTitle(schema: ListSchema, key: string): string {
    return (typeof schema.title === 'string' ? schema.title.trim() : '') || key;
  }
}

export interface LibrarySchemaRepositoryOptions {
  invokeCommand: InvokeCommand;
  /** The library folder; the browser build passes none. */
  libraryPath?: string | null;
  isDesktop: boolean;
  /** Local storage of the browser build. */
  storage?: KeyValueStorage | null;
}

/** Schemas of library lists: sidecar files by document name, or local storage in the browser build. */
export class LibrarySchemaRepository extends BaseSchemaRepository {
  readonly backend = 'library' as const;
  protected targetArgumentName = 'targetDocumentName';
  private readonly invokeCommand: InvokeCommand;
  private readonly libraryPath: string | null;
  private readonly index: MetadataIndexStore | null;

  constructor(options: LibrarySchemaRepositoryOptions) {
    super();
    this.invokeCommand = options.invokeCommand;
    this.libraryPath = options.isDesktop && options.libraryPath ? options.libraryPath : null;
    const storage = options.storage ?? (typeof localStorage !== 'undefined' ? localStorage : null);
    this.index =
      this.libraryPath === null && storage
        ? new MetadataIndexStore(new LocalStorageJsonAdapter(storage), SCHEMAS_STORAGE_KEY)
        : null;
  }

  get usesSidecars(): boolean {
    return this.libraryPath !== null;
  }

  private browserIndex(): MetadataIndexStore {
    if (!this.index) throw new Error('Local storage is not available');
    return this.index;
  }

  protected async readStored(name: string): Promise<unknown> {
    if (this.libraryPath !== null) {
      return this.invokeCommand('vorn_read_schema', { libraryPath: this.libraryPath, documentName: name });
    }
    return this.browserIndex().read().files[schemaPath(name)] ?? null;
  }

  protected async writeStored(name: string, schema: ListSchema): Promise<void> {
    if (this.libraryPath !== null) {
      await this.invokeCommand('vorn_write_schema', { libraryPath: this.libraryPath, documentName: name, schema });
      return;
    }
    this.browserIndex().update((files) => {
      files[schemaPath(name)] = schema;
    });
  }

  async renameDocumentSchema(oldName: string, newName: string): Promise<void> {
    if (this.libraryPath !== null) {
      await this.invokeCommand('vorn_rename_schema', { libraryPath: this.libraryPath, oldName, newName });
      return;
    }
    this.browserIndex().update((files) => {
      const entry = files[schemaPath(oldName)];
      if (entry === undefined) return;
      delete files[schemaPath(oldName)];
      files[schemaPath(newName)] =
        entry && typeof entry === 'object' && !Array.isArray(entry) ? { ...entry, title: newName } : entry;
    });
  }

  async deleteForDocument(name: string): Promise<void> {
    if (this.libraryPath !== null) {
      await this.invokeCommand('vorn_delete_schema', { libraryPath: this.libraryPath, documentName: name });
      return;
    }
    this.browserIndex().update((files) => {
      delete files[schemaPath(name)];
    });
  }

  protected createMissing(name: string, rows: ListRow[] | null | undefined): Promise<ListSchema> {
    const fresh = normalizeSchema(createSchemaFromTemplate(name));
    // With sidecars the list document controller covers the rows in memory when it loads the list.
    return this.saveForDocument(name, this.libraryPath !== null ? fresh : ensureSchemaCovers(fresh, rows));
  }

  protected targetArgument(spec: RelationTargetSpec): string | undefined {
    return spec.targetDocumentName || undefined;
  }

  protected relationTo(target: string): RelationDescriptor {
    return { targetDocumentName: target };
  }

  protected targetOf(relation: RelationDescriptor | undefined): string | undefined {
    return relation?.targetDocumentName;
  }

  protected fallbackReverseTitle(_schema: ListSchema, key: string): string {
    return key;
  }

  async renameRelationTargets(listNames: readonly string[], oldName: string, newName: string): Promise<void> {
    for (const name of listNames) {
      const schema = await this.getForDocument(name);
      if (!schema) continue;
      let changed = false;
      const properties: Record<string, FieldSchema> = {};
      for (const [k, f] of Object.entries(schema.properties)) {
        if (f.type === 'relation' && f.relation?.targetDocumentName === oldName) {
          properties[k] = { ...f, relation: { ...f.relation, targetDocumentName: newName } };
          changed = true;
        } else {
          properties[k] = f;
        }
      }
      if (changed) await this.saveForDocument(name, { ...schema, properties });
    }
  }
}
