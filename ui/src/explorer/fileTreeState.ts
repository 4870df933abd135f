// The tree's data: loaded items and folders, expansion memory, rename/drag/filter state. A plain
// store so that the file operations can drive it without React; `useFileTreeState` subscribes.
import { afterPaint } from '../foundation';
import { compareNames, itemFolderPath } from '../libraries/paths';
import type { DocumentTitle, FolderEntry, LibraryItem } from '../libraries/types';
import type { ExplorerRepository } from './repository';
import {
  expandedFolderPaths,
  folderAncestors,
  lastSegment,
  newlyExpanded,
  parentFolderOf,
  readExpandedState,
  writeExpandedState,
} from './tree';
import type { ExpandedState, KeyValueStore } from './tree';

export interface FileTreeHandle {
  collapseAll(): void;
  expandAll(): void;
  getExpandedState(): ExpandedState;
}

export interface FileTreeData {
  items: LibraryItem[];
  documentTitles: DocumentTitle[];
  titleById: Map<string, string>;
  folderInfos: FolderEntry[];
  loadedFolders: Set<string>;
  treeExpandedState: ExpandedState;
  treeFullyExpanded: boolean;
  renamingId: string | null;
  renamingFolderPath: string | null;
  draggingItemId: string | null;
  draggingFolderPath: string | null;
  dragOverFolder: string | null;
  expandFolderPath: string | null;
  expandFolderRequestId: number;
  filterText: string;
  filterVisible: boolean;
  // Why the library could not be listed, in words for the user; null when it was.
  loadError: string | null;
}

export interface TreeLog {
  debug(message: string, error: unknown): void;
  error(message: string, error: unknown): void;
}

const consoleLog: TreeLog = {
  debug: (m, e) => console.debug(m, e),
  error: (m, e) => console.error(m, e),
};

// The titles of the library's documents, as the repository's `listDocumentTitles` gives them.
export function documentTitlesOf(items: readonly LibraryItem[]): DocumentTitle[] {
  return items
    .map((item) => ({ id: item.id, title: item.name, kind: item.kind, folderPath: itemFolderPath(item.id) }))
    .sort((a, b) => compareNames(a.title, b.title));
}

// New items keep the document already loaded for them while their file is unchanged.
export function keepLoadedDocuments(previous: readonly LibraryItem[], next: LibraryItem[]): LibraryItem[] {
  if (!next.some((item) => item.document === undefined)) return next;
  const loaded = new Map<string, LibraryItem>();
  for (const item of previous) if (item.document !== undefined) loaded.set(item.id, item);
  if (loaded.size === 0) return next;
  return next.map((item) => {
    if (item.document !== undefined) return item;
    const before = loaded.get(item.id);
    return before && before.updatedAt === item.updatedAt ? { ...item, document: before.document } : item;
  });
}

// Remote libraries name sub-folders "…sp-<id>"; their shown name is that folder item's name.
export function subfolderName(path: string, listed: readonly LibraryItem[]): string {
  const at = path.lastIndexOf('sp-');
  if (at < 0) return lastSegment(path);
  const id = path.slice(at + 3);
  return listed.find((i) => i.id === id)?.name ?? id;
}

export class FileTreeState {
  private data: FileTreeData;
  private listeners = new Set<() => void>();
  private listsReading = new Set<string>();
  fileTreeRef: FileTreeHandle | null = null;

  constructor(
    private repository: ExplorerRepository | null,
    private readonly store: KeyValueStore | null = typeof localStorage !== 'undefined' ? localStorage : null,
    private readonly log: TreeLog = consoleLog,
  ) {
    this.data = {
      items: [],
      documentTitles: [],
      titleById: new Map(),
      folderInfos: [],
      loadedFolders: new Set(['']),
      treeExpandedState: readExpandedState(store),
      treeFullyExpanded: true,
      renamingId: null,
      renamingFolderPath: null,
      draggingItemId: null,
      draggingFolderPath: null,
      dragOverFolder: null,
      expandFolderPath: null,
      expandFolderRequestId: 0,
      filterText: '',
      filterVisible: false,
      loadError: null,
    };
  }

  get state(): FileTreeData {
    return this.data;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): FileTreeData => this.data;

  private patch(fields: Partial<FileTreeData>): void {
    const next = { ...this.data, ...fields };
    if (fields.documentTitles) next.titleById = new Map(fields.documentTitles.map((t) => [t.id, t.title]));
    this.data = next;
    for (const l of this.listeners) l();
  }

  setRepository(repository: ExplorerRepository | null): void {
    this.repository = repository;
  }

  // ---- setters ----
  setItems = (items: LibraryItem[]) => this.patch({ items: keepLoadedDocuments(this.data.items, items) });
  // Shown in place of the tree after a failed load (the caller words it).
  setLoadError = (loadError: string | null) => this.patch({ loadError });
  setDocumentTitles = (update: DocumentTitle[] | ((prev: DocumentTitle[]) => DocumentTitle[])) =>
    this.patch({ documentTitles: typeof update === 'function' ? update(this.data.documentTitles) : update });
  setFolderInfos = (folderInfos: FolderEntry[]) => this.patch({ folderInfos });
  setRenamingId = (renamingId: string | null) => this.patch({ renamingId });
  setRenamingFolderPath = (renamingFolderPath: string | null) => this.patch({ renamingFolderPath });
  setDraggingItemId = (draggingItemId: string | null) => this.patch({ draggingItemId });
  setDraggingFolderPath = (draggingFolderPath: string | null) => this.patch({ draggingFolderPath });
  setDragOverFolder = (dragOverFolder: string | null) => this.patch({ dragOverFolder });
  setFilterText = (filterText: string) => this.patch({ filterText });
  setFilterVisible = (filterVisible: boolean) =>
    this.patch(filterVisible ? { filterVisible } : { filterVisible, filterText: '' });
  setTreeFullyExpanded = (treeFullyExpanded: boolean) => this.patch({ treeFullyExpanded });
  setExpandFolderPath = (path: string | null) =>
    this.patch({ expandFolderPath: path, expandFolderRequestId: this.data.expandFolderRequestId + 1 });

  startRename = (item: { id: string }) => this.patch({ renamingId: item.id });
  startFolderRename = (path: string) => this.patch({ renamingFolderPath: path });

  clearDrag = () => this.patch({ draggingItemId: null, draggingFolderPath: null, dragOverFolder: null });

  // ---- loading ----

  async refreshRepositoryMetadata(): Promise<void> {
    const repo = this.repository;
    if (!repo) return;
    if (repo.listsWholeTree) {
      await this.loadWholeTree(repo);
      return;
    }
    const [documentTitles, folderInfos] = await Promise.all([repo.listDocumentTitles(), repo.listFolders()]);
    this.patch({ documentTitles, folderInfos });
  }

  // Every item (without documents) and every folder in one listing each; the titles come from the
  // same items, and no folder needs listing of its own.
  private async loadWholeTree(repo: ExplorerRepository): Promise<void> {
    const [listed, folderInfos] = await Promise.all([repo.listItems(), repo.listFolders()]);
    if (this.repository !== repo) return;
    const items = keepLoadedDocuments(this.data.items, listed);
    const loadedFolders = new Set(['', ...folderInfos.map((f) => f.path)]);
    // The tree first (its labels are the names); the sorted titles a task later.
    this.patch({ items, folderInfos, loadedFolders });
    await new Promise<void>((resolve) => afterPaint(resolve));
    if (this.repository !== repo) return;
    this.patch({ documentTitles: documentTitlesOf(this.data.items) });
    // Lists created or changed since the last listing are read too.
    void this.loadListDocuments().catch((error) => this.log.error('Failed to read the lists:', error));
  }

  // The documents of every list, behind the tree: relation and lookup columns, forms and the task
  // index read other lists' rows. Notes stay unread until opened (or indexed for search).
  async loadListDocuments(): Promise<void> {
    const repo = this.repository;
    if (!repo?.listsWholeTree) return;
    const ids = this.data.items
      .filter((i) => i.kind === 'list' && i.document === undefined && !this.listsReading.has(i.id))
      .map((i) => i.id);
    if (ids.length === 0) return;
    for (const id of ids) this.listsReading.add(id);
    let loaded: Map<string, LibraryItem>;
    try {
      loaded = new Map((await repo.readItems(ids)).map((item) => [item.id, item]));
    } finally {
      for (const id of ids) this.listsReading.delete(id);
    }
    if (this.repository !== repo) return;
    this.patch({
      items: this.data.items.map((item) => {
        const read = item.document === undefined ? loaded.get(item.id) : undefined;
        return read && read.updatedAt === item.updatedAt ? read : item;
      }),
    });
  }

  private mergeListing(path: string, listing: { items: LibraryItem[]; subfolders: string[] }): void {
    const known = new Set(this.data.items.map((i) => i.id));
    const items = [...this.data.items, ...listing.items.filter((i) => !known.has(i.id))];
    const knownFolders = new Set(this.data.folderInfos.map((f) => f.path));
    const added = listing.subfolders
      .filter((p) => !knownFolders.has(p))
      .map((p) => ({ path: p, name: subfolderName(p, listing.items) }));
    const loadedFolders = new Set(this.data.loadedFolders).add(path);
    this.patch({ items, folderInfos: [...this.data.folderInfos, ...added], loadedFolders });
  }

  async loadFolderContents(path: string): Promise<void> {
    if (this.data.loadedFolders.has(path) || !this.repository) return;
    if (this.repository.listsWholeTree) {
      // Its items are known already (a folder made since the last listing is empty or refreshed).
      this.patch({ loadedFolders: new Set(this.data.loadedFolders).add(path) });
      return;
    }
    try {
      const listing = await this.repository.listFolderContents(path);
      this.mergeListing(path, listing);
    } catch (error) {
      this.log.debug(`Skipping unavailable folder "${path}":`, error);
      this.patch({ loadedFolders: new Set(this.data.loadedFolders).add(path) });
    }
  }

  async requestExpandFolder(path: string): Promise<void> {
    this.setExpandFolderPath(path);
    for (const p of ['', ...folderAncestors(path)]) await this.loadFolderContents(p);
  }

  async refreshOpenFolders(): Promise<void> {
    const repo = this.repository;
    if (!repo) return;
    if (repo.listsWholeTree) {
      await this.loadWholeTree(repo);
      return;
    }
    const expanded = this.fileTreeRef?.getExpandedState() ?? this.data.treeExpandedState;
    const folders = [...new Set(['', ...expandedFolderPaths(expanded)])];
    await this.refreshRepositoryMetadata();
    const results = await Promise.all(
      folders.map(async (path) => {
        try {
          return { path, listing: await repo.listFolderContents(path) };
        } catch (error) {
          this.log.error(`Failed to refresh folder contents for "${path}":`, error);
          return null;
        }
      }),
    );
    const ok = results.filter((r): r is NonNullable<typeof r> => r !== null);
    const refreshed = new Set(ok.map((r) => r.path));
    const items = [
      ...this.data.items.filter((i) => !refreshed.has(parentFolderOf(i.id))),
      ...ok.flatMap((r) => r.listing.items),
    ];
    const folderInfos = [
      ...this.data.folderInfos.filter((f) => !refreshed.has(parentFolderOf(f.path))),
      ...ok.flatMap((r) => r.listing.subfolders.map((p) => ({ path: p, name: lastSegment(p) }))),
    ];
    const loadedFolders = new Set(this.data.loadedFolders);
    for (const f of folders) loadedFolders.add(f);
    this.patch({ items, folderInfos, loadedFolders });
  }

  handleTreeExpandedStateChange = (next: ExpandedState): void => {
    for (const path of newlyExpanded(this.data.treeExpandedState, next)) void this.loadFolderContents(path);
    this.patch({ treeExpandedState: next });
    writeExpandedState(next, this.store);
  };

  // Start-up load of a library: the root, the folder list, then the stored open folders one by one.
  async loadLibrary(): Promise<void> {
    const repo = this.repository;
    if (!repo) {
      this.patch({ items: [], documentTitles: [], folderInfos: [], loadedFolders: new Set(['']), loadError: null });
      return;
    }
    this.patch({ loadError: null });
    let root: { items: LibraryItem[] };
    let folderInfos: FolderEntry[];
    try {
      if (repo.listsWholeTree) {
        this.data = { ...this.data, items: [] };
        await this.loadWholeTree(repo);
        return;
      }
      [root, folderInfos] = await Promise.all([repo.listFolderContents(''), repo.listFolders()]);
    } catch (error) {
      // What an earlier library showed must not stand for this one.
      this.patch({ items: [], documentTitles: [], folderInfos: [], loadedFolders: new Set(['']) });
      throw error;
    }
    this.patch({ items: root.items, folderInfos, loadedFolders: new Set(['']) });
    await this.refreshRepositoryMetadata();
    for (const path of expandedFolderPaths(readExpandedState(this.store))) {
      if (path === '') continue;
      try {
        const listing = await repo.listFolderContents(path);
        const known = new Set(this.data.items.map((i) => i.id));
        const knownFolders = new Set(this.data.folderInfos.map((f) => f.path));
        this.patch({
          items: [...this.data.items, ...listing.items.filter((i) => !known.has(i.id))],
          folderInfos: [
            ...this.data.folderInfos,
            ...listing.subfolders.filter((p) => !knownFolders.has(p)).map((p) => ({ path: p, name: lastSegment(p) })),
          ],
          loadedFolders: new Set(this.data.loadedFolders).add(path),
        });
      } catch (error) {
        // A stored folder that no longer exists is skipped.
        this.log.debug(`Skipping unavailable folder "${path}":`, error);
      }
    }
  }
}
