// The layer between an open list document and its schema: column commands, the row pipeline,
// undo and spreadsheet exchange of the active list.
import {
  CHANGE_TRACKING_COLUMNS,
  changeTrackingColumnKeys,
  changeTrackingKeys,
  columnKeys,
  defaultValue,
  displayText,
  formatDateOnly,
  formatDateValue,
  isComputed,
  isFormulaField,
  newIdentifier,
  relationTargetKey,
  tracksChanges,
} from '../model';
import type { FieldSchema, InvokeCommand, ListRow, ListSchema, Participant, RelationTarget, RelationTargets, SelectOption, ShownContext } from '../model';
import { applyRowFormulas, compileSchemaFormulas } from '../formula';
import {
  SPREADSHEET_FILTER,
  importedField,
  importedValue,
  readSpreadsheetFile,
  writeSpreadsheetFile,
  type SheetTable,
} from '../interchange';
import {
  addColumnsToViews,
  markColumnsDeleted,
  orderedProperties,
  generateColumnKey,
  type ListViews,
  type LookupSpec,
  type SchemaRepository,
  type TableRepository,
  type ViewsRepository,
} from '../schema';
import { trackPendingChange } from '../../foundation';
import { conversionMessage, conversionReport } from '../columns/conversion';
import { applyMetadataPatch } from './metadata';
import {
  UndoStack,
  assignAutonumbers,
  historyEntriesFor,
  rollForwardRecurringRows,
  stampChanges,
} from './rowPipeline';
import type { ChangeStamp, ColumnTypeChange, DocumentPayload, HistoryEntry, ListItem, NewColumnRequest } from './types';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface ConfirmOptions {
  title?: string;
  okLabel?: string;
  cancelLabel?: string;
}

/** What the controller needs of the page around it. */
export interface ListDocumentEnvironment {
  invokeCommand: InvokeCommand;
  isDesktop: () => boolean;
  confirm: (message: string, options: ConfirmOptions) => Promise<boolean>;
  alert: (message: string) => void;
  pickSaveFile: (title: string, defaultPath: string, filters: FileFilter[]) => Promise<string | null>;
  pickOpenFile: (
    title: string,
    defaultPath: string | undefined,
    filters: FileFilter[],
    multiple: boolean,
  ) => Promise<string | string[] | null>;
  now?: () => Date;
  newIdentifier?: (length?: number) => string;
  console?: Pick<Console, 'error' | 'warn'>;
}

export type HistorySink = (list: ListItem, entries: HistoryEntry[]) => void;

export interface ListDocumentControllerInputs {
  activeItem: ListItem | null;
  draft: DocumentPayload | null;
  setDraft: (draft: DocumentPayload) => void;
  items: ListItem[];
  schemaRepository: SchemaRepository;
  tableRepository: TableRepository;
  viewsRepository: ViewsRepository | null;
  currentUserId?: string | null;
  participants?: readonly Participant[] | null;
  onWorkbookChange?: () => void;
  historySink?: HistorySink;
  env: ListDocumentEnvironment;
}

export interface AvailableRelationTarget {
  documentName: string;
  label: string;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class ListDocumentController {
  private inputs: ListDocumentControllerInputs;
  private schemas: Record<string, ListSchema> = {};
  private readonly undo = new UndoStack();
  private readonly listeners = new Set<() => void>();
  private relationCache = new Map<string, RelationTarget>();
  private relationSnapshot: RelationTargets = {};
  private loadGeneration = 0;
  /** Counts the writes of the views document that the controller made itself. */
  viewsRevision = 0;

  constructor(inputs: ListDocumentControllerInputs) {
    this.inputs = inputs;
  }

  // ---- state ---------------------------------------------------------------------------------

  /** Takes new inputs; another active item empties the undo stack. */
  update(inputs: Partial<ListDocumentControllerInputs>): void {
    const previousId = this.inputs.activeItem?.id;
    this.inputs = { ...this.inputs, ...inputs };
    if (this.inputs.activeItem?.id !== previousId) this.undo.clear();
    this.notify();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }

  get schemaByItemId(): Record<string, ListSchema> {
    return this.schemas;
  }

  setSchemaByItemId(next: Record<string, ListSchema> | ((current: Record<string, ListSchema>) => Record<string, ListSchema>)): void {
    this.schemas = typeof next === 'function' ? next(this.schemas) : next;
    this.notify();
  }

  get activeTableSchema(): ListSchema | undefined {
    const item = this.inputs.activeItem;
    return item ? this.schemas[item.id] : undefined;
  }

  get draft(): DocumentPayload | null {
    return this.inputs.draft;
  }

  get canUndo(): boolean {
    return this.undo.size > 0;
  }

  private get isWorkbookStore(): boolean {
    return this.inputs.schemaRepository.backend === 'workbook';
  }

  /** Document id in a workbook (after "::"), else the item's name. */
  documentKey(item: ListItem): string {
    if (this.isWorkbookStore) {
      const at = item.id.indexOf('::');
      return at >= 0 ? item.id.slice(at + 2) : item.id;
    }
    return item.name;
  }

  private listItems(): ListItem[] {
    return this.inputs.items.filter((i) => i.kind === 'list');
  }

  private itemByKey(key: string): ListItem | undefined {
    return this.listItems().find((i) => this.documentKey(i) === key);
  }

  private activeList(): ListItem | null {
    const item = this.inputs.activeItem;
    return item && item.kind === 'list' ? item : null;
  }

  private activeKey(): string {
    return this.documentKey(this.activeList()!);
  }

  get relationTargets(): RelationTargets {
    const next: RelationTargets = {};
    const cache = new Map<string, RelationTarget>();
    let same = true;
    for (const item of this.listItems()) {
      const schema = this.schemas[item.id];
      if (!schema) continue;
      const key = this.documentKey(item);
      const rows =
        item.id === this.inputs.activeItem?.id && this.inputs.draft ? this.inputs.draft.rows : (item.document?.rows ?? []);
      const previous = this.relationCache.get(key);
      const entry = previous && previous.schema === schema && previous.rows === rows ? previous : { schema, rows };
      if (entry !== previous) same = false;
      cache.set(key, entry);
      next[key] = entry;
    }
    if (same && cache.size === this.relationCache.size) return this.relationSnapshot;
    this.relationCache = cache;
    this.relationSnapshot = next;
    return next;
  }

  get availableRelationTargets(): AvailableRelationTarget[] {
    return this.listItems().map((item) => ({ documentName: this.documentKey(item), label: item.name }));
  }

  private get env(): ListDocumentEnvironment {
    return this.inputs.env;
  }

  private now(): Date {
    return this.env.now ? this.env.now() : new Date();
  }

  private makeId = (): string => (this.env.newIdentifier ? this.env.newIdentifier(8) : newIdentifier(8));

  private log(prefix: string, error: unknown): void {
    (this.env.console ?? console).error(prefix, error);
  }

  private stamp(): ChangeStamp {
    return { at: formatDateValue(this.now(), true), by: this.inputs.currentUserId ?? '' };
  }

  private storeActiveSchema(schema: ListSchema): void {
    const item = this.activeList();
    if (!item) return;
    this.schemas = { ...this.schemas, [item.id]: schema };
    this.notify();
  }

  private commitDraft(draft: DocumentPayload): void {
    this.inputs = { ...this.inputs, draft };
    this.inputs.setDraft(draft);
    this.notify();
  }

  private setRows(rows: ListRow[]): void {
    const draft = this.inputs.draft;
    if (draft) this.commitDraft({ ...draft, rows });
  }

  private sink(entries: HistoryEntry[]): void {
    const item = this.activeList();
    if (item && entries.length && this.inputs.historySink) this.inputs.historySink(item, entries);
  }

  // ---- loading -------------------------------------------------------------------------------

  /** Ensures and covers the schema of every list of the item set, merged in one update. */
  async loadSchemas(): Promise<void> {
    const generation = ++this.loadGeneration;
    const loaded: Record<string, ListSchema> = {};
    await Promise.all(
      this.listItems().map(async (item) => {
        const rows = item.document?.rows ?? [];
        try {
          const key = this.documentKey(item);
          const schema = await this.inputs.tableRepository.ensureTable(key, rows);
          loaded[item.id] = this.inputs.schemaRepository.covers(key, schema, rows);
        } catch (error) {
          this.log(`Failed to load schema for list "${item.name}":`, error);
        }
      }),
    );
    // A newer load supersedes this one.
    if (generation !== this.loadGeneration) return;
    this.schemas = { ...this.schemas, ...loaded };
    this.notify();
  }

  private async reloadSchema(key: string): Promise<void> {
    const item = this.itemByKey(key);
    if (!item) return;
    const schema = await this.inputs.schemaRepository.getForDocument(key);
    if (schema) {
      this.schemas = { ...this.schemas, [item.id]: schema };
      this.notify();
    }
  }

  // ---- column commands -----------------------------------------------------------------------

  private targetArgs(target: string): { targetDocId?: string; targetDocumentName?: string } {
    return this.isWorkbookStore ? { targetDocId: target } : { targetDocumentName: target };
  }

  // A save waits for a change that writes the schema and then converts the rows.
  handleAddColumn(request: NewColumnRequest): Promise<void> {
    return trackPendingChange(this.addColumn(request));
  }

  private async addColumn(request: NewColumnRequest): Promise<void> {
    const item = this.activeList();
    if (!item) return;
    const key = this.activeKey();
    const repo = this.inputs.schemaRepository;
    const table = this.inputs.tableRepository;
    try {
      if (request.relationTarget) {
        const target = request.relationTarget.documentName;
        const { schema, columnKey } = await repo.addRelationColumn(key, {
          title: request.title,
          ...this.targetArgs(target),
          cardinality: request.relationTarget.cardinality,
          createReverseLink: request.createReverseLink,
          reverseTitle: item.name,
          afterKey: request.afterKey,
        });
        this.storeActiveSchema(schema);
        const draft = this.inputs.draft;
        if (draft) {
          let rows = table.migrateRowsForAddedColumn(draft.rows, columnKey, schema.properties[columnKey]);
          const reverseKey = schema.properties[columnKey].relation?.reverseFieldKey;
          if (target === key && reverseKey && schema.properties[reverseKey]) {
            rows = table.migrateRowsForAddedColumn(rows, reverseKey, schema.properties[reverseKey]);
          }
          this.setRows(rows);
        }
        if (target !== key) await this.reloadSchema(target);
        return;
      }
      const { schema, columnKey } = await repo.addColumn(key, {
        title: request.title,
        description: request.description,
        type: request.type,
        format: request.format,
        options: request.options,
        optionDisplay: request.optionDisplay,
        defaultOptionValue: request.defaultOptionValue,
        optionsSource: request.optionsSource,
        decimalPlaces: request.decimalPlaces,
        dayLengthHours: request.dayLengthHours,
        formula: request.formula,
        lookup: request.lookup,
        autonumber: request.autonumber,
        afterKey: request.afterKey,
      });
      this.storeActiveSchema(schema);
      const draft = this.inputs.draft;
      if (draft) {
        let rows = table.migrateRowsForAddedColumn(draft.rows, columnKey, schema.properties[columnKey]);
        if (request.autonumber) rows = assignAutonumbers(schema, rows);
        this.setRows(rows);
      }
    } catch (error) {
      this.log('Failed to add column:', error);
    }
  }

  handleChangeColumnType(columnKey: string, change: ColumnTypeChange): Promise<void> {
    return trackPendingChange(this.changeColumnType(columnKey, change));
  }

  private async changeColumnType(columnKey: string, change: ColumnTypeChange): Promise<void> {
    const item = this.activeList();
    if (!item) return;
    const key = this.activeKey();
    const repo = this.inputs.schemaRepository;
    const table = this.inputs.tableRepository;
    const oldField = this.activeTableSchema?.properties[columnKey];
    const oldTarget = relationTargetKey(oldField);
    const oldRows = this.inputs.draft?.rows;
    try {
      // The schemas the change touches, as they are now: one undo step writes them back.
      const before = await this.schemasBefore([key, oldTarget, change.relationTarget?.documentName]);
      if (change.relationTarget) {
        const target = change.relationTarget.documentName;
        const schema = await repo.convertColumnToRelation(key, columnKey, {
          ...this.targetArgs(target),
          cardinality: change.relationTarget.cardinality,
          reverseTitle: item.name,
        });
        this.storeActiveSchema(schema);
        const draft = this.inputs.draft;
        if (draft) {
          const targetRows =
            target === key ? draft.rows : (this.relationTargets[target]?.rows ?? this.itemByKey(target)?.document?.rows ?? []);
          const ids = new Set(targetRows.map((r) => String(r.id)));
          const field = schema.properties[columnKey];
          const keepValues =
            oldTarget === target ||
            draft.rows.some((r) => Array.isArray(r[columnKey])) ||
            draft.rows.some((r) => typeof r[columnKey] === 'string' && ids.has(r[columnKey] as string));
          let rows: ListRow[];
          if (keepValues) {
            const wrapped = draft.rows.map((r) =>
              typeof r[columnKey] === 'string' && ids.has(r[columnKey] as string) ? { ...r, [columnKey]: [r[columnKey]] } : r,
            );
            rows = table.migrateRowsForTypeChange(wrapped, columnKey, field);
          } else {
            rows = table.migrateRowsForAddedColumn(table.migrateRowsForDeletedColumn(draft.rows, columnKey), columnKey, field);
          }
          const reverseKey = field.relation?.reverseFieldKey;
          if (target === key && reverseKey && schema.properties[reverseKey]) {
            rows = table.migrateRowsForAddedColumn(rows, reverseKey, schema.properties[reverseKey]);
          }
          this.recordTypeChange(draft.rows, rows, columnKey, field, schema, before);
          this.setRows(rows);
        }
        if (target !== key) await this.reloadSchema(target);
        if (oldTarget !== undefined && oldTarget !== key && oldTarget !== target) await this.reloadSchema(oldTarget);
        return;
      }
      const schema = await repo.changeColumnType(key, columnKey, {
        type: change.type,
        format: change.format,
        options: change.options,
        optionDisplay: change.optionDisplay,
        defaultOptionValue: change.defaultOptionValue,
        optionsSource: change.optionsSource,
        decimalPlaces: change.decimalPlaces,
        dayLengthHours: change.dayLengthHours,
      });
      this.storeActiveSchema(schema);
      const draft = this.inputs.draft;
      if (draft) {
        const field = schema.properties[columnKey];
        const from = oldField ? { field: oldField, relationTargets: this.relationTargets, participants: this.inputs.participants } : undefined;
        const rows = table.migrateRowsForTypeChange(draft.rows, columnKey, field, change.booleanTrueValue, from);
        this.recordTypeChange(draft.rows, rows, columnKey, field, schema, before, from);
        this.setRows(rows);
      }
      if (oldTarget !== undefined && oldTarget !== key) await this.reloadSchema(oldTarget);
    } catch (error) {
      this.log('Failed to change column type:', error);
      if (oldRows) this.env.alert(`Couldn't change the column's type: ${errorText(error)}`);
    }
  }

  private async schemasBefore(keys: ReadonlyArray<string | undefined>): Promise<{ key: string; schema: ListSchema }[]> {
    const out: { key: string; schema: ListSchema }[] = [];
    for (const key of keys) {
      if (key === undefined || out.some((s) => s.key === key)) continue;
      const schema = (await this.inputs.schemaRepository.getForDocument(key)) ?? (key === this.activeKey() ? this.activeTableSchema : undefined);
      if (schema) out.push({ key, schema: structuredClone(schema) });
    }
    return out;
  }

  // A type change is one undo step for rows and schemas; cells it emptied are reported, not dropped unseen.
  private recordTypeChange(
    oldRows: ListRow[],
    rows: ListRow[],
    columnKey: string,
    field: FieldSchema,
    schema: ListSchema,
    before: { key: string; schema: ListSchema }[],
    from?: ShownContext & { field: FieldSchema },
  ): void {
    this.undo.record(oldRows, columnKeys(schema).join('|'), before);
    const message = conversionMessage(conversionReport(oldRows, rows, columnKey, field, from), columnKey, field);
    if (message) this.env.alert(message);
  }

  private restoreSchemas(schemas: { key: string; schema: ListSchema }[]): Promise<void> {
    return trackPendingChange(this.writeBackSchemas(schemas));
  }

  private async writeBackSchemas(schemas: { key: string; schema: ListSchema }[]): Promise<void> {
    const active = this.activeKey();
    const own = schemas.find((s) => s.key === active);
    if (own) this.storeActiveSchema(own.schema);
    try {
      for (const { key, schema } of schemas) {
        const saved = await this.inputs.schemaRepository.saveForDocument(key, schema);
        if (key === active) this.storeActiveSchema(saved);
        else await this.reloadSchema(key);
      }
      this.inputs.onWorkbookChange?.();
    } catch (error) {
      this.log('Failed to undo the type change:', error);
      this.env.alert(`Couldn't undo the type change: ${errorText(error)}`);
    }
  }

  private async schemaEdit(prefix: string, edit: (key: string) => Promise<ListSchema>): Promise<void> {
    if (!this.activeList()) return;
    try {
      this.storeActiveSchema(await edit(this.activeKey()));
    } catch (error) {
      this.log(prefix, error);
    }
  }

  handleRenameColumn(columnKey: string, title: string, description?: string): Promise<void> {
    return this.schemaEdit('Failed to rename column:', (key) =>
      this.inputs.schemaRepository.renameColumn(key, columnKey, title, description),
    );
  }

  handleSetColumnFormula(columnKey: string, text: string): Promise<void> {
    return this.schemaEdit('Failed to set column formula:', (key) =>
      this.inputs.schemaRepository.setColumnFormula(key, columnKey, text),
    );
  }

  handleSetColumnWrapText(columnKey: string, flag: boolean): Promise<void> {
    return this.schemaEdit('Failed to set column wrap text:', (key) =>
      this.inputs.schemaRepository.setColumnWrapText(key, columnKey, flag),
    );
  }

  handleUpdateLookup(columnKey: string, lookup: LookupSpec, type: string, format?: string): Promise<void> {
    return this.schemaEdit('Failed to update column lookup:', (key) =>
      this.inputs.schemaRepository.updateColumnLookup(key, columnKey, lookup, type, format),
    );
  }

  handleSetPrimaryField(columnKey: string): Promise<void> {
    return this.schemaEdit('Failed to set primary field:', (key) =>
      this.inputs.schemaRepository.setPrimaryField(key, columnKey),
    );
  }

  async handleAddSelectOption(columnKey: string, option: SelectOption): Promise<void> {
    if (!this.activeList()) return;
    const key = this.activeKey();
    try {
      const schema = (await this.inputs.schemaRepository.getForDocument(key)) ?? this.activeTableSchema;
      const field = schema?.properties[columnKey];
      const options = Array.isArray(field?.options) ? field!.options : [];
      if (options.some((o) => o.value === option.value)) return;
      this.storeActiveSchema(await this.inputs.schemaRepository.updateColumnOptions(key, columnKey, [...options, option]));
    } catch (error) {
      this.log('Failed to add select option:', error);
    }
  }

  async handleDeleteColumn(columnKey: string): Promise<void> {
    const item = this.activeList();
    if (!item) return;
    const key = this.activeKey();
    const field = this.activeTableSchema?.properties[columnKey];
    const target = relationTargetKey(field);
    try {
      const pairKey = field?.relation?.reverseFieldKey;
      if (field?.relation?.isReverse && pairKey) {
        const targetSchema =
          target === key ? this.activeTableSchema : target !== undefined ? await this.inputs.schemaRepository.getForDocument(target) : null;
        const listName =
          (target !== undefined ? this.itemByKey(target)?.name : undefined) ||
          (typeof targetSchema?.title === 'string' ? targetSchema.title : '') ||
          target ||
          'the target table';
        const pairTitle = targetSchema?.properties[pairKey]?.title || pairKey;
        const ok = await this.env.confirm(
          `${field.title || columnKey} is the reverse link for ${listName}/${pairTitle}. If you opt to proceed, the backlink property will be removed from the link before this reverse field is deleted. Continue?`,
          { title: 'Delete reverse link', okLabel: 'Delete', cancelLabel: 'Cancel' },
        );
        if (!ok) return;
      }
      const schema = await trackPendingChange(this.inputs.schemaRepository.deleteColumn(key, columnKey));
      this.storeActiveSchema(schema);
      const draft = this.inputs.draft;
      if (draft) this.setRows(this.inputs.tableRepository.migrateRowsForDeletedColumn(draft.rows, columnKey));
      // The other list's schema changed too when the column was one side of a link.
      if (target !== undefined && target !== key && pairKey) await this.reloadSchema(target);
    } catch (error) {
      this.log('Failed to delete column:', error);
    }
  }

  private async editWholeSchema(prefix: string, edit: (schema: ListSchema) => ListSchema): Promise<void> {
    if (!this.activeList()) return;
    const key = this.activeKey();
    try {
      const current = (await this.inputs.schemaRepository.getForDocument(key)) ?? this.activeTableSchema;
      if (!current) throw new Error(`Schema not found for document: ${key}`);
      this.storeActiveSchema(await this.inputs.schemaRepository.saveForDocument(key, edit(current)));
    } catch (error) {
      this.log(prefix, error);
    }
  }

  /** The columns' order becomes the list's own, so it holds without a saved view. */
  async handleReorderColumns(order: readonly string[]): Promise<void> {
    const current = this.activeTableSchema;
    if (!current || orderedProperties(current.properties, order) === current.properties) return;
    await this.editWholeSchema('Failed to reorder columns:', (s) => ({ ...s, properties: orderedProperties(s.properties, order) }));
  }

  handleSetDetailField(columnKey: string): Promise<void> {
    return this.editWholeSchema('Failed to set detail field:', (s) => ({ ...s, detailField: columnKey }));
  }

  handleClearDetailField(): Promise<void> {
    return this.editWholeSchema('Failed to set detail field:', ({ detailField: _removed, ...rest }) => rest as ListSchema);
  }

  handleSetAgentHandoffInstructions(text: string): Promise<void> {
    return this.editWholeSchema('Failed to set agent handoff instructions:', (s) => ({
      ...s,
      agentHandoffInstructions: text,
    }));
  }

  private toggleFlag(flag: 'showRowNumbers' | 'showRowExpandColumn' | 'showDetailsPanel' | 'showAddColumn' | 'freezePrimaryColumn') {
    return this.editWholeSchema(`Failed to toggle ${flag}:`, (s) => ({ ...s, [flag]: !(s[flag] === true) }));
  }

  handleToggleShowRowNumbers = (): Promise<void> => this.toggleFlag('showRowNumbers');
  handleToggleShowRowExpandColumn = (): Promise<void> => this.toggleFlag('showRowExpandColumn');
  handleToggleShowDetailsPanel = (): Promise<void> => this.toggleFlag('showDetailsPanel');
  handleToggleShowAddColumn = (): Promise<void> => this.toggleFlag('showAddColumn');
  handleToggleFreezePrimaryColumn = (): Promise<void> => this.toggleFlag('freezePrimaryColumn');

  async handleToggleChangeTracking(): Promise<void> {
    if (!this.activeList()) return;
    const key = this.activeKey();
    const repo = this.inputs.schemaRepository;
    const table = this.inputs.tableRepository;
    try {
      const schema = (await repo.getForDocument(key)) ?? this.activeTableSchema;
      if (!schema) throw new Error(`Schema not found for document: ${key}`);
      if (tracksChanges(schema)) {
        const ok = await this.env.confirm(
          'Stop tracking changes for this list? Its created/modified columns and everything recorded in them will be deleted.',
          { title: 'Stop tracking changes', okLabel: 'Delete', cancelLabel: 'Cancel' },
        );
        if (!ok) return;
        const tracked = changeTrackingColumnKeys(schema);
        const properties = Object.fromEntries(Object.entries(schema.properties).filter(([k]) => !tracked.includes(k)));
        this.storeActiveSchema(await trackPendingChange(repo.saveForDocument(key, markColumnsDeleted({ ...schema, properties }, tracked))));
        const draft = this.inputs.draft;
        if (draft) {
          this.setRows(tracked.reduce((rows, k) => table.migrateRowsForDeletedColumn(rows, k), draft.rows));
        }
        return;
      }
      const properties: Record<string, FieldSchema> = { ...schema.properties };
      const added: string[] = [];
      let rows = this.inputs.draft?.rows;
      for (const column of CHANGE_TRACKING_COLUMNS) {
        const columnKey = generateColumnKey(column.key, Object.keys(properties));
        const field = structuredClone(column.field);
        properties[columnKey] = field;
        added.push(columnKey);
        if (rows) rows = table.migrateRowsForAddedColumn(rows, columnKey, field);
      }
      const saved = await trackPendingChange(repo.saveForDocument(key, { ...schema, properties }));
      this.storeActiveSchema(saved);
      if (rows) this.setRows(rows);
      const viewsRepo = this.inputs.viewsRepository;
      if (viewsRepo) {
        const views = await viewsRepo.getForDocument(key);
        const keys = columnKeys(saved).filter((k) => k !== 'id');
        await viewsRepo.saveForDocument(key, addColumnsToViews(views, keys, added));
        this.viewsRevision++;
        this.notify();
      }
      this.inputs.onWorkbookChange?.();
    } catch (error) {
      this.log('Failed to toggle change tracking:', error);
    }
  }

  async handleLoadViews(): Promise<ListViews | null> {
    if (!this.activeList() || !this.inputs.viewsRepository) return null;
    return this.inputs.viewsRepository.getForDocument(this.activeKey());
  }

  async handleSaveViews(views: ListViews): Promise<void> {
    if (!this.activeList() || !this.inputs.viewsRepository) return;
    await this.inputs.viewsRepository.saveForDocument(this.activeKey(), views);
    this.inputs.onWorkbookChange?.();
  }

  // ---- rows ----------------------------------------------------------------------------------

  handleTableRowsChange(newRows: ListRow[]): void {
    const draft = this.inputs.draft;
    if (!this.activeList() || !draft) return;
    const oldRows = draft.rows;
    const schema = this.activeTableSchema;
    if (!schema) {
      this.undo.record(oldRows, '');
      this.commitDraft({ ...draft, rows: newRows });
      return;
    }
    const now = this.now();
    let rows = rollForwardRecurringRows(schema, oldRows, newRows, now, this.makeId);
    const stamp: ChangeStamp = { at: formatDateValue(now, true), by: this.inputs.currentUserId ?? '' };
    rows = stampChanges(schema, oldRows, rows, stamp);
    rows = assignAutonumbers(schema, rows);
    this.sink(historyEntriesFor(oldRows, rows, schema, stamp, 'self-declared', this.makeId));
    this.undo.record(oldRows, columnKeys(schema).join('|'));
    this.commitDraft({ ...draft, rows });
  }

  handleUndo(): void {
    const draft = this.inputs.draft;
    if (!this.activeList() || !draft) return;
    const schema = this.activeTableSchema;
    const snapshot = this.undo.pop(schema ? columnKeys(schema).join('|') : '');
    if (!snapshot) {
      this.notify();
      return;
    }
    if (schema) this.sink(historyEntriesFor(draft.rows, snapshot.rows, schema, this.stamp(), 'self-declared', this.makeId));
    this.commitDraft({ ...draft, rows: snapshot.rows });
    if (snapshot.schemas) void this.restoreSchemas(snapshot.schemas);
  }

  handleMetadataChange(patch: Record<string, unknown>): DocumentPayload | null {
    const draft = this.inputs.draft;
    if (!this.activeList() || !draft) return null;
    const next = applyMetadataPatch(draft, patch, this.now());
    this.commitDraft(next);
    return next;
  }

  handleToggleWorkflow(): DocumentPayload | null {
    const draft = this.inputs.draft;
    if (!this.activeList() || !draft) return null;
    const metadata = draft.metadata && typeof draft.metadata === 'object' ? draft.metadata : {};
    if (metadata.kind === 'workflow') return this.handleMetadataChange({ kind: undefined });
    const patch: Record<string, unknown> = { kind: 'workflow' };
    if (!('start' in metadata)) patch.start = formatDateOnly(this.now());
    return this.handleMetadataChange(patch);
  }

  // ---- spreadsheets --------------------------------------------------------------------------

  async handleExportCsv(): Promise<void> {
    const item = this.activeList();
    const draft = this.inputs.draft;
    const schema = this.activeTableSchema;
    if (!item || !draft || !schema) return;
    if (!this.env.isDesktop()) {
      this.env.alert('Spreadsheet export is only available in the desktop app.');
      return;
    }
    const keys = columnKeys(schema).filter((k) => k !== 'id');
    const header = keys.map((k) => schema.properties[k].title || k);
    const formulas = compileSchemaFormulas(schema);
    const now = this.now();
    const targets = this.relationTargets;
    const rows = draft.rows.map((row) => {
      const computed = applyRowFormulas(row, schema, formulas, { now, participants: this.inputs.participants });
      return keys.map((k) => displayText(computed[k], schema.properties[k], targets));
    });
    try {
      const path = await this.env.pickSaveFile('Export list', `${item.name}.csv`, [SPREADSHEET_FILTER]);
      if (!path) return;
      await writeSpreadsheetFile(this.env.invokeCommand, path, header, rows);
    } catch (error) {
      this.env.alert(`Failed to export spreadsheet: ${errorText(error)}`);
      this.log('Failed to export spreadsheet:', error);
    }
  }

  async handleImportCsv(): Promise<void> {
    const item = this.activeList();
    if (!item || !this.inputs.draft) return;
    if (!this.env.isDesktop()) {
      this.env.alert('Spreadsheet import is only available in the desktop app.');
      return;
    }
    let table: SheetTable;
    try {
      const picked = await this.env.pickOpenFile('Import list', undefined, [SPREADSHEET_FILTER], false);
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      table = await readSpreadsheetFile(this.env.invokeCommand, path);
    } catch (error) {
      this.env.alert(`Failed to read spreadsheet: ${errorText(error)}`);
      return;
    }
    if (table.length === 0 || table[0].length === 0 || table.length < 2) return;
    const key = this.activeKey();
    const repo = this.inputs.schemaRepository;
    const tableRepo = this.inputs.tableRepository;
    let schema = this.activeTableSchema ?? (await repo.ensureForDocument(key, this.inputs.draft.rows));
    const [header, ...data] = table;

    // Columns the user fills are matched first; a computed column's title only keeps its cells out.
    const byTitle = new Map<string, string>();
    const computedTitles = new Set<string>();
    for (const [k, field] of Object.entries(schema.properties)) {
      if (k === 'id') continue;
      const title = (field.title || k).trim().toLowerCase();
      if (isComputed(field)) computedTitles.add(title);
      else byTitle.set(title, k);
    }
    const mapping: Array<string | null> = [];
    const added: string[] = [];
    for (let i = 0; i < header.length; i++) {
      const cell = header[i].trim();
      const matched = byTitle.get(cell.toLowerCase());
      if (matched !== undefined) {
        mapping.push(matched);
        continue;
      }
      if (computedTitles.has(cell.toLowerCase())) {
        (this.env.console ?? console).warn(`Ignoring CSV column "${cell}": the app writes that column's values`);
        mapping.push(null);
        continue;
      }
      try {
        // Dates, texts and the places of fractions as the sheet shows them.
        const { type, format, decimalPlaces } = importedField('', table, 1, i);
        const result = await repo.addColumn(key, { title: cell || `Column ${i + 1}`, type: type ?? 'string', format, decimalPlaces });
        schema = result.schema;
        mapping.push(result.columnKey);
        added.push(result.columnKey);
      } catch (error) {
        this.log(`Failed to add column "${cell}":`, error);
        mapping.push(null);
      }
    }

    const draft = this.inputs.draft;
    let existing = draft.rows;
    for (const k of added) existing = tableRepo.migrateRowsForAddedColumn(existing, k, schema.properties[k]);

    const stamp = this.stamp();
    const tracking = changeTrackingKeys(schema);
    const newRows = data.map((cells) => {
      const row: ListRow = { id: this.makeId() };
      for (const [k, field] of Object.entries(schema.properties)) {
        // Formula values are computed when shown, never stored.
        if (k !== 'id' && !isFormulaField(field)) row[k] = defaultValue(field);
      }
      mapping.forEach((k, i) => {
        if (k === null) return;
        // A blank number stays blank rather than 0.
        const value = importedValue(cells[i], schema.properties[k]);
        if (value === undefined) delete row[k];
        else row[k] = value;
      });
      if (tracking.createdTime) row[tracking.createdTime] = stamp.at;
      if (tracking.createdBy) row[tracking.createdBy] = stamp.by;
      if (tracking.modifiedTime) row[tracking.modifiedTime] = stamp.at;
      if (tracking.modifiedBy) row[tracking.modifiedBy] = stamp.by;
      return row;
    });
    const all = [...existing, ...newRows];
    this.sink(historyEntriesFor(existing, all, schema, stamp, 'self-declared', this.makeId));
    this.storeActiveSchema(schema);
    this.commitDraft({ ...draft, rows: assignAutonumbers(schema, all) });
  }
}

