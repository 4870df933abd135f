import { beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { unzipSync } from 'fflate';
import type { ListRow, ListSchema } from '../model';
import { JSON_SCHEMA_DRAFT_07 } from '../model';
import { writeXlsx } from '../interchange/xlsx';
import {
  LibrarySchemaRepository,
  LibraryViewsRepository,
  TableRepository,
  WorkbookTableSchemaRepository,
  WorkbookViewsRepository,
} from '../schema';
import { fakeBackend, type FakeBackend } from '../schema/testSupport';
import { pendingChangesSettled } from '../../foundation';
import { ListDocumentController, type ListDocumentEnvironment } from './listDocumentController';
import { WorkbookHistoryRepository } from './historyRepository';
import { mergeHistory } from './rowPipeline';
import type { DocumentPayload, HistoryEntry, ListItem } from './types';

const NOW = new Date(2024, 4, 20, 10, 30);

function schemaOf(title: string, properties: ListSchema['properties']): ListSchema {
  return { $schema: JSON_SCHEMA_DRAFT_07, title, type: 'object', properties, additionalProperties: true };
}

interface Harness {
  backend: FakeBackend;
  controller: ListDocumentController;
  drafts: DocumentPayload[];
  history: HistoryEntry[][];
  env: ListDocumentEnvironment & { alerts: string[]; confirms: string[]; answer: boolean; errors: unknown[][]; warnings: unknown[][] };
  file: (name: string) => ListSchema | undefined;
}

function harness(rows: ListRow[], stored: Record<string, ListSchema>, desktop = true): Harness {
  const backend = fakeBackend();
  for (const [name, schema] of Object.entries(stored)) backend.files.set(`lib:/lib:${name}:schema`, schema);
  const repo = new LibrarySchemaRepository({ invokeCommand: backend.invoke, libraryPath: '/lib', isDesktop: true });
  const tasks: ListItem = { id: 'Tasks.table.json', name: 'Tasks', kind: 'list', document: { rows, markdown: '' } };
  const projects: ListItem = {
    id: 'Projects.table.json',
    name: 'Projects',
    kind: 'list',
    document: { rows: [{ id: 'p1', title: 'Apollo' }, { id: 'p2', title: 'Gemini' }], markdown: '' },
  };
  const note: ListItem = { id: 'n.md', name: 'n', kind: 'note' };
  const drafts: DocumentPayload[] = [];
  const history: HistoryEntry[][] = [];
  let ids = 0;
  const env = {
    alerts: [] as string[],
    confirms: [] as string[],
    answer: true,
    errors: [] as unknown[][],
    warnings: [] as unknown[][],
    invokeCommand: backend.invoke,
    isDesktop: () => desktop,
    confirm: async (message: string) => {
      env.confirms.push(message);
      return env.answer;
    },
    alert: (message: string) => env.alerts.push(message),
    pickSaveFile: async (_t: string, defaultPath: string) => `/out/${defaultPath}`,
    pickOpenFile: async () => '/in/data.csv',
    now: () => NOW,
    newIdentifier: () => `id${++ids}`,
    console: { error: (...a: unknown[]) => env.errors.push(a), warn: (...a: unknown[]) => env.warnings.push(a) },
  };
  const controller = new ListDocumentController({
    activeItem: tasks,
    draft: { rows, markdown: '' },
    setDraft: (d) => drafts.push(d),
    items: [tasks, projects, note],
    schemaRepository: repo,
    tableRepository: new TableRepository(repo),
    viewsRepository: new LibraryViewsRepository({ invokeCommand: backend.invoke, libraryPath: '/lib', isDesktop: true }),
    currentUserId: 'me',
    historySink: (_item, entries) => history.push(entries),
    env,
  });
  const file = (name: string) => backend.files.get(`lib:/lib:${name}:schema`) as ListSchema | undefined;
  return { backend, controller, drafts, history, env, file };
}

const projectsSchema = schemaOf('Projects', { id: { type: 'string' }, title: { type: 'string', title: 'Title' } });

describe('ListDocumentController', () => {
  let h: Harness;

  beforeEach(async () => {
    h = harness(
      [
        { id: 'r1', name: 'One', amount: 2, project: ['p1', 'p2'] },
        { id: 'r2', name: 'Two', amount: 3, project: [] },
      ],
      {
        Tasks: schemaOf('Tasks', {
          id: { type: 'string', title: 'Id' },
          name: { type: 'string', title: 'Name' },
          amount: { type: 'number', title: 'Amount' },
          project: { type: 'relation', title: 'Project', relation: { targetDocumentName: 'Projects', cardinality: 'many' } },
          total: { type: 'number', title: 'Total', computed: { kind: 'formula', expression: 'amount * 10' } },
        }),
        Projects: projectsSchema,
      },
    );
    await h.controller.loadSchemas();
  });

  it('loads every list of the item set and offers them as link targets', () => {
    expect(Object.keys(h.controller.schemaByItemId).sort()).toEqual(['Projects.table.json', 'Tasks.table.json']);
    expect(h.controller.availableRelationTargets).toEqual([
      { documentName: 'Tasks', label: 'Tasks' },
      { documentName: 'Projects', label: 'Projects' },
    ]);
    const targets = h.controller.relationTargets;
    expect(targets.Projects.rows[1].title).toBe('Gemini');
    expect(h.controller.relationTargets).toBe(targets);
  });

  it('logs a list whose schema fails to load and keeps the others', async () => {
    h.backend.files.set('lib:/lib:Projects:schema', 'not json schema');
    h.backend.failOn = 'vorn_write_schema';
    h.controller.setSchemaByItemId({});
    await h.controller.loadSchemas();
    expect(h.env.errors[0][0]).toBe('Failed to load schema for list "Projects":');
    expect(Object.keys(h.controller.schemaByItemId)).toEqual(['Tasks.table.json']);
  });

  it('exports display text with formula values and linked names', async () => {
    await h.controller.handleExportCsv();
    expect(h.backend.files.get('file:/out/Tasks.csv')).toBe(
      'Name,Amount,Project,Total\r\nOne,2,Apollo; Gemini,20\r\nTwo,3,,30',
    );
  });

  it('exports an .xlsx file when the chosen name asks for one', async () => {
    h.env.pickSaveFile = async () => '/out/t.xlsx';
    await h.controller.handleExportCsv();
    const bytes = Uint8Array.from(h.backend.files.get('file:/out/t.xlsx') as number[]);
    expect(Object.keys(unzipSync(bytes))).toContain('xl/worksheets/sheet1.xml');
  });

  it('shows export and import failures and the browser-build refusal', async () => {
    h.backend.failOn = 'vorn_write_text_file';
    await h.controller.handleExportCsv();
    expect(h.env.alerts).toEqual(['Failed to export spreadsheet: boom: vorn_write_text_file']);
    await h.controller.handleImportCsv();
    expect(h.env.alerts[1]).toBe('Failed to read spreadsheet: No such file or directory (os error 2)');
    const browser = harness([], { Tasks: projectsSchema }, false);
    await browser.controller.loadSchemas();
    await browser.controller.handleExportCsv();
    await browser.controller.handleImportCsv();
    expect(browser.env.alerts).toEqual([
      'Spreadsheet export is only available in the desktop app.',
      'Spreadsheet import is only available in the desktop app.',
    ]);
  });

  it('imports rows, matching titles, ignoring computed columns and creating new columns', async () => {
    h.backend.files.set('file:/in/data.csv', 'name,TOTAL,Price,\r\nThree,99,1.5,x\r\nFour,,2,');
    await h.controller.handleImportCsv();
    expect(h.env.warnings).toEqual([['Ignoring CSV column "TOTAL": the app writes that column\'s values']]);
    const schema = h.controller.activeTableSchema!;
    expect(schema.properties.price).toEqual({ type: 'number', format: 'decimal', title: 'Price', decimalPlaces: 1 });
    expect(schema.properties.column_4).toMatchObject({ type: 'string', title: 'Column 4' });
    const rows = h.drafts.at(-1)!.rows;
    expect(rows[0]).toEqual({ id: 'r1', name: 'One', amount: 2, project: ['p1', 'p2'], price: 0, column_4: '' });
    expect(rows.slice(2)).toEqual([
      { id: 'id1', name: 'Three', amount: 0, project: [], price: 1.5, column_4: 'x' },
      { id: 'id2', name: 'Four', amount: 0, project: [], price: 2, column_4: '' },
    ]);
    expect(h.controller.canUndo).toBe(false);
  });

  it('imports an .xlsx file', async () => {
    h.env.pickOpenFile = async () => ['/in/a.xlsx'];
    h.backend.files.set('file:/in/a.xlsx', Array.from(writeXlsx(['Name'], [['Five']])));
    await h.controller.handleImportCsv();
    expect(h.drafts.at(-1)!.rows.at(-1)).toMatchObject({ name: 'Five' });
  });

  it('imports a semicolon file and a spreadsheet keeping blank numbers blank, texts and dates', async () => {
    h.backend.files.set('file:/in/data.csv', 'Name;Amount;Note\r\nSeven;;a,b\r\n');
    await h.controller.handleImportCsv();
    // The blank amount stays out of the row instead of becoming 0.
    expect(h.drafts.at(-1)!.rows.at(-1)).toEqual({ id: 'id1', name: 'Seven', project: [], note: 'a,b' });
    h.env.pickOpenFile = async () => ['/in/people.xlsx'];
    const fixture = readFileSync(join(__dirname, '../interchange/fixtures/people-libreoffice.xlsx'));
    h.backend.files.set('file:/in/people.xlsx', Array.from(fixture));
    await h.controller.handleImportCsv();
    const schema = h.controller.activeTableSchema!.properties;
    expect([schema.joined, schema.code, schema.score].map((f) => [f.type, f.format])).toEqual([
      ['date', 'date-only'],
      ['string', 'short-text'],
      ['number', 'integer'],
    ]);
    const grace = h.drafts.at(-1)!.rows.find((r) => r.name === 'Grace')!;
    expect([grace.joined, grace.code, 'score' in grace, grace.amount]).toEqual(['1999-12-31', '00017', false, 0]);
  });

  it('fills a column whose title a later computed column shares instead of ignoring it', async () => {
    await h.controller.handleAddColumn({ title: 'Name', type: 'string', formula: 'upper(name)' });
    expect(h.controller.activeTableSchema!.properties.name_1.computed).toBeDefined();
    h.backend.files.set('file:/in/data.csv', 'Name\r\nSix');
    await h.controller.handleImportCsv();
    expect(h.env.warnings).toEqual([]);
    expect(h.drafts.at(-1)!.rows.at(-1)).toMatchObject({ name: 'Six' });
  });

  it.each<[string, Partial<ListDocumentEnvironment>, 'export' | 'import', string[]]>([
    ['a cancelled save dialog', { pickSaveFile: async () => null }, 'export', []],
    ['a failing save dialog', { pickSaveFile: async () => Promise.reject(new Error('No answer queued for dialog.save')) }, 'export', ['Failed to export spreadsheet: No answer queued for dialog.save']],
    ['a cancelled open dialog', { pickOpenFile: async () => null }, 'import', []],
    ['an empty choice', { pickOpenFile: async () => [] }, 'import', []],
    ['a failing open dialog', { pickOpenFile: async () => Promise.reject(new Error('No answer queued for dialog.open')) }, 'import', ['Failed to read spreadsheet: No answer queued for dialog.open']],
  ])('%s changes nothing and settles', async (_name, env, action, alerts) => {
    Object.assign(h.env, env);
    const files = h.backend.files.size;
    await (action === 'export' ? h.controller.handleExportCsv() : h.controller.handleImportCsv());
    expect([h.env.alerts, h.drafts.length, h.backend.files.size]).toEqual([alerts, 0, files]);
  });

  // A save waits for these: until they end, the schema on disk and the rows disagree.
  it.each([
    { command: 'a type change', run: (c: ListDocumentController) => void c.handleChangeColumnType('amount', { type: 'string', format: 'short-text' }), amount: '2' },
    { command: 'a new column', run: (c: ListDocumentController) => void c.handleAddColumn({ title: 'Amount' , type: 'number' } as never), amount: 2 },
    { command: 'a deleted column', run: (c: ListDocumentController) => void c.handleDeleteColumn('amount'), amount: undefined },
  ])('the rows of $command are converted before a waiting save reads them', async ({ run, amount }) => {
    const before = h.drafts.length;
    run(h.controller);
    await pendingChangesSettled();
    expect(h.drafts.length).toBeGreaterThan(before);
    expect(h.drafts.at(-1)!.rows[0].amount).toEqual(amount);
  });

  it('undoes a type change in one step, values and schema together, after reporting the cells it emptied', async () => {
    await h.controller.handleTableRowsChange([
      { id: 'r1', name: 'Twelve', amount: 2, project: [] },
      { id: 'r2', name: '7', amount: 3, project: [] },
    ]);
    await h.controller.handleChangeColumnType('name', { type: 'number', format: 'integer' });
    expect(h.drafts.at(-1)!.rows.map((r) => r.name)).toEqual([0, 7]);
    expect(h.file('Tasks')!.properties.name.type).toBe('number');
    expect(h.env.alerts).toEqual(['1 value in "Name" could not be read as Number and was cleared. Undo (Ctrl+Z) brings it back.']);
    h.controller.handleUndo();
    expect(h.drafts.at(-1)!.rows.map((r) => r.name)).toEqual(['Twelve', '7']);
    await vi.waitFor(() => expect(h.file('Tasks')!.properties.name).toMatchObject({ type: 'string', title: 'Name' }));
    expect(h.file('Tasks')!.properties.name.format).not.toBe('integer');
    expect(h.controller.activeTableSchema!.properties.name.type).toBe('string');
    // The edit before the change is the next step back.
    h.controller.handleUndo();
    expect(h.drafts.at(-1)!.rows.map((r) => r.name)).toEqual(['One', 'Two']);
  });

  it('undoes a conversion into a link: the values come back and the reverse column leaves the target', async () => {
    await h.controller.handleChangeColumnType('name', { type: 'relation', relationTarget: { documentName: 'Projects', cardinality: 'many' } });
    expect(h.file('Projects')!.properties.tasks).toBeDefined();
    expect(h.env.alerts).toEqual(['2 values in "Name" could not be read as Link to another record and were cleared. Undo (Ctrl+Z) brings them back.']);
    h.controller.handleUndo();
    expect(h.drafts.at(-1)!.rows.map((r) => r.name)).toEqual(['One', 'Two']);
    await vi.waitFor(() => expect(h.file('Projects')!.properties.tasks).toBeUndefined());
    expect(h.file('Tasks')!.properties.name.type).toBe('string');
  });

  it('converts a text column into a link, keeping values that name target rows', async () => {
    await h.controller.handleTableRowsChange([
      { id: 'r1', name: 'p2', amount: 2, project: [] },
      { id: 'r2', name: 'nope', amount: 3, project: [] },
    ]);
    await h.controller.handleChangeColumnType('name', { type: 'relation', relationTarget: { documentName: 'Projects', cardinality: 'one' } });
    expect(h.drafts.at(-1)!.rows.map((r) => r.name)).toEqual([['p2'], []]);
    expect(h.file('Projects')!.properties.tasks.relation).toMatchObject({ targetDocumentName: 'Tasks', isReverse: true });
    expect(h.controller.schemaByItemId['Projects.table.json'].properties.tasks).toBeDefined();
  });

  it('discards values when converting a column that names no target rows', async () => {
    await h.controller.handleChangeColumnType('amount', { type: 'relation', relationTarget: { documentName: 'Projects', cardinality: 'many' } });
    expect(h.drafts.at(-1)!.rows.map((r) => r.amount)).toEqual([[], []]);
  });

  it('retypes with a boolean true value and adds options once', async () => {
    await h.controller.handleAddColumn({ title: 'Flag', type: 'boolean' });
    await h.controller.handleTableRowsChange([{ ...h.controller.draft!.rows[0], flag: true }, h.controller.draft!.rows[1]]);
    await h.controller.handleChangeColumnType('flag', {
      type: 'array',
      format: 'single-select',
      options: [{ value: 'done', label: 'Done' }],
      booleanTrueValue: 'done',
    });
    expect(h.drafts.at(-1)!.rows.map((r) => r.flag)).toEqual(['done', '']);
    await h.controller.handleAddSelectOption('flag', { value: 'done', label: 'Again' });
    await h.controller.handleAddSelectOption('flag', { value: 'later', label: 'Later' });
    expect(h.file('Tasks')!.properties.flag.options).toEqual([
      { value: 'done', label: 'Done' },
      { value: 'later', label: 'Later' },
    ]);
  });

  it('adds a relation column with a reverse link and reloads the target', async () => {
    await h.controller.handleAddColumn({
      title: 'Owner',
      type: 'relation',
      relationTarget: { documentName: 'Projects', cardinality: 'one' },
      createReverseLink: true,
    });
    expect(h.drafts.at(-1)!.rows.every((r) => Array.isArray(r.owner))).toBe(true);
    expect(h.controller.schemaByItemId['Projects.table.json'].properties.tasks.title).toBe('Tasks');
  });

  it('asks before deleting a reverse column and does nothing when cancelled', async () => {
    await h.controller.handleAddColumn({ title: 'Parent', type: 'relation', relationTarget: { documentName: 'Tasks', cardinality: 'one' }, createReverseLink: true });
    const schema = h.controller.activeTableSchema!;
    expect(schema.properties.tasks.relation?.isReverse).toBe(true);
    h.env.answer = false;
    await h.controller.handleDeleteColumn('tasks');
    expect(h.env.confirms).toEqual([
      'Tasks is the reverse link for Tasks/Parent. If you opt to proceed, the backlink property will be removed from the link before this reverse field is deleted. Continue?',
    ]);
    expect(h.file('Tasks')!.properties.tasks).toBeDefined();
    h.env.answer = true;
    await h.controller.handleDeleteColumn('tasks');
    expect(h.file('Tasks')!.properties.tasks).toBeUndefined();
    expect(h.file('Tasks')!.properties.parent.relation?.reverseFieldKey).toBeUndefined();
    expect(h.drafts.at(-1)!.rows[0]).not.toHaveProperty('tasks');
  });

  it('logs failed column commands and leaves the schema as it was', async () => {
    const before = h.controller.activeTableSchema;
    await h.controller.handleDeleteColumn('id');
    await h.controller.handleRenameColumn('nope', 'x');
    expect(h.env.errors.map((e) => e[0])).toEqual(['Failed to delete column:', 'Failed to rename column:']);
    expect(h.controller.activeTableSchema).toBe(before);
  });

  it('toggles list flags, detail field and handoff text', async () => {
    await h.controller.handleToggleShowRowNumbers();
    await h.controller.handleToggleFreezePrimaryColumn();
    await h.controller.handleToggleShowRowNumbers();
    await h.controller.handleSetDetailField('amount');
    await h.controller.handleSetAgentHandoffInstructions('Be brief');
    let s = h.file('Tasks')!;
    expect([s.showRowNumbers, s.freezePrimaryColumn, s.detailField, s.agentHandoffInstructions]).toEqual([false, true, 'amount', 'Be brief']);
    await h.controller.handleClearDetailField();
    s = h.file('Tasks')!;
    expect('detailField' in s).toBe(false);
  });

  it('turns change tracking on (hidden in views) and off again', async () => {
    await h.controller.handleToggleChangeTracking();
    const schema = h.controller.activeTableSchema!;
    expect(Object.keys(schema.properties).slice(-4)).toEqual(['created', 'created_by', 'modified', 'modified_by']);
    expect(h.drafts.at(-1)!.rows[0]).toMatchObject({ created: '', created_by: '', modified: '', modified_by: '' });
    const views = h.backend.files.get('lib:/lib:Tasks:views') as { views: { columns: { key: string; visible: boolean }[] }[] };
    expect(views.views[0].columns.filter((c) => !c.visible).map((c) => c.key)).toEqual(['created', 'created_by', 'modified', 'modified_by']);

    // Rows now carry stamps and history.
    const rows = h.controller.draft!.rows;
    await h.controller.handleTableRowsChange([{ ...rows[0], name: 'Changed' }, rows[1], { id: 'r3', name: 'New' }]);
    const stamped = h.drafts.at(-1)!.rows;
    expect(stamped[0]).toMatchObject({ modified: '2024-05-20T10:30', modified_by: 'me', created: '' });
    expect(stamped[1]).toBe(rows[1]);
    expect(stamped[2]).toMatchObject({ created: '2024-05-20T10:30', created_by: 'me' });
    expect(h.history.at(-1)!.map((e) => [e.rowId, e.kind])).toEqual([
      ['r1', 'updated'],
      ['r3', 'created'],
    ]);

    await h.controller.handleToggleChangeTracking();
    expect(h.env.confirms.at(-1)).toBe(
      'Stop tracking changes for this list? Its created/modified columns and everything recorded in them will be deleted.',
    );
    expect(Object.keys(h.file('Tasks')!.properties)).not.toContain('created');
    expect(h.drafts.at(-1)!.rows[0]).not.toHaveProperty('modified');
  });

  it('undoes row changes and skips snapshots taken before a column was added', async () => {
    const first = h.controller.draft!.rows;
    await h.controller.handleTableRowsChange([first[0]]);
    const second = h.controller.draft!.rows;
    await h.controller.handleTableRowsChange([]);
    h.controller.handleUndo();
    expect(h.controller.draft!.rows).toBe(second);
    await h.controller.handleAddColumn({ title: 'Extra', type: 'string' });
    expect(h.controller.canUndo).toBe(true);
    h.controller.handleUndo();
    expect(h.controller.canUndo).toBe(false);
    expect(h.controller.draft!.rows[0]).toHaveProperty('extra', '');
  });

  it('numbers rows of a new autonumber column', async () => {
    await h.controller.handleAddColumn({ title: 'No', type: 'number', format: 'integer', autonumber: true });
    expect(h.drafts.at(-1)!.rows.map((r) => r.no)).toEqual([1, 2]);
  });

  it('toggles the workflow flag through metadata patches', () => {
    expect(h.controller.handleToggleWorkflow()?.metadata).toEqual({ kind: 'workflow', start: '2024-05-20' });
    expect(h.controller.handleToggleWorkflow()?.metadata).toEqual({ start: '2024-05-20' });
  });

  it('does nothing when the active item is not a list', async () => {
    h.controller.update({ activeItem: { id: 'n.md', name: 'n', kind: 'note' } });
    const count = h.backend.calls.length;
    await h.controller.handleAddColumn({ title: 'X', type: 'string' });
    h.controller.handleTableRowsChange([]);
    expect(h.controller.handleToggleWorkflow()).toBeNull();
    expect(h.backend.calls.length).toBe(count);
  });
});

describe('workbook lists', () => {
  it('keys schemas by document id and keeps history through the history store', async () => {
    const backend = fakeBackend();
    const repo = new WorkbookTableSchemaRepository(backend.invoke, '/s');
    const historyRepo = new WorkbookHistoryRepository(backend.invoke, '/s');
    const item: ListItem = { id: '/w/book.vorn::doc-1', name: 'Tasks', kind: 'list', document: { rows: [{ id: 'a', name: 'x' }] } };
    const sink = vi.fn(async (_list: ListItem, entries: HistoryEntry[]) => {
      const doc = await historyRepo.getForDocument('doc-1');
      await historyRepo.saveForDocument('doc-1', mergeHistory(doc, entries));
    });
    const controller = new ListDocumentController({
      activeItem: item,
      draft: item.document!,
      setDraft: () => {},
      items: [item],
      schemaRepository: repo,
      tableRepository: new TableRepository(repo),
      viewsRepository: new WorkbookViewsRepository(backend.invoke, '/s'),
      historySink: sink,
      env: {
        invokeCommand: backend.invoke,
        isDesktop: () => true,
        confirm: async () => true,
        alert: () => {},
        pickSaveFile: async () => null,
        pickOpenFile: async () => null,
        now: () => NOW,
      },
    });
    await controller.loadSchemas();
    expect(controller.documentKey(item)).toBe('doc-1');
    expect(controller.activeTableSchema?.title).toBe('New List');
    await controller.handleToggleChangeTracking();
    controller.handleTableRowsChange([{ ...controller.draft!.rows[0], name: 'y' }]);
    await vi.waitFor(() => expect(backend.files.get('wb:/s:doc-1:history')).toBeDefined());
    const history = backend.files.get('wb:/s:doc-1:history') as { documentId: string; entries: HistoryEntry[] };
    expect(history.documentId).toBe('doc-1');
    expect(history.entries[0]).toMatchObject({ rowId: 'a', kind: 'updated', by: '', changes: [{ key: 'name', from: 'x', to: 'y' }] });
    expect(history.entries[0].id).toMatch(/^[0-9A-Za-z_-]{8}$/);
  });
  it('a deleted column stays deleted while the stored rows still hold its values, until they are saved', async () => {
    const backend = fakeBackend();
    const repo = new WorkbookTableSchemaRepository(backend.invoke, '/s');
    const table = new TableRepository(repo);
    const stored = [{ id: 'a', name: 'x', status: 'todo', note: 'n' }];
    const item: ListItem = { id: '/w/book.vorn::doc-1', name: 'Tasks', kind: 'list', document: { rows: stored } };
    const other: ListItem = { id: '/w/book.vorn::doc-2', name: 'Other', kind: 'list', document: { rows: [] } };
    const env = { invokeCommand: backend.invoke, isDesktop: () => true, confirm: async () => true, alert: () => {}, pickSaveFile: async () => null, pickOpenFile: async () => null, now: () => NOW };
    // Each surface that mounts (a tab shown again, another list of the workbook) loads every schema anew.
    const mount = async (active: ListItem, draft: DocumentPayload) => {
      const drafts: DocumentPayload[] = [];
      const controller = new ListDocumentController({
        activeItem: active,
        draft,
        setDraft: (d) => drafts.push(d),
        items: [item, other],
        schemaRepository: repo,
        tableRepository: table,
        viewsRepository: new WorkbookViewsRepository(backend.invoke, '/s'),
        env,
      });
      await controller.loadSchemas();
      return { controller, drafts };
    };
    const first = await mount(item, item.document!);
    expect(Object.keys(first.controller.activeTableSchema!.properties)).toEqual(['id', 'name', 'status', 'note']);
    await first.controller.handleDeleteColumn('status');
    await first.controller.handleAddColumn({ title: 'Due', type: 'date' });
    const draft = first.drafts.at(-1)!;
    expect(draft.rows[0]).not.toHaveProperty('status');

    // The rows on file still hold "status": neither this list's surface nor another's brings it back.
    await mount(other, other.document!);
    const again = await mount(item, draft);
    expect(Object.keys(again.controller.activeTableSchema!.properties)).toEqual(['id', 'name', 'note', 'due']);
    expect(Object.keys((backend.files.get('wb:/s:doc-1:schema') as ListSchema).properties)).toEqual(['id', 'name', 'note', 'due']);

    // Once the rows are saved without it (the save checks them first), a new "status" is covered again.
    expect((await table.validateRows('doc-1', draft.rows)).valid).toBe(true);
    expect(backend.files.get('wb:/s:doc-1:schema')).not.toHaveProperty('deletedColumns');
    item.document = { rows: [...draft.rows, { id: 'b', name: 'y', status: 'from outside' }] };
    const later = await mount(item, item.document);
    expect(later.controller.activeTableSchema!.properties.status).toMatchObject({ type: 'string' });
  });
});
