// The page's single access to one library's items and folders: on disk through the back end, in a
// remote library through the remote commands, or in the page's local storage without the shell.
import { invokeCommand as defaultInvoke, errorText, isDesktopShell, randomId, requireAppDir, writesSent } from '../foundation';
import type { RemoteLibraryInfo } from '../foundation';
import { documentKinds, kindOf } from './documentKinds';
import { itemFolderPath, lastPathSegment, nextFreeName, normalizeFolderPath, safeFolderName, sortItems, sortPaths, compareNames } from './paths';
import type { DocumentPayload, DocumentTitle, FolderEntry, JsonStore, LibraryItem, SavedDocument } from './types';
import type { EarlyListing } from './librariesStore';

export type InvokeFn = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export const REMOTE_LIST_CACHE_MS = 4000;
// Documents read from disk per command: a reply of a few megabytes for ordinary notes.
export const READ_ITEMS_BATCH = 250;
export const LIBRARY_KEY = 'vorn.library.v1';
export const FOLDERS_KEY = 'vorn.folders.v1';
export const LEGACY_DOCUMENT_KEY = 'vorn.document.v1';

export const LIBRARY_PATH_MISSING = 'Library path is not configured.';
export const REMOTE_MISSING = 'Remote library is not configured.';

export function remoteRefusal(action: string): string {
  return `${action} isn't supported for remote libraries yet.`;
}

export interface LibraryRepositoryOptions {
  adapter: JsonStore;
  libraryPath?: string | null;
  remote?: RemoteLibraryInfo | null;
  isTemplates?: boolean;
  // Overridable for tests; default to the page's own.
  desktop?: boolean;
  invoke?: InvokeFn;
  now?: () => number;
  // How many commands that may write a file the page has sent.
  writesSent?: () => number;
  // The summary listing of the library at this path already asked for, taken once.
  earlyListing?: (libraryPath: string) => EarlyListing | null;
}

// The back end's refusals of a remote note save over a colleague's newer version, and while that
// version still waits for review.
const REMOTE_NOTE_CHANGED_PREFIXES = [
  'This note was changed on SharePoint since it was opened here.',
  "A colleague's changes to this note on SharePoint wait for your review.",
];

export class RemoteNoteChangedError extends Error {
  constructor(
    readonly id: string,
    // Where the colleague's changes wait for review (against the user's text); null when it could
    // not be had.
    readonly reviewFolder: string | null,
    // The save was refused because changes already filed still wait, not for a new version.
    readonly stillWaiting = false,
  ) {
    super(
      reviewFolder === null
        ? 'A colleague changed this note on SharePoint since you opened it. Nothing was overwritten. Copy your changes, then open the note again to see their version.'
        : 'A colleague changed this note on SharePoint since you opened it. Nothing was overwritten: review their changes, then save to keep what you chose.',
    );
    this.name = 'RemoteNoteChangedError';
  }
}

export class LibraryRepository {
  readonly adapter: JsonStore;
  readonly libraryPath: string | null;
  readonly remote: RemoteLibraryInfo | null;
  readonly isTemplates: boolean;
  private readonly desktop: boolean;
  private readonly invoke: InvokeFn;
  private readonly now: () => number;
  private remoteListCache: { at: number; promise: Promise<LibraryItem[]> } | null = null;
  // Documents being read, by id: one asked for again meanwhile (the search index and the tab just
  // opened want the same big list at once) waits for that answer instead of reading the file
  // twice, unless a command that may write was sent since that read began.
  private reading = new Map<string, { writes: number; item: Promise<LibraryItem | undefined> }>();
  private readonly writesSent: () => number;
  private readonly earlyListing: LibraryRepositoryOptions['earlyListing'];

  constructor(options: LibraryRepositoryOptions) {
    this.adapter = options.adapter;
    this.libraryPath = options.libraryPath ?? null;
    this.remote = options.remote ?? null;
    this.isTemplates = options.isTemplates ?? false;
    this.desktop = options.desktop ?? isDesktopShell();
    this.invoke = options.invoke ?? (defaultInvoke as InvokeFn);
    this.now = options.now ?? Date.now;
    this.writesSent = options.writesSent ?? writesSent;
    this.earlyListing = options.earlyListing;
  }

  get isRemoteBacked(): boolean {
    return this.remote !== null && this.desktop;
  }

  get listsWholeTree(): boolean {
    return this.isLibraryBacked;
  }

  get isLibraryBacked(): boolean {
    return !this.isRemoteBacked && this.libraryPath !== null && this.libraryPath !== '' && this.desktop;
  }

  private requireLibraryPath(): string {
    if (!this.libraryPath) throw LIBRARY_PATH_MISSING;
    return this.libraryPath;
  }

  private requireRemote(): RemoteLibraryInfo {
    if (!this.remote) throw REMOTE_MISSING;
    return this.remote;
  }

  private async disk<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.invoke<T>(cmd, { libraryPath: this.requireLibraryPath(), ...args });
  }

  private async remoteCall<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
    const remote = this.requireRemote();
    const appDir = await requireAppDir();
    return this.invoke<T>(cmd, { appDir, remote, ...args });
  }

  private refuseRemote(action: string): void {
    if (this.isRemoteBacked) throw remoteRefusal(action);
  }

  invalidateRemoteListCache(): void {
    this.remoteListCache = null;
  }

  // ---- listing ----

  async list(): Promise<LibraryItem[]> {
    if (this.isRemoteBacked) return this.remoteRootListing();
    if (this.isLibraryBacked) return this.disk<LibraryItem[]>('vorn_list_items', { seedIfEmpty: !this.isTemplates });
    return this.readBrowserLibrary();
  }

  private remoteRootListing(): Promise<LibraryItem[]> {
    const cached = this.remoteListCache;
    if (cached && this.now() - cached.at < REMOTE_LIST_CACHE_MS) return cached.promise;
    const promise = this.remoteCall<LibraryItem[]>('vorn_remote_list_items', { path: '' });
    const entry = { at: this.now(), promise };
    this.remoteListCache = entry;
    promise.catch(() => {
      if (this.remoteListCache === entry) this.remoteListCache = null;
    });
    return promise;
  }

  // The items as the page holds them: on disk every item without its document (the same items,
  // names, kinds and times as `list`, read without opening a file); elsewhere `list`. The
  // workspace shows a library as it is: only adding a library seeds an empty one.
  async listItems(): Promise<LibraryItem[]> {
    if (!this.isLibraryBacked) return this.list();
    const listed = () => this.disk<LibraryItem[]>('vorn_list_item_summaries', { seedIfEmpty: false });
    // The listing asked for beside the folder's check, unless something may have written since.
    const early = this.earlyListing?.(this.requireLibraryPath()) ?? null;
    if (early && early.writes === this.writesSent()) return early.items.catch(listed);
    return listed();
  }

  // The items of these ids with their documents, in batches; ids no longer in the library are
  // left out.
  async readItems(ids: readonly string[]): Promise<LibraryItem[]> {
    if (!this.isLibraryBacked) {
      const wanted = new Set(ids);
      return (await this.list()).filter((item) => wanted.has(item.id));
    }
    const out: LibraryItem[] = [];
    for (let at = 0; at < ids.length; at += READ_ITEMS_BATCH) {
      const batch = ids.slice(at, at + READ_ITEMS_BATCH);
      const writes = this.writesSent();
      const current = (id: string) => this.reading.get(id)?.writes === writes;
      const joined = batch.filter(current).map((id) => this.reading.get(id)!.item);
      const fresh = batch.filter((id) => !current(id));
      if (fresh.length > 0) out.push(...(await this.readFresh(fresh)));
      for (const item of await Promise.all(joined)) if (item) out.push(item);
    }
    return out;
  }

  private readFresh(ids: readonly string[]): Promise<LibraryItem[]> {
    const call = this.disk<LibraryItem[]>('vorn_read_items', { ids });
    const byId = call.then((items) => new Map(items.map((item) => [item.id, item])));
    const writes = this.writesSent();
    for (const id of ids) {
      const entry = { writes, item: byId.then((items) => items.get(id)) };
      this.reading.set(id, entry);
      const done = () => {
        if (this.reading.get(id) === entry) this.reading.delete(id);
      };
      void entry.item.then(done, done);
    }
    return call;
  }

  async listDocumentTitles(): Promise<DocumentTitle[]> {
    const items = await this.listItems();
    return items
      .map((item) => ({ id: item.id, title: item.name, kind: item.kind, folderPath: itemFolderPath(item.id) }))
      .sort((a, b) => compareNames(a.title, b.title));
  }

  async listFolders(): Promise<FolderEntry[]> {
    if (this.isRemoteBacked) {
      const items = await this.list();
      return items.filter((i) => i.kind === 'folder').map((i) => ({ path: i.id, name: i.name }));
    }
    let paths: string[];
    if (this.isLibraryBacked) {
      const raw = await this.disk<string[]>('vorn_list_folders');
      paths = raw.map((p) => normalizeFolderPath(p)).filter((p) => p !== '');
    } else {
      paths = this.browserFolderPaths();
    }
    return sortPaths(paths).map((path) => ({ path, name: lastPathSegment(path) }));
  }

  async listFolderContents(folder: string): Promise<{ items: LibraryItem[]; subfolders: string[] }> {
    if (this.isRemoteBacked) {
      if (normalizeFolderPath(folder) === '') return { items: await this.list(), subfolders: [] };
      const items = await this.remoteCall<LibraryItem[]>('vorn_remote_list_items', { path: folder });
      return { items, subfolders: items.filter((i) => i.kind === 'folder').map((i) => i.id) };
    }
    if (this.isLibraryBacked) return this.disk('vorn_list_folder_contents', { folderPath: folder });
    const target = normalizeFolderPath(folder);
    const items = this.readBrowserLibrary().filter((item) => itemFolderPath(item.id) === target);
    const subfolders = this.browserFolderPaths().filter((path) => {
      const parent = path.split('/').slice(0, -1).join('/');
      return parent === target && path !== target;
    });
    return { items, subfolders };
  }

  async countFolderChildren(folder: string): Promise<{ files: number; folders: number }> {
    if (this.isRemoteBacked) {
      const root = normalizeFolderPath(folder) === '';
      return { files: root ? (await this.list()).length : 0, folders: 0 };
    }
    if (this.isLibraryBacked) return this.disk('vorn_count_folder_children', { folderPath: folder });
    const { items, subfolders } = await this.listFolderContents(folder);
    return { files: items.length, folders: subfolders.length };
  }

  // ---- folders ----

  async createFolder(name: string, parent = ''): Promise<string | null> {
    this.refuseRemote('Creating a folder');
    const base = safeFolderName(name);
    if (base === '') return null;
    const parentPath = normalizeFolderPath(parent);
    const known = new Set((await this.listFolders()).map((f) => f.path));
    const join = (leaf: string) => (parentPath ? `${parentPath}/${leaf}` : leaf);
    let candidate = join(base);
    for (let n = 2; known.has(candidate); n++) candidate = join(`${base} ${n}`);
    if (this.isLibraryBacked) {
      await this.disk('vorn_create_folder', { folderPath: candidate });
    } else {
      this.writeBrowserFolders([...this.browserIndexedFolders(), candidate]);
    }
    return candidate;
  }

  async renameFolder(path: string, newName: string): Promise<string | null> {
    this.refuseRemote('Renaming a folder');
    const oldPath = normalizeFolderPath(path);
    const name = safeFolderName(newName);
    if (oldPath === '' || name === '') return null;
    const parent = oldPath.split('/').slice(0, -1).join('/');
    const newPath = parent ? `${parent}/${name}` : name;
    if (newPath === oldPath) return oldPath;
    if (this.isLibraryBacked) {
      return this.disk<string>('vorn_rename_folder', { oldFolderPath: oldPath, newName: name });
    }
    this.rebaseBrowserFolder(oldPath, newPath);
    return newPath;
  }

  async moveFolder(path: string, targetParent: string): Promise<string | null> {
    this.refuseRemote('Moving a folder');
    const oldPath = normalizeFolderPath(path);
    const target = normalizeFolderPath(targetParent);
    if (oldPath === '') return null;
    const leaf = lastPathSegment(oldPath);
    const newPath = target ? `${target}/${leaf}` : leaf;
    if (newPath === oldPath) return oldPath;
    if (this.isLibraryBacked) {
      return this.disk<string>('vorn_move_folder', { folderPath: oldPath, targetParent: target });
    }
    this.rebaseBrowserFolder(oldPath, newPath);
    this.writeBrowserFolders([...this.browserIndexedFolders(), newPath]);
    return newPath;
  }

  async deleteFolder(path: string): Promise<void> {
    this.refuseRemote('Deleting a folder');
    const folder = normalizeFolderPath(path);
    if (folder === '') return;
    if (this.isLibraryBacked) {
      await this.disk('vorn_delete_folder', { folderPath: folder });
      return;
    }
    const inside = (p: string) => p === folder || p.startsWith(`${folder}/`);
    this.writeBrowserFolders(this.browserIndexedFolders().filter((p) => !inside(p)));
    this.writeBrowserLibrary(this.readBrowserLibrary().filter((item) => !inside(itemFolderPath(item.id))));
  }

  // ---- documents ----

  async create(kind: string): Promise<LibraryItem> {
    if (this.isRemoteBacked) return this.createRemote(kind, '');
    if (this.isLibraryBacked) return this.disk<LibraryItem>('vorn_create_item', { kind });
    const items = this.readBrowserLibrary();
    const spec = kindOf(kind);
    const name = `${spec.namePrefix} ${items.filter((i) => i.kind === kind).length + 1}`;
    const item = this.newBrowserItem(randomId(), name, kind);
    this.writeBrowserLibrary([...items, item]);
    return item;
  }

  async createInFolder(kind: string, folder: string): Promise<LibraryItem> {
    if (this.isRemoteBacked) return this.createRemote(kind, folder);
    const folderPath = normalizeFolderPath(folder);
    if (this.isLibraryBacked) return this.disk<LibraryItem>('vorn_create_item_in_folder', { kind, folderPath });
    const items = this.readBrowserLibrary();
    const spec = kindOf(kind);
    const name = `${spec.namePrefix} ${items.filter((i) => i.kind === kind).length + 1}`;
    const extension = kind === 'list' ? '.json' : '.md';
    const id = folderPath ? `Documents/${folderPath}/${name}${extension}` : `Documents/${name}${extension}`;
    const item = this.newBrowserItem(id, name, kind);
    this.writeBrowserLibrary([...items, item]);
    if (folderPath) this.writeBrowserFolders([...this.browserIndexedFolders(), folderPath]);
    return item;
  }

  private async createRemote(kind: string, folder: string): Promise<LibraryItem> {
    const rootItems = await this.list();
    try {
      if (kind === 'note') {
        return await this.remoteCall<LibraryItem>('vorn_remote_create_note', {
          folderPath: folder,
          name: nextFreeName('New Note', rootItems),
        });
      }
      if (kind === 'workbook') {
        return await this.remoteCall<LibraryItem>('vorn_remote_create_workbook', {
          folderPath: folder,
          name: nextFreeName('New Workbook', rootItems),
        });
      }
      throw `Creating a ${kind} isn't supported for remote libraries yet.`;
    } finally {
      this.invalidateRemoteListCache();
    }
  }

  async rename(id: string, newName: string): Promise<LibraryItem[]> {
    const name = newName.trim();
    if (name === '') return this.listItems();
    if (this.isRemoteBacked) {
      const renamed = await this.remoteCall<LibraryItem>('vorn_remote_rename_item', {
        path: id,
        newName: name,
        isNote: id.toLowerCase().endsWith('.md'),
      });
      this.invalidateRemoteListCache();
      const items = await this.list();
      return sortItems(items.some((i) => i.id === renamed.id) ? items : [...items, renamed]);
    }
    if (this.isLibraryBacked) {
      await this.disk('vorn_rename_item', { id, newName: name });
      return this.listItems();
    }
    return this.writeBrowserLibrary(
      this.readBrowserLibrary().map((item) => (item.id === id ? { ...item, name, updatedAt: this.stamp() } : item)),
    );
  }

  async moveDocument(id: string, targetFolder: string): Promise<LibraryItem[]> {
    this.refuseRemote('Moving a document');
    if (this.isLibraryBacked) {
      await this.disk('vorn_move_item', { id, targetFolder });
      return this.listItems();
    }
    const target = normalizeFolderPath(targetFolder);
    const fileName = lastPathSegment(id);
    const newId = target ? `Documents/${target}/${fileName}` : `Documents/${fileName}`;
    return this.writeBrowserLibrary(
      this.readBrowserLibrary().map((item) => (item.id === id ? { ...item, id: newId } : item)),
    );
  }

  async copyDocument(id: string, targetFolder: string): Promise<LibraryItem> {
    this.refuseRemote('Copying a document');
    const target = normalizeFolderPath(targetFolder);
    if (this.isLibraryBacked) return this.disk<LibraryItem>('vorn_copy_item', { id, targetFolder: target });
    const items = this.readBrowserLibrary();
    const source = items.find((item) => item.id === id);
    if (!source) throw `Document not found: ${id}`;
    const names = new Set(items.map((item) => item.name));
    let name = `${source.name} copy`;
    for (let n = 2; names.has(name); n++) name = `${source.name} copy ${n}`;
    const extension = source.kind === 'list' ? '.json' : '.md';
    const newId = target ? `Documents/${target}/${name}${extension}` : `Documents/${name}${extension}`;
    const copy: LibraryItem = { ...source, id: newId, name, updatedAt: this.stamp() };
    this.writeBrowserLibrary([...items, copy]);
    return copy;
  }

  async delete(id: string): Promise<LibraryItem[]> {
    if (this.isRemoteBacked) {
      await this.remoteCall('vorn_remote_delete_item', { path: id });
      this.invalidateRemoteListCache();
      return this.list();
    }
    if (this.isLibraryBacked) {
      await this.disk('vorn_delete_item', { id });
      return this.listItems();
    }
    const remaining = this.readBrowserLibrary().filter((item) => item.id !== id);
    if (remaining.length === 0) remaining.push(this.newBrowserItem(randomId(), 'New Note 1', 'note'));
    return this.writeBrowserLibrary(remaining);
  }

  // Writes one document; the reply is that document with the file's new time (the rest of the
  // library is not listed again).
  async updateDocument(id: string, document: DocumentPayload): Promise<SavedDocument> {
    this.refuseRemote('Updating a document');
    if (this.isLibraryBacked) {
      await this.disk('vorn_update_document', { id, document });
      const path = `${this.requireLibraryPath().replace(/[\\/]+$/, '')}/${id}`;
      const updatedAt = await this.invoke<string>('vorn_get_file_mtime', { path });
      return { id, document, updatedAt };
    }
    const updatedAt = this.stamp();
    const items = this.writeBrowserLibrary(
      this.readBrowserLibrary().map((item) =>
        item.id === id ? { ...item, document: kindOf(item.kind).normalizeContent(document), updatedAt } : item,
      ),
    );
    return { id, document: items.find((item) => item.id === id)?.document ?? document, updatedAt };
  }

  async saveNoteContent(id: string, document: DocumentPayload): Promise<void> {
    if (!this.isRemoteBacked) throw REMOTE_MISSING;
    try {
      await this.remoteCall('vorn_remote_save_note', { path: id, markdown: document.markdown ?? '' });
    } catch (error) {
      // A colleague changed the note on SharePoint: nothing was written, and their changes wait
      // for review.
      const text = errorText(error);
      if (!REMOTE_NOTE_CHANGED_PREFIXES.some((prefix) => text.startsWith(prefix))) throw error;
      const folder = await this.remoteCall<string | null>('vorn_remote_note_proposal', { path: id }).catch(() => null);
      throw new RemoteNoteChangedError(id, folder, text.startsWith(REMOTE_NOTE_CHANGED_PREFIXES[1]));
    } finally {
      this.invalidateRemoteListCache();
    }
  }

  async ensureContentLoaded(item: LibraryItem): Promise<LibraryItem> {
    if (this.isLibraryBacked) {
      if (item.document) return item;
      const [loaded] = await this.readItems([item.id]);
      if (!loaded) throw `Document not found: ${item.id}`;
      return loaded;
    }
    if (!this.isRemoteBacked || item.kind !== 'note' || (item.document?.markdown ?? '') !== '') return item;
    const markdown = await this.remoteCall<string>('vorn_remote_read_note', { path: item.id });
    return { ...item, document: { ...(item.document ?? { rows: [] }), markdown } };
  }

  // ---- browser storage ----

  private stamp(): string {
    return new Date(this.now()).toISOString();
  }

  private newBrowserItem(id: string, name: string, kind: string): LibraryItem {
    return { id, name, kind, document: kindOf(kind).defaultContent(name), updatedAt: this.stamp() };
  }

  private readBrowserLibrary(): LibraryItem[] {
    const stored = this.adapter.read(LIBRARY_KEY) as { items?: LibraryItem[] } | null | undefined;
    if (stored && Array.isArray(stored.items) && stored.items.length > 0) {
      return sortItems(stored.items.map((item) => normalizeItem(item)));
    }
    const legacy = this.adapter.read(LEGACY_DOCUMENT_KEY) as DocumentPayload | null | undefined;
    let items: LibraryItem[];
    if (legacy && typeof legacy === 'object') {
      items = [
        {
          id: randomId(),
          name: 'Imported Note',
          kind: 'note',
          document: { ...legacy, rows: Array.isArray(legacy.rows) ? legacy.rows : [] },
          updatedAt: this.stamp(),
        },
      ];
    } else {
      items = [this.newBrowserItem(randomId(), 'Welcome', 'note'), this.newBrowserItem(randomId(), 'My Tasks', 'list')];
    }
    return this.writeBrowserLibrary(items);
  }

  private writeBrowserLibrary(items: LibraryItem[]): LibraryItem[] {
    const sorted = sortItems(items.map((item) => normalizeItem(item)));
    this.adapter.write(LIBRARY_KEY, { version: 1, items: sorted });
    return sorted;
  }

  private browserIndexedFolders(): string[] {
    const stored = this.adapter.read(FOLDERS_KEY) as { folders?: string[] } | null | undefined;
    return stored && Array.isArray(stored.folders) ? stored.folders : [];
  }

  private writeBrowserFolders(folders: string[]): void {
    const clean = [...new Set(folders.map((f) => normalizeFolderPath(f)).filter((f) => f !== ''))];
    this.adapter.write(FOLDERS_KEY, { version: 1, folders: sortPaths(clean) });
  }

  private browserFolderPaths(): string[] {
    const all = new Set<string>();
    const addPrefixes = (path: string) => {
      const segments = normalizeFolderPath(path).split('/').filter((s) => s !== '');
      for (let i = 1; i <= segments.length; i++) all.add(segments.slice(0, i).join('/'));
    };
    for (const item of this.readBrowserLibrary()) addPrefixes(itemFolderPath(item.id));
    for (const folder of this.browserIndexedFolders()) addPrefixes(folder);
    return [...all];
  }

  private rebaseBrowserFolder(oldPath: string, newPath: string): void {
    const rebase = (path: string) =>
      path === oldPath ? newPath : path.startsWith(`${oldPath}/`) ? newPath + path.slice(oldPath.length) : path;
    this.writeBrowserFolders(this.browserIndexedFolders().map(rebase));
    this.writeBrowserLibrary(
      this.readBrowserLibrary().map((item) => {
        const folder = itemFolderPath(item.id);
        if (folder !== oldPath && !folder.startsWith(`${oldPath}/`)) return item;
        return { ...item, id: `Documents/${rebase(folder)}/${lastPathSegment(item.id)}` };
      }),
    );
  }
}

function normalizeItem(item: LibraryItem): LibraryItem {
  const document = item.document ?? { rows: [] };
  return { ...item, document: kindOf(item.kind).normalizeContent(document) };
}

export { documentKinds };
