// The exact commands, arguments and stored texts of each schema and views back end.
import { describe, expect, it } from 'vitest';
import { getDefaultListTemplate, normalizeSchema, type ListSchema } from '../model';
import { LibrarySchemaRepository, WorkbookTableSchemaRepository } from './schemaRepository';
import { fakeBackend, MemoryStorage } from './testSupport';
import { addColumnsToViews } from './viewsDocument';
import { LibraryViewsRepository, WorkbookViewsRepository } from './viewsRepository';

const schema: ListSchema = normalizeSchema({ ...getDefaultListTemplate(), title: 'Tasks' });
const views = addColumnsToViews(null, ['name'], []);

type Op = (backend: ReturnType<typeof fakeBackend>) => Promise<unknown>;
const library = (b: ReturnType<typeof fakeBackend>) =>
  new LibrarySchemaRepository({ invokeCommand: b.invoke, libraryPath: '/lib', isDesktop: true });
const libraryViews = (b: ReturnType<typeof fakeBackend>) =>
  new LibraryViewsRepository({ invokeCommand: b.invoke, libraryPath: '/lib', isDesktop: true });

describe('store commands', () => {
  it.each<[string, Op, Array<[string, Record<string, unknown>]>]>([
    ['library schema read', (b) => library(b).getForDocument('Tasks'), [['vorn_read_schema', { libraryPath: '/lib', documentName: 'Tasks' }]]],
    [
      'library schema write',
      (b) => library(b).saveForDocument('Tasks', schema),
      [['vorn_write_schema', { libraryPath: '/lib', documentName: 'Tasks', schema }]],
    ],
    [
      'library schema rename',
      (b) => library(b).renameDocumentSchema('Tasks', 'Jobs'),
      [['vorn_rename_schema', { libraryPath: '/lib', oldName: 'Tasks', newName: 'Jobs' }]],
    ],
    ['library schema delete', (b) => library(b).deleteForDocument('Tasks'), [['vorn_delete_schema', { libraryPath: '/lib', documentName: 'Tasks' }]]],
    ['library views read', (b) => libraryViews(b).getForDocument('Tasks'), [['vorn_read_views', { libraryPath: '/lib', documentName: 'Tasks' }]]],
    [
      'library views write',
      (b) => libraryViews(b).saveForDocument('Tasks', views),
      [['vorn_write_views', { libraryPath: '/lib', documentName: 'Tasks', views }]],
    ],
    [
      'library views rename',
      (b) => libraryViews(b).renameDocumentViews('Tasks', 'Jobs'),
      [['vorn_rename_views', { libraryPath: '/lib', oldName: 'Tasks', newName: 'Jobs' }]],
    ],
    ['library views delete', (b) => libraryViews(b).deleteForDocument('Tasks'), [['vorn_delete_views', { libraryPath: '/lib', documentName: 'Tasks' }]]],
    [
      'workbook schema read',
      (b) => new WorkbookTableSchemaRepository(b.invoke, '/s').getForDocument('doc-1'),
      [['vorn_read_workbook_schema', { contentDir: '/s', docId: 'doc-1' }]],
    ],
    [
      'workbook schema write',
      (b) => new WorkbookTableSchemaRepository(b.invoke, '/s').saveForDocument('doc-1', schema),
      [['vorn_write_workbook_schema', { contentDir: '/s', docId: 'doc-1', schema }]],
    ],
    [
      'workbook views read',
      (b) => new WorkbookViewsRepository(b.invoke, '/s').getForDocument('doc-1'),
      [['vorn_read_workbook_views', { contentDir: '/s', docId: 'doc-1' }]],
    ],
    [
      'workbook views write',
      (b) => new WorkbookViewsRepository(b.invoke, '/s').saveForDocument('doc-1', views),
      [['vorn_write_workbook_views', { contentDir: '/s', docId: 'doc-1', views }]],
    ],
    // A session's files go with the workbook, so renaming or deleting a list there sends nothing.
    ['workbook schema rename and delete', async (b) => {
      const repo = new WorkbookTableSchemaRepository(b.invoke, '/s');
      await repo.renameDocumentSchema('doc-1', 'doc-2');
      await repo.deleteForDocument('doc-1');
    }, []],
  ])('%s', async (_name, op, expected) => {
    const backend = fakeBackend();
    await op(backend);
    expect(backend.calls).toEqual(expected);
  });
});

describe('browser build local storage', () => {
  it('creates both indexes under their keys and keeps documents by sidecar path', async () => {
    const storage = new MemoryStorage();
    const backend = fakeBackend();
    const schemas = new LibrarySchemaRepository({ invokeCommand: backend.invoke, isDesktop: false, storage });
    const viewStore = new LibraryViewsRepository({ invokeCommand: backend.invoke, isDesktop: false, storage });
    expect(await schemas.getForDocument('Tasks')).toBeNull();
    expect(await viewStore.getForDocument('Tasks')).toBeNull();
    expect(Object.fromEntries(storage.data)).toEqual({
      'vorn.workspace.default..Vorn.Metadata.schemas.v1': '{"version":1,"files":{}}',
      'vorn.workspace.default..Vorn.Metadata.views.v1': '{"version":1,"files":{}}',
    });
    await schemas.saveForDocument('Tasks', schema);
    await viewStore.saveForDocument('Tasks', views);
    expect(JSON.parse(storage.getItem('vorn.workspace.default..Vorn.Metadata.schemas.v1')!)).toEqual({
      version: 1,
      files: { '.vorn/Tasks.schema.json': schema },
    });
    expect(JSON.parse(storage.getItem('vorn.workspace.default..Vorn.Metadata.views.v1')!)).toEqual({
      version: 1,
      files: { '.vorn/Tasks.views.json': views },
    });
    expect(backend.calls).toEqual([]);
  });
});
