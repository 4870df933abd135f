import { describe, expect, it } from 'vitest';
import type { ListSchema } from '../lists/model';
import { FormsController, type FormTabContext } from './formsController';
import type { FormData } from './formModel';
import type { WorkbookFormsRepository } from './formsRepository';

// A form tab over in-memory stores, with a log of the writes in order.
function tab(stored: { schema?: ListSchema | null; layout?: unknown; data?: FormData } = {}) {
  const writes: string[] = [];
  const store: { schema: ListSchema | null; layout: unknown; data: FormData } = { schema: stored.schema ?? null, layout: stored.layout ?? null, data: stored.data ?? {} };
  let draft: FormData | undefined;
  const ctx: FormTabContext = {
    tabId: '/lib/Book.vorn::doc-f',
    docId: 'doc-f',
    name: 'Intake',
    schemaRepository: {
      getForDocument: async () => store.schema,
      saveForDocument: async (_id, schema) => {
        store.schema = schema;
        writes.push('schema');
      },
    },
    formsRepository: {
      getLayout: async () => store.layout,
      saveLayout: async (_id: string, layout: unknown) => {
        store.layout = layout;
        writes.push('layout');
      },
      getData: async () => store.data,
    } as unknown as WorkbookFormsRepository,
    onPersist: async () => {
      writes.push('persist');
    },
    getData: () => draft,
    setData: (data) => {
      draft = data;
    },
  };
  return { ctx, store, writes, draft: () => draft, setDraft: (d: FormData) => (draft = d) };
}

describe('forms controller', () => {
  it('opens a new form in design mode with the skeleton schema, and a form with blocks for filling', async () => {
    const controller = new FormsController();
    const empty = tab();
    await controller.load(empty.ctx);
    expect(controller.modeOf(empty.ctx.tabId)).toBe('design');
    expect(controller.schemaOf(empty.ctx.tabId)).toMatchObject({ title: 'Intake', type: 'object', properties: {} });
    expect(empty.draft()).toEqual({});

    const filled = tab({ layout: { version: 1, blocks: [{ kind: 'markdown', content: 'Hi' }] }, data: { a: 1 } });
    filled.ctx.tabId = 'other';
    await controller.load(filled.ctx);
    expect(controller.modeOf('other')).toBe('fill');
    expect(filled.draft()).toEqual({ a: 1 });
  });

  it('keeps unsaved answers in the draft when the stored ones arrive', async () => {
    const controller = new FormsController();
    const t = tab({ data: { a: 'stored' } });
    t.setDraft({ a: 'typed' });
    await controller.load(t.ctx);
    expect(t.draft()).toEqual({ a: 'typed' });
  });

  it('adds a field to schema then layout, and removing its block takes the field and its unsaved answer', async () => {
    const controller = new FormsController();
    const t = tab();
    await controller.load(t.ctx);
    await controller.handleAddField(t.ctx, { type: 'string', title: 'Name' });
    await controller.handleAddMarkdownBlock(t.ctx);
    expect(t.writes).toEqual(['schema', 'layout', 'persist', 'layout', 'persist']);
    expect(t.store.layout).toEqual({ version: 1, blocks: [{ kind: 'field', key: 'name' }, { kind: 'markdown', content: '' }] });

    t.setDraft({ name: 'Ada', orphan: 'kept' });
    t.writes.length = 0;
    await controller.handleRemoveBlock(t.ctx, 0);
    expect(t.writes).toEqual(['layout', 'persist', 'schema']);
    expect(t.store.schema?.properties).toEqual({});
    expect(t.draft()).toEqual({ orphan: 'kept' });
  });

  it('builds a group: name, item fields, repeatable', async () => {
    const controller = new FormsController();
    const t = tab();
    await controller.load(t.ctx);
    await controller.handleAddGroup(t.ctx, '   ');
    await controller.handleAddGroupField(t.ctx, 'group', { type: 'string', title: 'Item' });
    await controller.handleAddGroupField(t.ctx, 'group', { type: 'string', title: 'Item' });
    await controller.handleToggleGroupRepeatable(t.ctx, 'group', true);
    await controller.handleRemoveGroupField(t.ctx, 'group', 'item');
    const group = t.store.schema?.properties.group;
    expect(group).toMatchObject({ type: 'array', format: 'group', title: 'Group', repeatable: true });
    expect(Object.keys(group?.itemSchema?.properties ?? {})).toEqual(['item_2']);
  });
});

describe('form modes', () => {
  it('stays in design mode while fields are added, and a reopened form with fields opens for filling', async () => {
    const controller = new FormsController();
    const t = tab();
    await controller.load(t.ctx);
    await controller.handleAddField(t.ctx, { type: 'string', title: 'Name' });
    expect(controller.modeOf(t.ctx.tabId)).toBe('design');
    controller.retain([]);
    await controller.load(t.ctx);
    expect(controller.modeOf(t.ctx.tabId)).toBe('fill');
  });
});
