import { beforeEach, describe, expect, it } from 'vitest';
import type { ListRow, ListSchema } from '../model';
import { JSON_SCHEMA_DRAFT_07 } from '../model';
import {
  LibrarySchemaRepository,
  LibraryViewsRepository,
  SCHEMAS_STORAGE_KEY,
  TableRepository,
  WorkbookTableSchemaRepository,
  WorkbookViewsRepository,
  addColumnsToViews,
  generateColumnKey,
  titleFromKey,
  type SchemaRepository,
} from './index';
import { MemoryStorage, fakeBackend, type FakeBackend } from './testSupport';

function schemaOf(properties: ListSchema['properties'], extra: Partial<ListSchema> = {}): ListSchema {
  return { $schema: JSON_SCHEMA_DRAFT_07, title: 'T', type: 'object', properties, additionalProperties: true, ...extra };
}

describe('generateColumnKey and titleFromKey', () => {
  it.each<[string, string[], string]>([
    ['Status', [], 'status'],
    ['Status', ['status'], 'status_1'],
    ['Due date', ['id', 'due_date'], 'due_date_1'],
    ['Größe', [], 'gr_e'],
    ['!!!', [], 'column'],
    ['', [], 'column'],
    ['  Hello -- World  ', [], 'hello_world'],
    ['a', ['a', 'a_1'], 'a_2'],
    ['2024', [], 'column_2024'],
    ['Q1 2024', [], 'q1_2024'],
  ])('generateColumnKey(%j, %j) = %s', (title, keys, expected) => {
    expect(generateColumnKey(title, keys)).toBe(expected);
  });

  it.each<[string, string]>([
    ['due_date', 'Due Date'],
    ['created-by', 'Created By'],
    ['a__b--c', 'A B C'],
  ])('titleFromKey(%j) = %s', (key, expected) => {
    expect(titleFromKey(key)).toBe(expected);
  });
});

describe('library schema store with sidecars', () => {
  let backend: FakeBackend;
  let repo: LibrarySchemaRepository;
  const file = (name: string) => backend.files.get(`lib:/lib:${name}:schema`) as ListSchema | undefined;

  beforeEach(() => {
    backend = fakeBackend();
    repo = new LibrarySchemaRepository({ invokeCommand: backend.invoke, libraryPath: '/lib', isDesktop: true });
  });

  it('creates a missing schema titled after the document without covering rows', async () => {
    const schema = await repo.ensureForDocument('Tasks', [{ id: '1', extra: 'x' }]);
    expect(schema.title).toBe('Tasks');
    expect(Object.keys(schema.properties)).toEqual(['id', 'name', 'status']);
    expect(file('Tasks')?.title).toBe('Tasks');
  });

  it('covers a stored schema against its rows and saves once', async () => {
    backend.files.set('lib:/lib:L:schema', schemaOf({ id: { type: 'string' }, name: { type: 'string' } }, { required: ['id'] }));
    const rows: ListRow[] = [
      { id: '1', name: 'a', price: 3, tags: ['x'], note: 'n', x: null, subRows: [] },
      { id: '2', name: 'b', price: 4.5, tags: [], note: '', x: null, parentId: '1', flag: true },
    ];
    backend.calls.length = 0;
    const schema = await repo.ensureForDocument('L', rows);
    expect(Object.keys(schema.properties)).toEqual(['id', 'name', 'price', 'tags', 'note', 'x', 'flag']);
    expect(schema.properties.price).toEqual({ type: 'number', format: 'decimal', title: 'Price' });
    expect(schema.properties.tags).toEqual({ type: 'string', format: 'short-text', title: 'Tags' });
    expect(schema.properties.note).toEqual({ type: 'string', format: 'short-text', title: 'Note' });
    expect(schema.properties.x.format).toBe('short-text');
    expect(schema.properties.flag).toEqual({ type: 'boolean', format: 'checkbox', title: 'Flag' });
    expect(schema.required).toBeUndefined();
    expect(backend.calls.filter(([n]) => n === 'vorn_write_schema')).toHaveLength(1);
    backend.calls.length = 0;
    await repo.ensureForDocument('L', rows);
    expect(backend.calls.filter(([n]) => n === 'vorn_write_schema')).toHaveLength(0);
  });

  it('reads again only the rows that changed since the list was last found covered', async () => {
    const columns = schemaOf({ id: { type: 'string' }, name: { type: 'string' } });
    const read = new Set<object>();
    const counted = (row: ListRow): ListRow =>
      new Proxy(row, {
        ownKeys(target) {
          read.add(target);
          return Reflect.ownKeys(target);
        },
      });
    const rows = [counted({ id: '1', name: 'a' }), counted({ id: '2', name: 'b' }), counted({ id: '3', name: 'c' })];
    expect(repo.covers('L', columns, rows)).toBe(columns);
    expect(read.size).toBe(3);
    read.clear();
    // One row replaced, one moved: the rest are the same objects at the same places.
    const next = [rows[0], rows[2], rows[1], counted({ id: '4', name: 'd', price: 2 })];
    const covered = repo.covers('L', columns, next);
    expect(read.size).toBe(3);
    expect(Object.keys(covered.properties)).toEqual(['id', 'name', 'price']);
    // Other columns: every row is read again.
    read.clear();
    repo.covers('L', covered, next);
    expect(read.size).toBe(4);
  });

  it.each<[string, ListRow[], string[]]>([
    ['a key after the keys of the rows before', [{ id: '1', name: 'a' }, { id: '2', name: 'b', extra: 1 }], ['extra']],
    ['a key in place of another', [{ id: '1', name: 'a' }, { id: '2', other: 'b' }], ['other']],
    ['fewer keys, then a new one', [{ id: '1', name: 'a' }, { id: '2' }, { id: '3', more: true }], ['more']],
    ['the same keys in another order, then a new one', [{ name: 'a', id: '1' }, { id: '2', name: 'b' }, { id: '3', name: 'c', late: 'x' }], ['late']],
  ])('finds a missing column: %s', (_name, rows, added) => {
    const columns = schemaOf({ id: { type: 'string' }, name: { type: 'string' } });
    expect(Object.keys(repo.covers('L', columns, rows).properties)).toEqual(['id', 'name', ...added]);
  });

  it('infers whole numbers as a plain number column', async () => {
    backend.files.set('lib:/lib:L:schema', schemaOf({ id: { type: 'string' } }));
    const schema = await repo.ensureForDocument('L', [{ id: '1', qty: 2 }]);
    expect(schema.properties.qty).toEqual({ type: 'number', format: 'integer', title: 'Qty' });
  });

  it('restores a lost reverse column of a self link', async () => {
    backend.files.set(
      'lib:/lib:L:schema',
      schemaOf({
        id: { type: 'string' },
        parent: { type: 'relation', title: 'Parent', relation: { targetDocumentName: 'L', cardinality: 'one', reverseFieldKey: 'child_items' } },
      }),
    );
    const schema = await repo.ensureForDocument('L', [{ id: '1', parent: [], child_items: ['2'] }]);
    expect(schema.properties.child_items).toEqual({
      type: 'relation',
      title: 'Child Items',
      relation: { targetDocumentName: 'L', cardinality: 'one', reverseFieldKey: 'parent', isReverse: true },
    });
  });

  it('adds columns with their type-specific keys', async () => {
    await repo.ensureForDocument('L');
    const added = await repo.addColumn('L', {
      title: 'Effort',
      description: '  hours  ',
      type: 'number',
      format: 'duration',
      decimalPlaces: 2,
      dayLengthHours: 8,
      options: [{ value: 'x', label: 'X' }],
    });
    expect(added.columnKey).toBe('effort');
    expect(added.schema.properties.effort).toEqual({
      type: 'number',
      format: 'duration',
      title: 'Effort',
      description: 'hours',
      decimalPlaces: 2,
      dayLengthHours: 8,
    });
    const auto = await repo.addColumn('L', { title: 'No', type: 'number', format: 'decimal', decimalPlaces: 2, autonumber: true, formula: 'x' });
    expect(auto.schema.properties.no).toEqual({ type: 'number', format: 'integer', title: 'No', computed: { kind: 'autonumber' } });
    const formula = await repo.addColumn('L', { title: 'Total', type: 'number', formula: '  a + b ' });
    expect(formula.schema.properties.total.computed).toEqual({ kind: 'formula', expression: 'a + b' });
    const select = await repo.addColumn('L', { title: 'Pick', type: 'array', optionsSource: 'participants', defaultOptionValue: 'p' });
    expect(select.schema.properties.pick).toEqual({
      type: 'array',
      format: 'single-select',
      title: 'Pick',
      optionsSource: 'participants',
      defaultOptionValue: 'p',
    });
    expect(Object.keys(select.schema.properties).slice(-4)).toEqual(['effort', 'no', 'total', 'pick']);
  });

  it.each<[string, (r: SchemaRepository) => Promise<unknown>, string]>([
    ['missing schema', (r) => r.setColumnWrapText('Nope', 'name', true), 'Schema not found for document: Nope'],
    ['missing column', (r) => r.renameColumn('L', 'nope', 'x'), 'Column "nope" not found in schema'],
    ['duplicate key', (r) => r.addColumn('L', { title: 'x', key: 'name', type: 'string' }), 'Column with key "name" already exists'],
    ['formula on tracking', (r) => r.setColumnFormula('L', 'created', 'x'), 'Cannot set a formula on "created": the app writes this column\'s values'],
    ['formula on autonumber', (r) => r.setColumnFormula('L', 'num', 'x'), 'Cannot set a formula on "num": the app writes this column\'s values'],
    ['retype tracking', (r) => r.changeColumnType('L', 'created', { type: 'string' }), 'Cannot change the type of "created": the app writes this column\'s values'],
    ['retype to link', (r) => r.changeColumnType('L', 'name', { type: 'relation' }), 'Cannot retype "name" to a link: use convertColumnToRelation, which takes a target'],
    ['lookup on plain column', (r) => r.updateColumnLookup('L', 'name', { relationFieldKey: 'a', targetFieldKey: 'b' }, 'string'), 'Column "name" is not a lookup'],
    ['options on text', (r) => r.updateColumnOptions('L', 'name', []), 'Column "name" is not a select type'],
    ['delete id', (r) => r.deleteColumn('L', 'id'), "Cannot delete the 'id' column"],
    ['delete tracking', (r) => r.deleteColumn('L', 'created'), 'Cannot delete "created": the app writes this column\'s values'],
    ['relation without target', (r) => r.addRelationColumn('L', { title: 'x', cardinality: 'one', targetDocId: 'L' }), 'addRelationColumn requires targetDocumentName'],
    ['convert without target', (r) => r.convertColumnToRelation('L', 'name', { cardinality: 'one' }), 'convertColumnToRelation requires targetDocumentName'],
    ['convert computed', (r) => r.convertColumnToRelation('L', 'calc', { cardinality: 'one', targetDocumentName: 'L' }), 'Cannot change the type of "calc": the app writes this column\'s values'],
    ['relation to missing list', (r) => r.addRelationColumn('L', { title: 'x', cardinality: 'one', targetDocumentName: 'Gone' }), 'Schema not found for document: Gone'],
    ['primary field missing', (r) => r.setPrimaryField('L', 'nope'), 'Column "nope" not found in schema'],
  ])('refuses: %s', async (_name, run, message) => {
    backend.files.set(
      'lib:/lib:L:schema',
      schemaOf({
        id: { type: 'string' },
        name: { type: 'string' },
        created: { type: 'date', format: 'date-time', computed: { kind: 'created-time' } },
        num: { type: 'number', computed: { kind: 'autonumber' } },
        calc: { type: 'number', computed: { kind: 'formula', expression: '1' } },
      }),
    );
    await expect(run(repo)).rejects.toThrow(message);
  });

  it('edits single columns', async () => {
    backend.files.set(
      'lib:/lib:L:schema',
      schemaOf({
        id: { type: 'string' },
        name: { type: 'string', description: 'old' },
        look: { type: 'string', computed: { kind: 'lookup', relationFieldKey: 'r', targetFieldKey: 't' } },
        state: { type: 'array', format: 'single-select', options: [] },
      }),
    );
    let s = await repo.setColumnFormula('L', 'look', '   ');
    expect(s.properties.look.computed).toBeUndefined();
    s = await repo.renameColumn('L', 'name', 'Title');
    expect(s.properties.name).toEqual({ type: 'string', format: 'short-text', title: 'Title' });
    s = await repo.renameColumn('L', 'name', 'Title', ' says ');
    expect(s.properties.name.description).toBe('says');
    s = await repo.setSchemaDescription('L', '  about  ');
    expect(s.description).toBe('about');
    s = await repo.setSchemaDescription('L', ' ');
    expect('description' in s).toBe(false);
    s = await repo.updateColumnOptions('L', 'state', [{ value: 'a', label: 'A' }]);
    expect(s.properties.state.options).toEqual([{ value: 'a', label: 'A' }]);
    s = await repo.setPrimaryField('L', 'state');
    expect(s.primaryField).toBe('state');
    s = await repo.setColumnWrapText('L', 'name', true);
    expect(s.properties.name.wrapText).toBe(true);
  });

  it('changes a column type, replacing type-specific keys', async () => {
    backend.files.set(
      'lib:/lib:L:schema',
      schemaOf({
        id: { type: 'string' },
        amount: { type: 'number', format: 'duration', title: 'Amount', decimalPlaces: 2, dayLengthHours: 8, wrapText: true, computed: { kind: 'formula', expression: 'x' } },
      }),
    );
    let s = await repo.changeColumnType('L', 'amount', {
      type: 'array',
      format: 'multi-select',
      options: [{ value: 'a', label: 'A' }],
      optionDisplay: 'icon',
      decimalPlaces: 3,
    });
    expect(s.properties.amount).toEqual({
      type: 'array',
      format: 'multi-select',
      title: 'Amount',
      wrapText: true,
      computed: { kind: 'formula', expression: 'x' },
      options: [{ value: 'a', label: 'A' }],
      optionDisplay: 'icon',
    });
    s = await repo.changeColumnType('L', 'amount', { type: 'number', decimalPlaces: 1, dayLengthHours: 8 });
    expect(s.properties.amount.format).toBe('integer');
    expect(s.properties.amount.decimalPlaces).toBe(1);
    expect(s.properties.amount.dayLengthHours).toBeUndefined();
    expect(s.properties.amount.options).toBeUndefined();
  });

  it('links two lists both ways and unlinks them again', async () => {
    await repo.ensureForDocument('Tasks');
    await repo.ensureForDocument('Projects');
    await repo.addColumn('Projects', { title: 'Tasks', type: 'string' });
    const { schema, columnKey } = await repo.addRelationColumn('Tasks', {
      title: 'Project',
      cardinality: 'one',
      createReverseLink: true,
      targetDocumentName: 'Projects',
    });
    expect(columnKey).toBe('project');
    expect(schema.properties.project.relation).toEqual({
      targetDocumentName: 'Projects',
      cardinality: 'one',
      reverseFieldKey: 'tasks_1',
    });
    expect(file('Projects')!.properties.tasks_1).toEqual({
      type: 'relation',
      title: 'Tasks',
      relation: { targetDocumentName: 'Tasks', cardinality: 'many', reverseFieldKey: 'project', isReverse: true },
    });

    // Deleting the reverse side keeps the forward link without its pairing.
    await repo.deleteColumn('Projects', 'tasks_1');
    expect(file('Projects')!.properties.tasks_1).toBeUndefined();
    expect(file('Tasks')!.properties.project.relation).toEqual({ targetDocumentName: 'Projects', cardinality: 'one' });

    // Deleting a forward side removes the reverse column from the other list.
    await repo.addRelationColumn('Tasks', { title: 'Owner', cardinality: 'many', createReverseLink: true, reverseTitle: 'Owned', targetDocumentName: 'Projects' });
    expect(file('Projects')!.properties.owned).toBeDefined();
    await repo.deleteColumn('Tasks', 'owner');
    expect(file('Projects')!.properties.owned).toBeUndefined();
    expect(file('Tasks')!.properties.owner).toBeUndefined();
  });

  it('retyping a linked column removes the paired column from the other list', async () => {
    await repo.ensureForDocument('A');
    await repo.ensureForDocument('B');
    await repo.addRelationColumn('A', { title: 'Link', cardinality: 'many', createReverseLink: true, targetDocumentName: 'B' });
    expect(file('B')!.properties.a).toBeDefined();
    const s = await repo.changeColumnType('A', 'link', { type: 'string' });
    expect(s.properties.link).toEqual({ type: 'string', format: 'short-text', title: 'Link' });
    expect(file('B')!.properties.a).toBeUndefined();
  });

  it('self links put both sides in one schema, saved once', async () => {
    await repo.ensureForDocument('L');
    backend.calls.length = 0;
    const { schema } = await repo.addRelationColumn('L', { title: 'Parent', cardinality: 'one', createReverseLink: true, reverseTitle: 'Parent', targetDocumentName: 'L' });
    expect(backend.calls.filter(([n]) => n === 'vorn_write_schema')).toHaveLength(1);
    expect(schema.properties.parent.relation?.reverseFieldKey).toBe('parent_1');
    expect(schema.properties.parent_1.relation).toEqual({ targetDocumentName: 'L', cardinality: 'many', reverseFieldKey: 'parent', isReverse: true });
    const retyped = await repo.changeColumnType('L', 'parent_1', { type: 'string' });
    expect(retyped.properties.parent).toBeUndefined();
    expect(file('L')!.properties.parent).toBeUndefined();
  });

  it('converts a column into a link with a reverse column, moving an old link', async () => {
    await repo.ensureForDocument('A');
    await repo.ensureForDocument('B');
    await repo.ensureForDocument('C');
    await repo.addColumn('A', { title: 'Ref', type: 'string', description: 'kept' });
    let s = await repo.convertColumnToRelation('A', 'ref', { cardinality: 'one', targetDocumentName: 'B' });
    expect(s.properties.ref).toEqual({
      type: 'relation',
      title: 'Ref',
      description: 'kept',
      relation: { targetDocumentName: 'B', cardinality: 'one', reverseFieldKey: 'a' },
    });
    expect(file('B')!.properties.a.relation?.isReverse).toBe(true);
    s = await repo.convertColumnToRelation('A', 'ref', { cardinality: 'many', targetDocumentName: 'C', reverseTitle: 'Back' });
    expect(file('B')!.properties.a).toBeUndefined();
    expect(file('C')!.properties.back.relation).toEqual({ targetDocumentName: 'A', cardinality: 'many', reverseFieldKey: 'ref', isReverse: true });
    expect(s.properties.ref.relation?.reverseFieldKey).toBe('back');
  });

  it('removes and renames relation targets', async () => {
    for (const name of ['A', 'B', 'C']) await repo.ensureForDocument(name);
    await repo.addRelationColumn('A', { title: 'ToB', cardinality: 'one', targetDocumentName: 'B' });
    await repo.addRelationColumn('C', { title: 'ToB', cardinality: 'one', targetDocumentName: 'B' });
    backend.calls.length = 0;
    await repo.renameRelationTargets(['A', 'B', 'C'], 'B', 'Bee');
    expect(file('A')!.properties.tob.relation?.targetDocumentName).toBe('Bee');
    expect(backend.calls.filter(([n]) => n === 'vorn_write_schema')).toHaveLength(2);
    await repo.removeRelationTargets(['A', 'Bee', 'C'], 'Bee');
    expect(file('A')!.properties.tob).toBeUndefined();
    expect(file('C')!.properties.tob).toBeUndefined();
  });

  it('renames and deletes sidecars through the commands', async () => {
    await repo.ensureForDocument('Old');
    await repo.renameDocumentSchema('Old', 'New');
    expect(file('New')?.title).toBe('Old');
    await repo.deleteForDocument('New');
    expect(file('New')).toBeUndefined();
  });

  it('propagates command failures unchanged', async () => {
    backend.failOn = 'vorn_read_schema';
    await expect(repo.getForDocument('X')).rejects.toThrow('boom: vorn_read_schema');
  });
});

describe('workbook schema store', () => {
  it('creates "New List" covered against rows and relates by document id', async () => {
    const backend = fakeBackend();
    const repo = new WorkbookTableSchemaRepository(backend.invoke, '/s');
    const schema = await repo.ensureForDocument('doc-1', [{ id: 'r', size: 2 }]);
    expect(schema.title).toBe('New List');
    expect(schema.properties.size.type).toBe('number');
    await repo.saveForDocument('doc-2', { ...repo.defaultSchema(), title: '  Projects ' });
    await expect(repo.addRelationColumn('doc-1', { title: 'P', cardinality: 'one', targetDocumentName: 'doc-2' })).rejects.toThrow(
      'addRelationColumn requires targetDocId',
    );
    await repo.addRelationColumn('doc-2', { title: 'Owner', cardinality: 'one', createReverseLink: true, targetDocId: 'doc-1' });
    const target = (await repo.getForDocument('doc-1'))!;
    // Without a reverse title the workbook store takes this list's title.
    expect(target.properties.projects.relation).toEqual({
      targetDocumentId: 'doc-2',
      cardinality: 'many',
      reverseFieldKey: 'owner',
      isReverse: true,
    });
    await repo.removeRelationTargets(['doc-1', 'doc-2'], 'doc-2');
    expect((await repo.getForDocument('doc-1'))!.properties.projects).toBeUndefined();
    backend.calls.length = 0;
    await repo.renameDocumentSchema('doc-1', 'x');
    await repo.deleteForDocument('doc-1');
    expect(backend.calls).toEqual([]);
  });
});

describe('browser build stores', () => {
  it('keeps schemas and views in one local-storage index each', async () => {
    const storage = new MemoryStorage();
    const backend = fakeBackend();
    const repo = new LibrarySchemaRepository({ invokeCommand: backend.invoke, libraryPath: '/lib', isDesktop: false, storage });
    expect(await repo.getForDocument('L')).toBeNull();
    expect(JSON.parse(storage.getItem(SCHEMAS_STORAGE_KEY)!)).toEqual({ version: 1, files: {} });
    const schema = await repo.ensureForDocument('L', [{ id: '1', extra: true }]);
    expect(schema.title).toBe('L');
    expect(schema.properties.extra.type).toBe('boolean');
    await repo.renameDocumentSchema('L', 'M');
    const files = JSON.parse(storage.getItem(SCHEMAS_STORAGE_KEY)!).files;
    expect(Object.keys(files)).toEqual(['.vorn/M.schema.json']);
    expect(files['.vorn/M.schema.json'].title).toBe('M');
    await repo.deleteForDocument('M');
    expect(await repo.getForDocument('M')).toBeNull();
    expect(backend.calls).toEqual([]);

    const views = new LibraryViewsRepository({ invokeCommand: backend.invoke, isDesktop: true, storage });
    const doc = addColumnsToViews(null, ['name'], []);
    await views.saveForDocument('M', doc);
    await views.renameDocumentViews('M', 'N');
    expect(await views.getForDocument('M')).toBeNull();
    expect(await views.getForDocument('N')).toEqual(doc);
    await views.deleteForDocument('N');
    expect(await views.getForDocument('N')).toBeNull();
  });

  it('uses the views commands with a library path and the workbook commands in a session', async () => {
    const backend = fakeBackend();
    const lib = new LibraryViewsRepository({ invokeCommand: backend.invoke, libraryPath: '/lib', isDesktop: true });
    const wb = new WorkbookViewsRepository(backend.invoke, '/s');
    const doc = addColumnsToViews(null, ['a'], []);
    await lib.saveForDocument('L', doc);
    await wb.saveForDocument('doc-1', doc);
    expect(await lib.getForDocument('L')).toEqual(doc);
    expect(await wb.getForDocument('doc-1')).toEqual(doc);
    expect(await wb.getForDocument('doc-2')).toBeNull();
    expect(backend.calls.map(([n]) => n)).toEqual([
      'vorn_write_views',
      'vorn_write_workbook_views',
      'vorn_read_views',
      'vorn_read_workbook_views',
      'vorn_read_workbook_views',
    ]);
  });
});

describe('addColumnsToViews', () => {
  it('appends new keys hidden to every view that lacks them', () => {
    const doc = {
      version: 1 as const,
      defaultViewId: 'default',
      views: [
        { id: 'default', name: 'All Items', columns: [{ key: 'a', order: 0 }] },
        { id: 'v2', name: 'Two', columns: [{ key: 'a', order: 0 }, { key: 'x', order: 1, visible: true }] },
      ],
    };
    const result = addColumnsToViews(doc, ['a', 'x', 'y'], ['x', 'y']);
    expect(result.views[0].columns).toEqual([
      { key: 'a', order: 0 },
      { key: 'x', order: 1, visible: false },
      { key: 'y', order: 2, visible: false },
    ]);
    expect(result.views[1].columns.slice(2)).toEqual([{ key: 'y', order: 2, visible: false }]);
    expect(addColumnsToViews(undefined, ['a', 'x'], ['x']).views[0].columns).toEqual([
      { key: 'a', order: 0, visible: true },
      { key: 'x', order: 1, visible: false },
    ]);
  });
});

describe('TableRepository', () => {
  const backend = fakeBackend();
  const repo = new LibrarySchemaRepository({ invokeCommand: backend.invoke, libraryPath: '/lib', isDesktop: true });
  const table = new TableRepository(repo);

  it('validates rows by JSON type with row numbers and nesting', async () => {
    backend.files.set('lib:/lib:V:schema', schemaOf({ id: { type: 'string' }, amount: { type: 'number', format: 'currency' }, when: { type: 'date' } }));
    const result = await table.validateRows('V', [
      { id: '1', amount: 1, when: 'anything' },
      { id: '2', amount: 2 },
      { id: '3', amount: '12', subRows: [{ id: '4', amount: 1 }, { id: '5', amount: true }], parentId: 'x' },
    ]);
    expect(result).toEqual({
      valid: false,
      errors: ['Row 3: /amount must be number', '  Row 2: /amount must be number'],
    });
    expect(await table.validateRows('V', [{ id: '1', amount: 5 }])).toEqual({ valid: true, errors: [] });
    // A meta-schema the validator does not know is not needed to check JSON types.
    backend.files.set('lib:/lib:W:schema', schemaOf({ id: { type: 'string' } }, { $schema: 'https://json-schema.org/draft/2020-12/schema' }));
    expect(await table.validateRows('W', [{ id: 5 } as unknown as ListRow])).toEqual({ valid: false, errors: ['Row 1: /id must be string'] });
  });

  it('checks a row again when it is replaced, and every row again when the columns change', async () => {
    backend.files.set('lib:/lib:R:schema', schemaOf({ id: { type: 'string' }, n: { type: 'number' } }));
    const rows: ListRow[] = [{ id: '1', n: 1 }, { id: '2', n: 2 }];
    expect((await table.validateRows('R', rows)).valid).toBe(true);
    const edited = [rows[0], { ...rows[1], n: 'two' }];
    expect(await table.validateRows('R', edited)).toEqual({ valid: false, errors: ['Row 2: /n must be number'] });
    expect((await table.validateRows('R', rows)).valid).toBe(true);
    // The same row objects under a column of another type.
    backend.files.set('lib:/lib:R:schema', schemaOf({ id: { type: 'string' }, n: { type: 'string' } }));
    expect(await table.validateRows('R', rows)).toEqual({ valid: false, errors: ['Row 1: /n must be string', 'Row 2: /n must be string'] });
  });

  // The check runs without generating code (the page's content policy forbids it) and reads like
  // the usual draft-07 validators.
  it.each([
    ['enum', { type: 'string', enum: ['a', 'b'] }, 'c', 'Row 1: /v must be equal to one of the allowed values'],
    ['const', { const: 'x' }, 'y', 'Row 1: /v must be equal to constant'],
    ['boolean column', { type: 'boolean' }, 'yes', 'Row 1: /v must be boolean'],
    ['multi-select column', { type: 'array', format: 'multi-select' }, 'a', 'Row 1: /v must be array'],
  ])('reports %s failures', async (_name, field, value, error) => {
    backend.files.set('lib:/lib:K:schema', schemaOf({ id: { type: 'string' }, v: field }));
    expect(await table.validateRows('K', [{ id: '1', v: value } as unknown as ListRow])).toEqual({ valid: false, errors: [error] });
    expect((await table.validateRows('K', [{ id: '1' }])).valid).toBe(true);
  });

  it('escapes the key in the instance path', async () => {
    backend.files.set('lib:/lib:P:schema', schemaOf({ id: { type: 'string' }, 'a/b~c': { type: 'number' } }));
    expect(await table.validateRows('P', [{ id: '1', 'a/b~c': 'x' } as unknown as ListRow])).toEqual({
      valid: false,
      errors: ['Row 1: /a~1b~0c must be number'],
    });
  });

  it('migrates rows for added, deleted and retyped columns without touching the input', async () => {
    const rows: ListRow[] = [
      { id: '1', done: true, n: null, subRows: [{ id: '2', done: false }] },
      { id: '3', done: false, n: 4 },
    ];
    const snapshot = JSON.parse(JSON.stringify(rows));
    expect(table.migrateRowsForAddedColumn(rows, 'n', { type: 'number' })).toEqual([
      { id: '1', done: true, n: 0, subRows: [{ id: '2', done: false, n: 0 }] },
      { id: '3', done: false, n: 4 },
    ]);
    expect(table.migrateRowsForAddedColumn(rows, 'f', { type: 'number', computed: { kind: 'formula', expression: '1' } })).toEqual(rows);
    const deleted = table.migrateRowsForDeletedColumn(rows, 'done');
    expect(deleted[0]).toEqual({ id: '1', n: null, subRows: [{ id: '2' }] });
    expect(Object.keys(deleted[1])).toEqual(['id', 'n']);
    const select = { type: 'array', format: 'single-select', options: [{ value: 'done', label: 'Done' }] };
    expect(table.migrateRowsForTypeChange(rows, 'done', select, 'done').map((r) => r.done)).toEqual(['done', '']);
    expect(table.migrateRowsForTypeChange(rows, 'done', { ...select, defaultOptionValue: 'todo' }, 'done')[1].done).toBe('todo');
    expect(table.migrateRowsForTypeChange(rows, 'n', { type: 'string' }).map((r) => r.n)).toEqual(['', '4']);
    expect(rows).toEqual(snapshot);
  });
});
