import { describe, expect, it, vi } from 'vitest';
import { WELCOME_MARKDOWN, WorkbookCreation, tasksSchema, type NewList } from './creation';
import { fakeBackEnd, type Handler } from './testing';
import type { WorkbookSessionManager } from './sessionManager';

// One session folder in memory: documents in creation order, their content and schemas.
function workbookBackEnd(over: Record<string, Handler> = {}) {
  const docs: { id: string; name: string; kind: string }[] = [];
  const content = new Map<string, unknown>();
  const schemas = new Map<string, unknown>();
  const backEnd = fakeBackEnd({
    vorn_create_workbook: (a) => a.path,
    vorn_open_workbook: () => '/tmp/session',
    vorn_save_workbook: () => ({ status: 'saved', newMtime: '1' }),
    vorn_close_workbook: () => null,
    vorn_delete_failed_workbook: () => null,
    vorn_create_workbook_document: (a) => {
      const item = { id: `doc-${docs.length + 1}`, name: String(a.name), kind: String(a.kind) };
      docs.push(item);
      return { ...item, document: { rows: [], markdown: '' }, updatedAt: '0' };
    },
    vorn_update_workbook_document: (a) => void content.set(String(a.docId), a.document),
    vorn_write_workbook_schema: (a) => void schemas.set(String(a.docId), a.schema),
    vorn_read_workbook_schema: (a) => schemas.get(String(a.docId)) ?? null,
    vorn_write_workbook_sync_config: () => null,
    ...over,
  });
  const warn = vi.fn();
  const creation = new WorkbookCreation({
    invoke: backEnd.invoke,
    isDesktop: () => true,
    requireAppDir: async () => '/app',
    sessions: {} as WorkbookSessionManager,
    warn,
  });
  const idOf = (name: string) => docs.find((d) => d.name === name)!.id;
  const schemaOf = (name: string) => schemas.get(idOf(name)) as { properties: Record<string, Record<string, unknown>> };
  return { ...backEnd, creation, docs, content, schemaOf, idOf, warn };
}

const list = (name: string, columns: string[], links: NewList['links'] = []): NewList => ({
  name,
  rows: [],
  markdown: '',
  schema: {
    type: 'object',
    title: name,
    properties: Object.fromEntries([['id', { type: 'string' }], ...columns.map((c) => [c, { type: 'string', title: c }])]),
  },
  links,
});

describe('a new workbook with welcome content', () => {
  it('holds the note Welcome and the list Tasks, in that order, and the file is written once', async () => {
    const b = workbookBackEnd();
    expect(await b.creation.createWorkbookWithWelcome('/w/New.vorn', 'New')).toBe('/w/New.vorn');
    expect(b.docs.map((d) => [d.name, d.kind])).toEqual([
      ['Welcome', 'note'],
      ['Tasks', 'list'],
    ]);
    expect(b.content.get(b.idOf('Welcome'))).toEqual({ tags: [], rows: [], markdown: WELCOME_MARKDOWN });
    expect((b.content.get(b.idOf('Tasks')) as { rows: unknown[] }).rows).toEqual([
      { id: 'row-1', name: 'First task', status: 'todo' },
      { id: 'row-2', name: 'Second task', status: 'todo' },
    ]);
    // The schema store fills in the text format of plain text columns.
    expect(b.schemaOf('Tasks')).toMatchObject(tasksSchema());
    expect(b.count('vorn_save_workbook')).toBe(1);
    expect(b.count('vorn_delete_failed_workbook')).toBe(0);
  });
});

describe('lists with links', () => {
  it('A and B linking to each other become relations naming each other as reverse; nothing is added', async () => {
    const b = workbookBackEnd();
    await b.creation.createListsWithLinks('/tmp/session', [
      list('A', ['b'], [{ columnKey: 'b', targetListName: 'B' }]),
      list('B', ['a'], [{ columnKey: 'a', targetListName: 'A' }]),
    ]);
    expect(b.schemaOf('A').properties.b).toMatchObject({
      type: 'relation',
      title: 'b',
      relation: { targetDocumentId: b.idOf('B'), cardinality: 'many', reverseFieldKey: 'a' },
    });
    expect(b.schemaOf('B').properties.a).toMatchObject({
      type: 'relation',
      relation: { targetDocumentId: b.idOf('A'), cardinality: 'many', reverseFieldKey: 'b' },
    });
    expect(Object.keys(b.schemaOf('A').properties)).toEqual(['id', 'b']);
    expect(Object.keys(b.schemaOf('B').properties)).toEqual(['id', 'a']);
  });

  it('A linking to B alone gives B a reverse column titled A, with a key made from the name', async () => {
    const b = workbookBackEnd();
    await b.creation.createListsWithLinks('/tmp/session', [
      list('Team Members', ['team'], [{ columnKey: 'team', targetListName: 'Teams' }]),
      list('Teams', ['team_members']),
    ]);
    const reverseKey = 'team_members_1';
    expect(b.schemaOf('Team Members').properties.team.relation).toEqual({
      targetDocumentId: b.idOf('Teams'),
      cardinality: 'many',
      reverseFieldKey: reverseKey,
    });
    expect(b.schemaOf('Teams').properties[reverseKey]).toEqual({
      type: 'relation',
      title: 'Team Members',
      relation: { targetDocumentId: b.idOf('Team Members'), cardinality: 'many', reverseFieldKey: 'team', isReverse: true },
    });
  });

  it('a self link is its own reverse; a link to a list outside the batch is ignored', async () => {
    const b = workbookBackEnd();
    await b.creation.createListsWithLinks('/tmp/session', [
      list('Tasks', ['parent', 'other'], [
        { columnKey: 'parent', targetListName: 'Tasks' },
        { columnKey: 'other', targetListName: 'Elsewhere' },
      ]),
    ]);
    const properties = b.schemaOf('Tasks').properties;
    expect(properties.parent.relation).toEqual({ targetDocumentId: b.idOf('Tasks'), cardinality: 'many', reverseFieldKey: 'parent' });
    expect(properties.other).toMatchObject({ type: 'string', title: 'other' });
    expect(properties.other.relation).toBeUndefined();
    expect(Object.keys(properties)).toEqual(['id', 'parent', 'other']);
  });
});

describe('a failed creation', () => {
  it.each([
    ['a document write', { vorn_update_workbook_document: () => Promise.reject('Disk full') }],
    ['the save', { vorn_save_workbook: () => Promise.reject('Disk full') }],
  ])('when %s fails, the session is closed, the file removed and the error raised', async (_, over) => {
    const b = workbookBackEnd(over);
    await expect(b.creation.createWorkbookFromLists('/w/Import.vorn', 'Import', [list('A', ['x'])])).rejects.toBe('Disk full');
    const tail = b.calls.slice(-2).map((c) => [c.cmd, c.args]);
    expect(tail).toEqual([
      ['vorn_close_workbook', { tempPath: '/tmp/session' }],
      ['vorn_delete_failed_workbook', { path: '/w/Import.vorn' }],
    ]);
  });

  it('a welcome workbook that fails is removed too, and a failing clean-up is only logged', async () => {
    const b = workbookBackEnd({
      vorn_write_workbook_schema: () => Promise.reject('Disk full'),
      vorn_close_workbook: () => Promise.reject('already closed'),
    });
    await expect(b.creation.createWorkbookWithWelcome('/w/New.vorn', 'New')).rejects.toBe('Disk full');
    expect(b.count('vorn_delete_failed_workbook')).toBe(1);
    expect(b.warn).toHaveBeenCalledWith('Failed to clean up after a failed workbook creation (/w/New.vorn):', 'already closed');
  });
});
