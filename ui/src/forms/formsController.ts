// The forms of the open tabs: each form's schema and layout, loaded once per run and written
// through at every design change; its mode (design or fill). The answers live in the tab's draft
// until the tab is saved.
import type { ListSchema } from '../lists/model';
import type { NewColumnRequest } from '../lists/document/types';
import {
  EMPTY_LAYOUT,
  formFieldFromRequest,
  formFieldKey,
  formSchemaSkeleton,
  groupField,
  groupName,
  itemSchemaOf,
  moveBlock,
  readLayout,
  withGroup,
  withMarkdown,
  withoutBlock,
  withoutProperty,
  type FormData,
  type FormLayout,
} from './formModel';
import type { WorkbookFormsRepository } from './formsRepository';

export type FormMode = 'design' | 'fill';

// Where one form tab reads and writes: its workbook's schema store and form repository.
export interface FormTabContext {
  tabId: string;
  docId: string;
  name: string;
  schemaRepository: { getForDocument(docId: string): Promise<ListSchema | null>; saveForDocument(docId: string, schema: ListSchema): Promise<unknown> };
  formsRepository: WorkbookFormsRepository;
  // Records that the workbook changed (and saves it).
  onPersist(): Promise<void>;
  // The tab's answers, and how to change them.
  getData(): FormData | undefined;
  setData(data: FormData): void;
}

interface FormEntry {
  schema: ListSchema | null;
  layout: FormLayout | null;
  mode: FormMode | null;
  loading: Promise<void> | null;
}

export class FormsController {
  private entries = new Map<string, FormEntry>();
  private listeners = new Set<() => void>();
  private version = 0;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getVersion = (): number => this.version;

  private changed(): void {
    this.version++;
    for (const listener of this.listeners) listener();
  }

  private entry(tabId: string): FormEntry {
    let entry = this.entries.get(tabId);
    if (!entry) {
      entry = { schema: null, layout: null, mode: null, loading: null };
      this.entries.set(tabId, entry);
    }
    return entry;
  }

  schemaOf(tabId: string): ListSchema | null {
    return this.entries.get(tabId)?.schema ?? null;
  }

  layoutOf(tabId: string): FormLayout | null {
    return this.entries.get(tabId)?.layout ?? null;
  }

  modeOf(tabId: string): FormMode {
    return this.entries.get(tabId)?.mode ?? 'design';
  }

  setMode(tabId: string, mode: FormMode): void {
    this.entry(tabId).mode = mode;
    this.changed();
  }

  // Schema, layout and answers are read together, once per tab; answers go into the draft only
  // when it has none yet.
  load(ctx: FormTabContext): Promise<void> {
    const entry = this.entry(ctx.tabId);
    if (entry.loading) return entry.loading;
    entry.loading = (async () => {
      const [schema, layout, data] = await Promise.all([
        ctx.schemaRepository.getForDocument(ctx.docId),
        ctx.formsRepository.getLayout(ctx.docId),
        ctx.formsRepository.getData(ctx.docId),
      ]);
      entry.schema = schema ?? formSchemaSkeleton(ctx.name);
      entry.layout = layout == null ? EMPTY_LAYOUT : readLayout(layout);
      // Until the user switches, a form with blocks opens for filling and an empty one for design.
      entry.mode ??= entry.layout.blocks.length > 0 ? 'fill' : 'design';
      if (ctx.getData() === undefined) ctx.setData(data);
      this.changed();
    })();
    entry.loading.catch(() => {
      // A failed read is tried again the next time the tab is shown.
      entry.loading = null;
    });
    return entry.loading;
  }

  // A closed tab is loaded afresh when it opens again.
  retain(openTabIds: readonly string[]): void {
    const open = new Set(openTabIds);
    for (const tabId of [...this.entries.keys()]) if (!open.has(tabId)) this.entries.delete(tabId);
  }

  // ---- writing through ----

  private async storeSchema(ctx: FormTabContext, schema: ListSchema): Promise<void> {
    this.entry(ctx.tabId).schema = schema;
    this.changed();
    // The workbook's schema store saves the workbook after each write of its own.
    await ctx.schemaRepository.saveForDocument(ctx.docId, schema);
  }

  private async storeLayout(ctx: FormTabContext, layout: FormLayout): Promise<void> {
    this.entry(ctx.tabId).layout = layout;
    this.changed();
    await ctx.formsRepository.saveLayout(ctx.docId, layout);
    await ctx.onPersist();
  }

  private current(ctx: FormTabContext): { schema: ListSchema; layout: FormLayout } {
    const entry = this.entry(ctx.tabId);
    return { schema: entry.schema ?? formSchemaSkeleton(ctx.name), layout: entry.layout ?? EMPTY_LAYOUT };
  }

  handleFormDataChange(ctx: FormTabContext, data: FormData): void {
    ctx.setData(data);
  }

  async handleAddField(ctx: FormTabContext, request: NewColumnRequest): Promise<void> {
    const { schema, layout } = this.current(ctx);
    const key = formFieldKey(request.title, schema.properties);
    await this.storeSchema(ctx, { ...schema, properties: { ...schema.properties, [key]: formFieldFromRequest(request) } });
    await this.storeLayout(ctx, { ...layout, blocks: [...layout.blocks, { kind: 'field', key }] });
  }

  async handleAddGroup(ctx: FormTabContext, typedName: string): Promise<void> {
    const { schema, layout } = this.current(ctx);
    const name = groupName(typedName);
    const key = formFieldKey(name, schema.properties);
    await this.storeSchema(ctx, { ...schema, properties: { ...schema.properties, [key]: groupField(name) } });
    await this.storeLayout(ctx, { ...layout, blocks: [...layout.blocks, { kind: 'field', key }] });
  }

  async handleAddGroupField(ctx: FormTabContext, groupKey: string, request: NewColumnRequest): Promise<void> {
    const { schema } = this.current(ctx);
    await this.storeSchema(
      ctx,
      withGroup(schema, groupKey, (field) => {
        const item = itemSchemaOf(groupKey, field);
        const key = formFieldKey(request.title, item.properties);
        return { ...field, itemSchema: { ...item, properties: { ...item.properties, [key]: formFieldFromRequest(request) } } };
      }),
    );
  }

  async handleRemoveGroupField(ctx: FormTabContext, groupKey: string, fieldKey: string): Promise<void> {
    const { schema } = this.current(ctx);
    await this.storeSchema(
      ctx,
      withGroup(schema, groupKey, (field) => {
        const item = itemSchemaOf(groupKey, field);
        const properties = { ...item.properties };
        delete properties[fieldKey];
        return { ...field, itemSchema: { ...item, properties } };
      }),
    );
  }

  async handleToggleGroupRepeatable(ctx: FormTabContext, groupKey: string, repeatable: boolean): Promise<void> {
    const { schema } = this.current(ctx);
    await this.storeSchema(
      ctx,
      withGroup(schema, groupKey, (field) => ({ ...field, repeatable })),
    );
  }

  async handleAddMarkdownBlock(ctx: FormTabContext): Promise<void> {
    const { layout } = this.current(ctx);
    await this.storeLayout(ctx, { ...layout, blocks: [...layout.blocks, { kind: 'markdown', content: '' }] });
  }

  async handleUpdateMarkdownBlock(ctx: FormTabContext, index: number, content: string): Promise<void> {
    await this.storeLayout(ctx, withMarkdown(this.current(ctx).layout, index, content));
  }

  async handleMoveBlock(ctx: FormTabContext, index: number, delta: number): Promise<void> {
    await this.storeLayout(ctx, moveBlock(this.current(ctx).layout, index, delta));
  }

  // The layout loses the block first; a field block then takes its field and its unsaved answer along.
  async handleRemoveBlock(ctx: FormTabContext, index: number): Promise<void> {
    const { schema, layout } = this.current(ctx);
    const block = layout.blocks[index];
    if (!block) return;
    await this.storeLayout(ctx, withoutBlock(layout, index));
    if (block.kind !== 'field') return;
    await this.storeSchema(ctx, withoutProperty(schema, block.key));
    const data = ctx.getData();
    if (data && block.key in data) {
      const rest = { ...data };
      delete rest[block.key];
      ctx.setData(rest);
    }
  }
}
