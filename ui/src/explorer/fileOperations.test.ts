import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { LibraryItem } from '../libraries/types';
import { BookmarksStore } from '../bookmarks/store';
import type { Bookmark } from '../foundation';
import { LibrarySchemaRepository, LibraryViewsRepository, TableRepository } from '../lists/schema';
import { FileOperationsController, remapKeys, remapList } from './fileOperations';
import type { ListSidecarsPort, MenuName, TabsPort } from './fileOperations';
import { FileTreeState } from './fileTreeState';
import type { ExplorerRepository } from './repository';
import { parentFolderOf } from './tree';

const item = (id: string, kind = 'note'): LibraryItem => ({
  id,
  name: id.split('/').pop()!.replace(/\.(md|json|vorn)$/, ''),
  kind,
  updatedAt: '',
  document: { rows: [] },
});

// A library in memory, renaming and moving the way the back end does.
class FakeRepo implements ExplorerRepository {
  isRemoteBacked = false;
  calls: unknown[][] = [];
  folders: string[] = [];
  constructor(public items: LibraryItem[]) {}
  private ext = (id: string) => (id.match(/\.[a-z]+$/)?.[0] ?? '');
  async list() {
    return this.items.map((i) => ({ ...i }));
  }
  async listItems() {
    return this.list();
  }
  async readItems(ids: readonly string[]) {
    return (await this.list()).filter((i) => ids.includes(i.id));
  }
  async listDocumentTitles() {
    return this.items.map((i) => ({ id: i.id, title: i.name, kind: i.kind, folderPath: parentFolderOf(i.id) }));
  }
  async listFolders() {
    return this.folders.map((path) => ({ path, name: path.split('/').pop()! }));
  }
  async listFolderContents(folder: string) {
    return {
      items: this.items.filter((i) => parentFolderOf(i.id) === folder),
      subfolders: this.folders.filter((f) => parentFolderOf(f) === folder),
    };
  }
  async countFolderChildren() {
    return { files: 0, folders: 0 };
  }
  async createFolder(name: string, parent = '') {
    const path = parent ? `${parent}/${name}` : name;
    this.folders.push(path);
    return path;
  }
  async renameFolder(path: string, name: string) {
    this.calls.push(['renameFolder', path, name]);
    const parent = parentFolderOf(path);
    const to = parent ? `${parent}/${name}` : name;
    this.rebase(path, to);
    return to;
  }
  async moveFolder(path: string, target: string) {
    this.calls.push(['moveFolder', path, target]);
    const to = target ? `${target}/${path.split('/').pop()}` : path.split('/').pop()!;
    this.rebase(path, to);
    return to;
  }
  private rebase(from: string, to: string) {
    const map = (p: string) => (p === from ? to : p.startsWith(from + '/') ? to + p.slice(from.length) : p);
    this.folders = this.folders.map(map);
    this.items = this.items.map((i) => ({ ...i, id: map(i.id) }));
  }
  async deleteFolder(path: string) {
    this.calls.push(['deleteFolder', path]);
    this.items = this.items.filter((i) => !i.id.startsWith(path + '/'));
  }
  async create(kind: string) {
    return this.createInFolder(kind, '');
  }
  async createInFolder(kind: string, folder: string) {
    let n = 1;
    const taken = new Set(this.items.map((i) => i.id));
    const idOf = (k: number) => `${folder ? folder + '/' : ''}New Note ${k}.md`;
    while (taken.has(idOf(n))) n++;
    const created = { ...item(idOf(n), kind) };
    this.items.push(created);
    return created;
  }
  async rename(id: string, name: string) {
    this.calls.push(['rename', id, name]);
    const folder = parentFolderOf(id);
    this.items = this.items.map((i) =>
      i.id === id ? { ...i, name, id: `${folder ? folder + '/' : ''}${name}${this.ext(id)}` } : i,
    );
    return this.list();
  }
  async moveDocument(id: string, target: string) {
    this.calls.push(['moveDocument', id, target]);
    const leaf = id.split('/').pop()!;
    this.items = this.items.map((i) => (i.id === id ? { ...i, id: target ? `${target}/${leaf}` : leaf } : i));
    return this.list();
  }
  async copyDocument(id: string, target: string) {
    const src = this.items.find((i) => i.id === id)!;
    const copy = { ...src, name: `${src.name} copy`, id: `${target ? target + '/' : ''}${src.name} copy${this.ext(id)}` };
    this.items.push(copy);
    return copy;
  }
  async delete(id: string) {
    this.items = this.items.filter((i) => i.id !== id);
    return this.list();
  }
  async updateDocument() {}
  async saveNoteContent() {}
}

class FakeTabs implements TabsPort {
  open: string[] = [];
  active: string | null = null;
  dirty: Record<string, boolean> = {};
  openTabIds = () => this.open;
  remapTabIds = (m: (id: string) => string) => {
    this.open = remapList(this.open, m);
    this.active = this.active && m(this.active);
    this.dirty = remapKeys(this.dirty, m);
  };
  closeTabs = (ids: readonly string[]) => {
    this.open = this.open.filter((t) => !ids.includes(t));
  };
  ensureTabOpen = (id: string) => {
    if (!this.open.includes(id)) this.open.push(id);
    this.active = id;
  };
  saveActiveDocument = vi.fn(async () => {});
}

function setup(items: LibraryItem[], folders: string[] = []) {
  const repo = new FakeRepo(items);
  repo.folders = folders;
  const tree = new FileTreeState(repo, null);
  const tabs = new FakeTabs();
  let stored: Bookmark[] = [];
  const bookmarks = new BookmarksStore(
    { read: async () => stored, write: async (l) => void (stored = l) },
    () => 'lib1',
    (() => {
      let n = 0;
      return () => `uuid-${++n}`;
    })(),
  );
  const commands: { cmd: string; args: Record<string, unknown> }[] = [];
  const invokeCommand = async <T,>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    commands.push({ cmd, args });
    return null as T;
  };
  const schemas = new LibrarySchemaRepository({ invokeCommand, libraryPath: '/lib', isDesktop: true });
  const table = new TableRepository(schemas);
  const views = new LibraryViewsRepository({ invokeCommand, libraryPath: '/lib', isDesktop: true });
  const lists: ListSidecarsPort = {
    renameTableSchema: (a, b) => table.renameTableSchema(a, b),
    renameDocumentViews: (a, b) => views.renameDocumentViews(a, b),
    renameRelationTargets: (names, a, b) => schemas.renameRelationTargets(names, a, b),
    deleteTableSchema: (n) => table.deleteTableSchema(n),
    deleteDocumentViews: (n) => views.deleteForDocument(n),
    removeRelationTargets: (names, n) => schemas.removeRelationTargets(names, n),
    isSchemaLoaded: () => false,
    ensureTable: async () => null,
  };
  const closed: MenuName[][] = [];
  const markStale = vi.fn();
  const alert = vi.fn();
  const clipboard: string[] = [];
  const ops = new FileOperationsController({
    repository: repo,
    libraryPath: '/lib',
    libraryId: 'lib1',
    tree,
    tabs,
    bookmarks: { onBookmarkTargetMoved: bookmarks.retargetBookmarks, onBookmarkTargetDeleted: bookmarks.removeBookmarksFor },
    markStale,
    lists,
    closeMenus: (m) => closed.push([...m]),
    setLeftMode: () => {},
    alert,
    invokeCommand,
    writeClipboard: async (t) => void clipboard.push(t),
  });
  return { repo, tree, tabs, bookmarks, ops, commands, closed, markStale, alert, clipboard, getStored: () => stored };
}

describe('create and rename a note', () => {
  it('new note opens in rename; Enter renames the file and the tab follows', async () => {
    const t = setup([item('New Note 1.md')], ['Ideas']);
    await t.tree.loadLibrary();
    await t.ops.handleCreate('Ideas');
    expect(t.tree.state.renamingId).toBe('Ideas/New Note 1.md');
    expect(t.tabs.active).toBe('Ideas/New Note 1.md');
    expect(t.markStale).toHaveBeenCalled();
    t.tabs.dirty = { 'Ideas/New Note 1.md': true };
    await t.ops.commitRename('  Plan  ');
    expect(t.repo.calls).toContainEqual(['rename', 'Ideas/New Note 1.md', 'Plan']);
    expect(t.tree.state.renamingId).toBeNull();
    expect(t.tabs.open).toEqual(['Ideas/Plan.md']);
    expect(t.tabs.active).toBe('Ideas/Plan.md');
    expect(t.tabs.dirty).toEqual({ 'Ideas/Plan.md': true });
    expect(t.tree.state.titleById.get('Ideas/Plan.md')).toBe('Plan');
  });

  it.each(['', '   '])('blank name %j ends the rename without a command', async (typed) => {
    const t = setup([item('a.md')]);
    await t.tree.loadLibrary();
    t.tree.startRename({ id: 'a.md' });
    await t.ops.commitRename(typed);
    expect(t.tree.state.renamingId).toBeNull();
    expect(t.repo.calls).toEqual([]);
  });

  it('a create failure shows the alert', async () => {
    const t = setup([]);
    t.repo.createInFolder = async () => {
      throw new Error('disk full');
    };
    await t.ops.handleCreate('X');
    expect(t.alert).toHaveBeenCalledWith('Failed to create note: disk full');
  });
});

describe('references on rename and move', () => {
  it('renaming a list moves its schema and views sidecars, bookmark and tab', async () => {
    const t = setup([item('Data/Tasks.json', 'list'), item('Data/Other.json', 'list')], ['Data']);
    await t.tree.loadLibrary();
    await t.tree.loadFolderContents('Data');
    await t.bookmarks.toggleBookmark('Data/Tasks.json', 'Tasks');
    t.tabs.open = ['Data/Tasks.json'];
    t.tabs.active = 'Data/Tasks.json';
    await t.ops.commitRename('Chores', 'Data/Tasks.json');
    const sidecar = t.commands.filter((c) => c.cmd.startsWith('vorn_rename_'));
    expect(sidecar).toEqual([
      { cmd: 'vorn_rename_schema', args: { libraryPath: '/lib', oldName: 'Tasks', newName: 'Chores' } },
      { cmd: 'vorn_rename_views', args: { libraryPath: '/lib', oldName: 'Tasks', newName: 'Chores' } },
    ]);
    expect(t.tabs.open).toEqual(['Data/Chores.json']);
    expect(t.getStored()).toMatchObject([{ targetPath: 'Data/Chores.json', name: 'Chores' }]);
  });

  it('renaming a folder remaps tabs and bookmarks below it', async () => {
    const t = setup([item('A/x.md'), item('A/B/y.md'), item('AB/z.md')], ['A', 'A/B', 'AB']);
    await t.tree.loadLibrary();
    await t.bookmarks.toggleBookmark('A', 'A', 'folder');
    await t.bookmarks.toggleBookmark('A/B/y.md', 'y');
    await t.bookmarks.toggleBookmark('AB/z.md', 'z');
    t.tabs.open = ['A/x.md', 'A/B/y.md', 'AB/z.md'];
    t.tree.startFolderRename('A');
    await t.ops.commitFolderRename('Alpha');
    expect(t.tabs.open).toEqual(['Alpha/x.md', 'Alpha/B/y.md', 'AB/z.md']);
    expect(t.getStored().map((b) => [b.targetPath, b.name])).toEqual([
      ['Alpha', 'Alpha'],
      ['Alpha/B/y.md', 'y'],
      ['AB/z.md', 'z'],
    ]);
    expect(t.tree.state.renamingFolderPath).toBeNull();
  });

  it('moving a folder remaps tabs and bookmarks', async () => {
    const t = setup([item('A/x.md')], ['A', 'D']);
    await t.tree.loadLibrary();
    await t.bookmarks.toggleBookmark('A/x.md', 'x');
    t.tabs.open = ['A/x.md'];
    await t.ops.handleMoveFolder('A', 'D');
    expect(t.tabs.open).toEqual(['D/A/x.md']);
    expect(t.getStored()[0].targetPath).toBe('D/A/x.md');
    expect(t.closed.at(-1)).toEqual(['move', 'folder']);
  });

  it('moving a document keeps the bookmark name and moves the tab', async () => {
    const t = setup([item('a.md')], ['D']);
    await t.tree.loadLibrary();
    await t.bookmarks.toggleBookmark('a.md', 'Custom');
    t.tabs.open = ['a.md'];
    await t.ops.handleMoveDocument('a.md', 'D');
    expect(t.tabs.open).toEqual(['D/a.md']);
    expect(t.getStored()[0]).toMatchObject({ targetPath: 'D/a.md', name: 'Custom' });
  });

  it('moving a document to its own folder sends nothing', async () => {
    const t = setup([item('D/a.md')], ['D']);
    await t.tree.loadLibrary();
    await t.tree.loadFolderContents('D');
    await t.ops.handleMoveDocument('D/a.md', 'D');
    await t.ops.handleMoveDocument('missing.md', 'D');
    expect(t.repo.calls).toEqual([]);
  });
});

describe('delete', () => {
  it('deleting a folder closes tabs below it and drops its bookmarks', async () => {
    const t = setup([item('A/x.md'), item('b.md')], ['A']);
    await t.tree.loadLibrary();
    await t.tree.loadFolderContents('A');
    await t.bookmarks.toggleBookmark('A/x.md', 'x');
    await t.bookmarks.toggleBookmark('b.md', 'b');
    t.tabs.open = ['A/x.md', 'b.md'];
    await t.ops.handleDeleteFolder('A');
    expect(t.tabs.open).toEqual(['b.md']);
    expect(t.getStored().map((b) => b.targetPath)).toEqual(['b.md']);
  });

  it('deleting a list removes its sidecars', async () => {
    const t = setup([item('L.json', 'list')]);
    await t.tree.loadLibrary();
    await t.ops.handleDelete('L.json');
    expect(t.commands.map((c) => c.cmd)).toEqual(
      expect.arrayContaining(['vorn_delete_schema', 'vorn_delete_views']),
    );
  });
});

describe('copy and external path', () => {
  it('copy opens the copy and closes the dialog', async () => {
    const t = setup([item('a.md')], ['D']);
    await t.tree.loadLibrary();
    await t.ops.handleCopyDocument('a.md', 'D');
    expect(t.tabs.active).toBe('D/a copy.md');
    expect(t.closed.at(-1)).toEqual(['copy', 'file']);
  });

  it('copy external path puts the HTTP address on the clipboard', async () => {
    const t = setup([item('P/Plan.md')]);
    await t.ops.copyExternalPath('P/Plan.md');
    expect(t.clipboard).toEqual(['http://127.0.0.1:39847/libraries/lib1/documents/P%2FPlan.md']);
  });
});

describe('tree state loading', () => {
  let store: { getItem(k: string): string | null; setItem(k: string, v: string): void };
  beforeEach(() => {
    const data: Record<string, string> = {};
    store = { getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
  });

  it('reopens stored folders after a reload, skipping a missing one', async () => {
    const repo = new FakeRepo([item('r.md'), item('A/x.md'), item('A/B/y.md')]);
    repo.folders = ['A', 'A/B'];
    const first = new FileTreeState(repo, store);
    first.handleTreeExpandedStateChange({ 'folder:A': true, 'folder:Gone': true });
    const debug = vi.fn();
    repo.listFolderContents = (async (f: string) => {
      if (f === 'Gone') throw new Error('missing');
      return FakeRepo.prototype.listFolderContents.call(repo, f);
    }) as typeof repo.listFolderContents;
    const reloaded = new FileTreeState(repo, store, { debug, error: vi.fn() });
    await reloaded.loadLibrary();
    expect(reloaded.state.treeExpandedState).toEqual({ 'folder:A': true, 'folder:Gone': true });
    expect(reloaded.state.items.map((i) => i.id).sort()).toEqual(['A/x.md', 'r.md']);
    expect(reloaded.state.loadedFolders.has('A')).toBe(true);
    expect(debug).toHaveBeenCalledWith('Skipping unavailable folder "Gone":', expect.any(Error));
  });
});

// A library on disk answers every item without documents at once: no folder is listed on its own.
class WholeTreeRepo extends FakeRepo {
  listsWholeTree = true;
  reads: string[][] = [];
  override async listItems() {
    this.calls.push(['listItems']);
    return this.items.map(({ document: _document, ...rest }) => rest);
  }
  override async readItems(ids: readonly string[]) {
    this.reads.push([...ids]);
    return this.items.filter((i) => ids.includes(i.id)).map((i) => ({ ...i }));
  }
  override async listFolderContents(folder: string) {
    this.calls.push(['listFolderContents', folder]);
    return super.listFolderContents(folder);
  }
}

describe('FileTreeState over a whole-tree listing', () => {
  const items = [item('a.md'), item('Projects/Plan.md'), item('Projects/Tasks.table.json', 'list')];

  it('shows every item and title from one listing, then reads the lists behind it', async () => {
    const repo = new WholeTreeRepo(items.map((i) => ({ ...i })));
    repo.folders = ['Projects'];
    const data: Record<string, string> = { 'vorn.ui.treeExpandedState': '{"folder:Projects":true}' };
    const tree = new FileTreeState(repo, { getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) });
    await tree.loadLibrary();
    expect(tree.state.items.map((i) => i.id)).toEqual(['a.md', 'Projects/Plan.md', 'Projects/Tasks.table.json']);
    expect(tree.state.documentTitles.map((t) => t.title)).toEqual(['a', 'Plan', 'Tasks.table']);
    await vi.waitFor(() => expect(tree.state.items[2].document).toBeDefined());
    expect(repo.reads).toEqual([['Projects/Tasks.table.json']]);
    expect(tree.state.items[0].document).toBeUndefined();
    await tree.loadFolderContents('Projects');
    await tree.refreshOpenFolders();
    expect(repo.calls.filter(([c]) => c === 'listFolderContents')).toEqual([]);
  });

  it('keeps a loaded document across listings while its file is unchanged', async () => {
    const repo = new WholeTreeRepo(items.map((i) => ({ ...i })));
    const tree = new FileTreeState(repo, null);
    await tree.loadLibrary();
    tree.setItems(tree.state.items.map((i) => (i.id === 'a.md' ? { ...i, document: { rows: [], markdown: 'mine' } } : i)));
    await tree.refreshOpenFolders();
    expect(tree.state.items.find((i) => i.id === 'a.md')?.document?.markdown).toBe('mine');
    repo.items[0] = { ...repo.items[0], updatedAt: 'later' };
    await tree.refreshOpenFolders();
    expect(tree.state.items.find((i) => i.id === 'a.md')?.document).toBeUndefined();
  });
});
