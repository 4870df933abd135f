import { describe, expect, it, vi } from 'vitest';
import type { Bookmark } from '../foundation';
import { entriesFromExport, exportText, importSummary, sortedForPanel } from './bookmarks';
import { BookmarksStore, commandPersistence, exportBookmarks, importBookmarksFile } from './store';

function makeStore(initial: Bookmark[] = [], active: string | null = 'L1') {
  let stored = initial;
  let n = 0;
  const write = vi.fn(async (list: Bookmark[]) => void (stored = list));
  const store = new BookmarksStore({ read: async () => stored, write }, () => active, () => `id-${++n}`);
  return { store, write, stored: () => stored };
}

const bm = (targetPath: string, extra: Partial<Bookmark> = {}): Bookmark => ({
  id: targetPath,
  name: targetPath,
  targetPath,
  targetKind: null,
  libraryId: 'L1',
  ...extra,
});

describe('toggle', () => {
  it('twice leaves nothing; the same path in two libraries is two bookmarks', async () => {
    const { store } = makeStore();
    await store.toggleBookmark('a.md', 'a');
    await store.toggleBookmark('a.md', 'a', 'document', 'L2');
    expect(store.bookmarks.map((b) => [b.libraryId, b.id])).toEqual([
      ['L1', 'id-1'],
      ['L2', 'id-2'],
    ]);
    await store.toggleBookmark('a.md', 'a');
    expect(store.bookmarks.map((b) => b.libraryId)).toEqual(['L2']);
  });

  it('a bookmark without a library matches any library', async () => {
    const { store } = makeStore([bm('a.md', { libraryId: null })]);
    await store.load();
    await store.toggleBookmark('a.md', 'a', 'document', 'L9');
    expect(store.bookmarks).toEqual([]);
  });

  it('quick changes each start from the list the one before stored', async () => {
    const { store, stored } = makeStore();
    await Promise.all([
      store.toggleBookmark('a.md', 'a'),
      store.toggleBookmark('Sub', 'Sub', 'folder'),
      store.retargetBookmarks('a.md', 'b.md', 'document', 'b'),
    ]);
    expect(stored().map((b) => b.targetPath)).toEqual(['b.md', 'Sub']);
    expect(store.bookmarks).toEqual(stored());
  });

  it('a failed write does not stop the changes after it', async () => {
    const { store, write, stored } = makeStore();
    write.mockRejectedValueOnce(new Error('disk full'));
    const first = store.toggleBookmark('a.md', 'a');
    const second = store.toggleBookmark('c.md', 'c');
    await expect(first).rejects.toThrow('disk full');
    await second;
    expect(stored().map((b) => b.targetPath)).toEqual(['c.md']);
  });

  it('a failed write keeps the shown list', async () => {
    const { store, write } = makeStore();
    write.mockRejectedValueOnce(new Error('Vorn app directory not configured'));
    await expect(store.toggleBookmark('a.md', 'a')).rejects.toThrow();
    expect(store.bookmarks).toEqual([]);
  });
});

describe('retarget and remove', () => {
  it.each([
    ['document rename takes the new name', 'a.md', 'b.md', 'document' as const, 'b', [['b.md', 'b'], ['F/x.md', 'F/x.md'], ['F', 'F']]],
    ['document move keeps the name', 'a.md', 'D/a.md', 'document' as const, undefined, [['D/a.md', 'a.md'], ['F/x.md', 'F/x.md'], ['F', 'F']]],
    ['folder rename moves everything below', 'F', 'G', 'folder' as const, undefined, [['a.md', 'a.md'], ['G/x.md', 'F/x.md'], ['G', 'G']]],
  ])('%s', async (_label, from, to, kind, name, expected) => {
    const { store } = makeStore([bm('a.md'), bm('F/x.md'), bm('F', { targetKind: 'folder' }), bm('a.md', { libraryId: 'L2' })]);
    await store.load();
    await store.retargetBookmarks(from, to, kind, name);
    expect(store.bookmarks.slice(0, 3).map((b) => [b.targetPath, b.name])).toEqual(expected);
    expect(store.bookmarks[3].targetPath).toBe('a.md');
  });

  it('deleting a folder drops every bookmark below it', async () => {
    const { store } = makeStore([bm('F/x.md'), bm('F/G', { targetKind: 'folder' }), bm('F', { targetKind: 'folder' }), bm('FX/y.md')]);
    await store.load();
    await store.removeBookmarksFor('F', 'folder');
    expect(store.bookmarks.map((b) => b.targetPath)).toEqual(['FX/y.md']);
  });
});

describe('export and import', () => {
  it('exports version 1 and re-import reports duplicates', async () => {
    const { store } = makeStore([bm('a.md'), bm('F', { targetKind: 'folder' })]);
    await store.load();
    const text = exportText(store.bookmarks);
    expect(JSON.parse(text)).toEqual({ version: 1, bookmarks: store.bookmarks });
    expect(text).toContain('\n  "version": 1');
    const result = await store.importBookmarks(entriesFromExport(text));
    expect(result).toEqual({ added: 0, skipped: 2 });
    expect(importSummary(result)).toBe('Imported 0 bookmarks, skipped 2 duplicates.');
  });

  it('the same entry twice is added once; entries without a target are skipped; ids are new', async () => {
    const { store } = makeStore();
    const entry = { id: 'keep?', name: 'n', targetPath: 'n.md', targetKind: null, libraryId: 'L1' };
    const result = await store.importBookmarks([entry, { ...entry }, { name: 'x' }]);
    expect(result).toEqual({ added: 1, skipped: 2 });
    expect(store.bookmarks[0].id).toBe('id-1');
    expect(importSummary({ added: 1, skipped: 1 })).toBe('Imported 1 bookmark, skipped 1 duplicate.');
  });

  it.each([['{"bookmarks":5}'], ['{}'], ['[]']])('a file without a bookmarks array (%s) adds nothing', (text) => {
    expect(entriesFromExport(text)).toEqual([]);
  });

  it('import and export through the dialogs and text-file commands', async () => {
    const { store } = makeStore([bm('a.md')]);
    await store.load();
    const alert = vi.fn();
    const files: Record<string, string> = {};
    const invoke = async <T,>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
      if (cmd === 'vorn_write_text_file') files[args.path as string] = args.contents as string;
      if (cmd === 'vorn_read_text_file') {
        if (!(args.path as string in files)) throw new Error('not found');
        return files[args.path as string] as T;
      }
      return null as T;
    };
    const dialogs = { save: async () => '/tmp/b.json', open: async () => '/tmp/b.json' };
    await exportBookmarks(store.bookmarks, dialogs, invoke, alert);
    await importBookmarksFile(store.importBookmarks, dialogs, invoke, alert);
    expect(alert).toHaveBeenLastCalledWith('Imported 0 bookmarks, skipped 1 duplicate.');
    await importBookmarksFile(store.importBookmarks, { ...dialogs, open: async () => '/nope' }, invoke, alert);
    expect(alert).toHaveBeenLastCalledWith('Failed to import bookmarks: not found');
  });

  it('without an application directory the write fails with the fixed text', async () => {
    const p = commandPersistence(async () => null as never, async () => null);
    expect(await p.read()).toEqual([]);
    await expect(p.write([])).rejects.toThrow('Vorn app directory not configured');
  });
});

describe('panel order', () => {
  it('shown titles compare ignoring case with numbers as numbers', () => {
    const list = [bm('n10', { name: 'Note 10' }), bm('n2', { name: 'note 2' }), bm('t', { name: 'old' })];
    const titles = new Map([['t', 'Alpha']]);
    expect(sortedForPanel(list, titles).map((b) => b.targetPath)).toEqual(['t', 'n2', 'n10']);
  });
});

describe('opening a bookmark', () => {
  it.each([
    [{ libraryId: 'L2', targetKind: null }, ['switch L2']],
    [{ libraryId: null, targetKind: 'folder' }, ['files', 'reveal F']],
    [{ libraryId: 'L1', targetKind: null }, ['files', 'open F preview']],
  ])('%j', async (fields, steps) => {
    const { openBookmarkTarget } = await import('./store');
    const log: string[] = [];
    openBookmarkTarget(bm('F', fields), {
      activeLibraryId: 'L1',
      switchLibrary: (id) => log.push(`switch ${id}`),
      setLeftMode: (m) => log.push(m),
      requestExpandFolder: (p) => log.push(`reveal ${p}`),
      navigateToItem: (id, o) => log.push(`open ${id}${o.preview ? ' preview' : ''}`),
    });
    expect(log).toEqual(steps);
  });
});
