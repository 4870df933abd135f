import { describe, expect, it, vi } from 'vitest';
import { act, render, renderHook, waitFor } from '@testing-library/react';
import { useState, useSyncExternalStore } from 'react';
import { trackPendingChange } from '../foundation';
import type { DocumentPayload, LibraryItem, LibraryRepository } from '../libraries';
import type { TableRepository } from '../lists/schema';
import type { SearchIndex } from '../search';
import type { TabsData } from '../tabs';
import { useSaving, type SavingDeps } from './useSaving';

const doc: DocumentPayload = { markdown: 'x', rows: [] } as unknown as DocumentPayload;

function setup(kind: LibraryItem['kind'], inWorkbook: boolean) {
  const item = { id: 't1', kind, name: 'Doc' } as unknown as LibraryItem;
  const latest = { current: { openTabIds: ['t1'], activeTabId: 't1', tabDrafts: { t1: doc }, tabDirty: { t1: true } } as unknown as TabsData };
  const onWorkbookDocumentSaved = vi.fn();
  const onListSaved = vi.fn(async () => {});
  const saveDocument = vi.fn(async () => {});
  let items: LibraryItem[] = [item, { id: 'other', kind: 'note', name: 'Other', updatedAt: '1' }];
  const setItems: SavingDeps['setItems'] = (next) => (items = typeof next === 'function' ? next(items) : next);
  const deps: SavingDeps = {
    activeTabId: 't1',
    latest,
    update: (change) => (latest.current = change(latest.current)),
    resolveItem: () => item,
    repository: {
      isRemoteBacked: false,
      isLibraryBacked: false,
      updateDocument: vi.fn(async (id: string, document: DocumentPayload) => ({ id, document, updatedAt: '7' })),
    } as unknown as LibraryRepository,
    tableRepository: { validateRows: async () => ({ valid: true, errors: [] }) } as unknown as TableRepository,
    setItems,
    searchIndex: { replaceDocument: () => {} } as unknown as SearchIndex,
    workbooks: {
      isWorkbookTab: () => inWorkbook,
      saveDocument,
      saveForm: vi.fn(async () => {}),
      validateRows: async () => ({ valid: true, errors: [] }),
    },
    onListSaved,
    onWorkbookDocumentSaved,
  };
  const { result } = renderHook(() => useSaving(deps));
  return { result, onWorkbookDocumentSaved, onListSaved, saveDocument, items: () => items, deps };
}

describe('saving starts a workbook document synchronisation', () => {
  it.each([
    { kind: 'list', inWorkbook: true, syncs: true },
    { kind: 'note', inWorkbook: true, syncs: true },
    { kind: 'form', inWorkbook: true, syncs: false },
    { kind: 'list', inWorkbook: false, syncs: false },
  ] as const)('$kind in a workbook: $inWorkbook -> $syncs', async ({ kind, inWorkbook, syncs }) => {
    const { result, onWorkbookDocumentSaved } = setup(kind, inWorkbook);
    await expect(result.current.saveDocumentForTab('t1')).resolves.toBe(true);
    if (syncs) expect(onWorkbookDocumentSaved).toHaveBeenCalledWith('t1');
    else expect(onWorkbookDocumentSaved).not.toHaveBeenCalled();
  });

  it('starts only after the workbook document is written', async () => {
    const { result, onWorkbookDocumentSaved, saveDocument } = setup('list', true);
    saveDocument.mockImplementationOnce(async () => {
      expect(onWorkbookDocumentSaved).not.toHaveBeenCalled();
    });
    await result.current.saveDocumentForTab('t1');
    expect(onWorkbookDocumentSaved).toHaveBeenCalledTimes(1);
  });

  it('does not start when the write fails', async () => {
    const { result, onWorkbookDocumentSaved, saveDocument } = setup('list', true);
    saveDocument.mockRejectedValueOnce(new Error('disk full'));
    await expect(result.current.saveDocumentForTab('t1')).rejects.toThrow('disk full');
    expect(onWorkbookDocumentSaved).not.toHaveBeenCalled();
  });
});

describe('saving a library document', () => {
  it('updates only the saved item, with the time the write answered', async () => {
    const { result, items, deps } = setup('note', false);
    await expect(result.current.saveDocumentForTab('t1')).resolves.toBe(true);
    expect(deps.repository.updateDocument).toHaveBeenCalledWith('t1', doc);
    expect(items()).toEqual([
      { id: 't1', kind: 'note', name: 'Doc', document: doc, updatedAt: '7' },
      { id: 'other', kind: 'note', name: 'Other', updatedAt: '1' },
    ]);
  });
});

describe('a saved library list as the workspace renders it', () => {
  // The items live in a store of their own (as the file tree's), the tabs in React state.
  function mount(onListSaved: SavingDeps['onListSaved']) {
    const base = setup('list', false).deps;
    let items = [{ id: 't1', kind: 'list', name: 'Doc', updatedAt: '1' } as unknown as LibraryItem];
    const listeners = new Set<() => void>();
    const store = {
      subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)),
      get: () => items,
      set: (next: LibraryItem[]) => ((items = next), listeners.forEach((l) => l())),
    };
    const seen: string[] = [];
    let hook!: ReturnType<typeof useSaving>;
    function Workspace() {
      const shown = useSyncExternalStore(store.subscribe, store.get);
      const [tabs, setTabs] = useState(base.latest.current!);
      hook = useSaving({
        ...base,
        latest: base.latest,
        update: (change) => {
          const next = change(base.latest.current!);
          (base.latest as { current: TabsData }).current = next;
          setTabs(next);
          return next;
        },
        setItems: (next) => store.set(typeof next === 'function' ? next(store.get()) : next),
        onListSaved,
      });
      seen.push(`${shown[0]!.updatedAt} ${tabs.tabDirty.t1 ? 'unsaved' : 'saved'}`);
      return null;
    }
    render(<Workspace />);
    return { save: () => hook.saveDocumentForTab('t1'), seen, items: () => items };
  }

  it('shows the written item and the cleared mark in the same render, never one without the other', async () => {
    const { save, seen } = mount(async () => {});
    await act(async () => {
      await expect(save()).resolves.toBe(true);
    });
    expect(seen[0]).toBe('1 unsaved');
    expect(seen.at(-1)).toBe('7 saved');
    expect(seen).not.toContain('7 unsaved');
    expect(seen).not.toContain('1 saved');
  });

  it('still shows what the file holds when what follows the write fails, and stays unsaved', async () => {
    const { save, seen, items } = mount(async () => {
      throw new Error('task index not written');
    });
    await act(async () => {
      await expect(save()).rejects.toThrow('task index not written');
    });
    expect(items()[0]).toMatchObject({ updatedAt: '7', document: doc });
    expect(seen.at(-1)).toBe('7 unsaved');
  });
});

describe('a save started while a column change runs', () => {
  // The change has written the schema; its rows are converted when it ends.
  const converted = { rows: [{ id: 'r1', stage: 'High Priority!' }] } as unknown as DocumentPayload;
  const changeRunning = (latest: { current: TabsData }) => {
    let end!: () => void;
    const change = trackPendingChange(
      new Promise<void>((resolve) => (end = resolve)).then(() => {
        latest.current = { ...latest.current, tabDrafts: { t1: converted } };
      }),
    );
    return { end, change };
  };

  it.each([
    { how: 'Ctrl+S', save: (r: ReturnType<typeof setup>['result']) => void r.current.saveActiveWithAlert() },
    { how: 'a save of the tab', save: (r: ReturnType<typeof setup>['result']) => void r.current.saveDocumentForTab('t1') },
  ])('$how waits for it and writes the converted rows', async ({ save }) => {
    const { result, deps } = setup('list', false);
    const { end, change } = changeRunning(deps.latest as { current: TabsData });
    save(result);
    await new Promise((r) => setTimeout(r, 10));
    expect(deps.repository.updateDocument).not.toHaveBeenCalled();
    end();
    await change;
    await waitFor(() => expect(deps.repository.updateDocument).toHaveBeenCalledWith('t1', converted));
  });
});
