import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ListSchema } from '../lists/model';
import type { DocumentPayload, LibraryItem } from '../libraries';
import type { TabsData } from '../tabs';
import { fakeMetadataBackend } from '../tasks/testing';

// The metadata files in memory, and the folders that `vorn_list_directory` lists.
const backend = fakeMetadataBackend();
const folders = new Map<string, string[]>();
vi.mock('../foundation', async (original) => ({
  ...(await original<typeof import('../foundation')>()),
  invokeCommand: (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd === 'vorn_list_directory') {
      const names = folders.get(String(args.path));
      return Promise.resolve({ exists: names !== undefined, entries: (names ?? []).map((name) => ({ name, isDir: false })), truncated: false });
    }
    return backend.invoke(cmd, args);
  },
}));

const { useTaskGlue } = await import('./useTaskGlue');
type Wiring = Parameters<typeof useTaskGlue>[0];

// Each test has its own library: a write an earlier test left behind lands in that test's folder.
let LIB = '';
let BOOK = '';
let libraries = 0;
beforeEach(() => {
  libraries += 1;
  LIB = `/lib${libraries}`;
  BOOK = `${LIB}/Home.vorn`;
});
const schema: ListSchema = {
  properties: { id: { type: 'string' }, title: { type: 'string', title: 'Title' }, due: { type: 'date', title: 'Due', format: 'date-only' }, done: { type: 'boolean', title: 'Done' } },
  primaryField: 'title',
};
const file = (name: string) => backend.files.get(`${LIB}/.vorn/${name}`) as Record<string, unknown[]> | undefined;
const listIds = (name: string, key: string) => ((file(name)?.[key] ?? []) as { listId: string }[]).map((e) => e.listId);

function wiring(more: Partial<Wiring> = {}): Wiring {
  const tabs = { openTabIds: [], tabDirty: {}, activeTabId: null } as unknown as TabsData;
  return {
    desktop: true,
    libraryPath: LIB,
    remoteLibraryId: null,
    store: { read: () => null, write: () => {} },
    localText: { getItem: () => null, setItem: () => {} },
    mode: 'files',
    latest: { current: tabs },
    activeTabId: null,
    activeDraft: undefined,
    resolveItem: () => undefined,
    schemaFor: async () => schema,
    openListById: async () => {},
    activateTab: () => {},
    saveActiveDocument: async () => true,
    isEncryptedWorkbook: () => false,
    openWorkbookDocuments: () => null,
    alert: vi.fn(),
    ...more,
  };
}

function seed(lists: string[], workflows: string[]) {
  backend.files.set(`${LIB}/.vorn/tasklists.json`, { version: 1, lists: lists.map((listId, i) => ({ id: `id${i}`, listId, name: listId })) });
  backend.files.set(`${LIB}/.vorn/taskindex.json`, { version: 1, entries: lists.map((listId) => ({ listId, rowId: 'r1', title: 'T', due: '2026-01-01' })) });
  backend.files.set(`${LIB}/.vorn/workflowlists.json`, {
    version: 1,
    entries: workflows.map((listId) => ({ listId, name: listId, metadata: { kind: 'workflow' }, progress: {}, updatedAt: '' })),
  });
}

// The reminder check runs too and has no desktop shell here.
vi.spyOn(console, 'warn').mockImplementation(() => {});

afterEach(() => {
  cleanup();
  backend.files.clear();
  folders.clear();
});

describe('task glue', () => {
  it('writes nothing of an encrypted workbook after a save, and drops what was left of it', async () => {
    const tabId = `${BOOK}::d1`;
    seed([tabId], []);
    folders.set(LIB, ['Home.vorn']);
    const w = wiring({ isEncryptedWorkbook: (a) => a === BOOK });
    const glue = renderHook(() => useTaskGlue(w));
    await waitFor(() => expect(glue.result.current.tasksPanel.taskLists.length).toBe(1));
    const item = { id: tabId, name: 'Chores', kind: 'list' } as LibraryItem;
    const document: DocumentPayload = { rows: [{ id: 'h1', title: 'Gutters', due: '2026-01-02' }], metadata: { kind: 'workflow', start: '2026-01-01' } };
    await act(() => glue.result.current.afterListSaved(tabId, item, document));
    expect([listIds('tasklists.json', 'lists'), listIds('taskindex.json', 'entries'), listIds('workflowlists.json', 'entries')]).toEqual([[], [], []]);
    await act(() => glue.result.current.afterListSaved(tabId, item, document));
    expect(listIds('workflowlists.json', 'entries')).toEqual([]);
  });

  it('reads the rows of a list the listing gave without them, and indexes them when the panel is first shown', async () => {
    seed(['Bills.table.json'], []);
    backend.files.set(`${LIB}/.vorn/taskindex.json`, { version: 1, entries: [] });
    folders.set(LIB, ['Bills.table.json']);
    const named = { id: 'Bills.table.json', name: 'Bills', kind: 'list', updatedAt: '1' } as LibraryItem;
    const loadDocument = vi.fn(async (item: LibraryItem) => ({ ...item, document: { rows: [{ id: 'r1', title: 'Pay', due: '2026-01-02' }] } }) as LibraryItem);
    const w = wiring({ mode: 'tasks', resolveItem: (id) => (id === named.id ? named : undefined), loadDocument });
    const glue = renderHook(() => useTaskGlue(w));
    await waitFor(() => expect(glue.result.current.tasksPanel.taskIndexEntries.map((e) => e.rowId)).toEqual(['r1']));
    expect(loadDocument).toHaveBeenCalledTimes(1);
  });

  it('drops the lists deleted outside the program when the registry is read', async () => {
    seed(['Bills.table.json', 'Gone.table.json', `${BOOK}::d1`, `${BOOK}::d2`, '/elsewhere/Lost.vorn::d3'], ['Gone.table.json', 'Bills.table.json']);
    folders.set(LIB, ['Bills.table.json', 'Home.vorn']);
    folders.set('/elsewhere', []);
    const open = (address: string) => (address === BOOK ? [`${BOOK}::d1`] : null);
    const w = wiring({ openWorkbookDocuments: open });
    const glue = renderHook(() => useTaskGlue(w));
    await waitFor(() => expect(listIds('tasklists.json', 'lists')).toEqual(['Bills.table.json', `${BOOK}::d1`]));
    // Each registry file is written in its turn.
    await waitFor(() => expect(listIds('taskindex.json', 'entries')).toEqual(['Bills.table.json', `${BOOK}::d1`]));
    await waitFor(() => expect(listIds('workflowlists.json', 'entries')).toEqual(['Bills.table.json']));
    await waitFor(() => expect(glue.result.current.tasksPanel.taskLists.map((l) => l.listId)).toEqual(['Bills.table.json', `${BOOK}::d1`]));
  });

  it('says "This list no longer exists" for a list found gone when it is opened, and drops it', async () => {
    seed(['Bills.table.json'], []);
    folders.set(LIB, ['Bills.table.json']);
    const { ListGoneError } = await import('../tasks/listPresence');
    const alert = vi.fn();
    const w = wiring({ alert, openListById: async () => Promise.reject(new ListGoneError()) });
    const glue = renderHook(() => useTaskGlue(w));
    await waitFor(() => expect(glue.result.current.tasksPanel.taskLists.length).toBe(1));
    act(() => glue.result.current.tasksPanel.onToggleDone('Bills.table.json', 'r1'));
    await waitFor(() => expect(alert).toHaveBeenCalledWith('This list no longer exists'));
    await waitFor(() => expect(listIds('tasklists.json', 'lists')).toEqual([]));
  });
});
