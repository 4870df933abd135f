// Every change the explorer makes to the active library's files, and the references kept in step:
// tabs and drafts, bookmarks, the search index, list sidecars and relation columns, task registries.
import type { DocumentPayload, DocumentTitle, LibraryItem } from '../libraries/types';
import type { FileTreeState } from './fileTreeState';
import type { ExplorerRepository } from './repository';
import { externalPath, remapPathPrefix } from './references';
import { lastSegment, parentFolderOf } from './tree';

export type MenuName = 'new' | 'file' | 'folder' | 'pane' | 'move' | 'copy';
export type IdMapping = (id: string) => string;
export type InvokeFn = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

// Tabs as the application root holds them.
export interface TabsPort {
  openTabIds(): string[];
  // Applied to open tab ids, the active tab id and the keys of the draft, dirty and reading maps.
  remapTabIds(mapping: IdMapping): void;
  // Drops tabs, drafts, dirty/reading entries and loaded schemas of removed documents and picks
  // the next active tab (first remaining tab, else the first item of `items`).
  closeTabs(ids: readonly string[], items: readonly LibraryItem[]): void;
  ensureTabOpen(id: string, items: readonly LibraryItem[]): void;
  saveActiveDocument(): Promise<void>;
}

export interface BookmarkTargetsPort {
  onBookmarkTargetMoved(oldPath: string, newPath: string, kind: 'document' | 'folder', name?: string): Promise<unknown>;
  onBookmarkTargetDeleted(path: string, kind: 'document' | 'folder'): Promise<unknown>;
}

// List schemas, views and relation columns kept beside lists (the list engine's repositories).
export interface ListSidecarsPort {
  renameTableSchema(oldName: string, newName: string): Promise<void>;
  renameDocumentViews(oldName: string, newName: string): Promise<void>;
  renameRelationTargets(listNames: readonly string[], oldName: string, newName: string): Promise<void>;
  deleteTableSchema(name: string): Promise<void>;
  deleteDocumentViews(name: string): Promise<void>;
  removeRelationTargets(listNames: readonly string[], deletedName: string): Promise<void>;
  // Only lists whose schema is loaded get one for their copy.
  isSchemaLoaded(itemId: string): boolean;
  ensureTable(name: string, rows: unknown[]): Promise<unknown>;
}

// Seam for the task and workflow registries (they land with the tasks feature).
export interface TaskRegistriesPort {
  listRenamed(oldId: string, newId: string, newName: string): Promise<void>;
  listDeleted(id: string): Promise<void>;
  // Every entry whose list id starts with the prefix (a deleted workbook's documents).
  listsDeletedWithPrefix(prefix: string): Promise<void>;
  refresh(): Promise<void>;
}

// Seam for open workbook sessions (they land with the workbooks feature).
export interface WorkbookSessionsPort {
  renameWorkbookSession(itemId: string, name: string): Promise<void>;
  // Closes the session without saving; answers the workbook's full path or remote address.
  discardWorkbookSession(itemId: string): Promise<string | null>;
}

export interface FileOperationsDeps {
  repository: ExplorerRepository;
  libraryPath: string | null;
  libraryId: string | null;
  tree: FileTreeState;
  tabs: TabsPort;
  bookmarks: BookmarkTargetsPort;
  markStale(): void;
  lists?: ListSidecarsPort;
  tasks?: TaskRegistriesPort;
  workbooks?: WorkbookSessionsPort;
  closeMenus(menus: readonly MenuName[]): void;
  setLeftMode(mode: 'files'): void;
  alert(text: string): void;
  invokeCommand: InvokeFn;
  writeClipboard(text: string): Promise<void>;
  errorText?(error: unknown): string;
  log?(message: string, error: unknown): void;
}

const slashes = (p: string) => p.replace(/\\/g, '/');
const defaultErrorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class FileOperationsController {
  constructor(private readonly deps: FileOperationsDeps) {}

  private get tree() {
    return this.deps.tree;
  }

  private text(e: unknown): string {
    return (this.deps.errorText ?? defaultErrorText)(e);
  }

  private fail(operation: string, error: unknown): void {
    (this.deps.log ?? ((m, e) => console.error(m, e)))(`${operation} failed:`, error);
  }

  private replaceItems(items: LibraryItem[]): void {
    this.deps.markStale();
    this.tree.setItems(items);
  }

  private startMetadataRefresh(): void {
    void this.tree.refreshRepositoryMetadata().catch((e) => this.fail('Refreshing the library', e));
  }

  private listNames(items: readonly LibraryItem[]): string[] {
    return items.filter((i) => i.kind === 'list').map((i) => i.name);
  }

  // ---- create ----

  handleCreate = async (folderPath?: string): Promise<void> => {
    const { repository, tabs } = this.deps;
    await tabs.saveActiveDocument();
    let note: LibraryItem;
    try {
      note = folderPath ? await repository.createInFolder('note', folderPath) : await repository.create('note');
    } catch (error) {
      this.deps.alert(`Failed to create note: ${this.text(error)}`);
      return;
    }
    const items = await repository.listItems();
    this.replaceItems(items);
    await this.tree.refreshOpenFolders();
    if (!repository.isRemoteBacked) this.tree.startRename(note);
    tabs.ensureTabOpen(note.id, items);
    this.deps.setLeftMode('files');
    this.deps.closeMenus(['new', 'folder']);
  };

  handleCreateNoteFromTemplate = async (name: string, markdown: string, folderPath?: string): Promise<void> => {
    const { repository, tabs } = this.deps;
    await tabs.saveActiveDocument();
    let note: LibraryItem;
    try {
      note = folderPath ? await repository.createInFolder('note', folderPath) : await repository.create('note');
    } catch (error) {
      this.deps.alert(`Failed to create note: ${this.text(error)}`);
      return;
    }
    const document: DocumentPayload = { tags: [], rows: [], markdown };
    try {
      if (repository.isRemoteBacked) await repository.saveNoteContent(note.id, document);
      else await repository.updateDocument(note.id, document);
    } catch (error) {
      console.warn("Couldn't seed the note from its template:", error);
    }
    let items: LibraryItem[];
    let id = note.id;
    try {
      items = await repository.rename(note.id, name);
      const folder = parentFolderOf(note.id);
      id = items.find((i) => i.name === name && parentFolderOf(i.id) === folder)?.id ?? note.id;
    } catch {
      items = await repository.listItems();
      // The name is taken in that folder: the note keeps the name it was made with.
      this.deps.alert(`A note named "${name}" is already in this folder, so the note made from the template is "${note.name}".`);
    }
    this.replaceItems(items);
    await this.tree.refreshOpenFolders();
    tabs.ensureTabOpen(id, items);
    this.deps.setLeftMode('files');
    this.deps.closeMenus(['new', 'folder']);
  };

  handleCreateFolder = async (parent = ''): Promise<void> => {
    try {
      const path = await this.deps.repository.createFolder('New Folder', parent);
      if (!path) return;
      await this.tree.refreshRepositoryMetadata();
      this.tree.startFolderRename(path);
      this.deps.setLeftMode('files');
      this.deps.closeMenus(['pane', 'folder', 'new']);
      if (parent) this.tree.setExpandFolderPath(parent);
    } catch (error) {
      this.fail('Creating a folder', error);
    }
  };

  // ---- folders ----

  commitFolderRename = async (typed: string): Promise<void> => {
    const path = this.tree.state.renamingFolderPath;
    if (path === null) return;
    const name = typed.trim();
    if (name === '') {
      this.tree.setRenamingFolderPath(null);
      return;
    }
    try {
      const newPath = (await this.deps.repository.renameFolder(path, name)) ?? path;
      this.replaceItems(await this.deps.repository.listItems());
      await this.tree.refreshRepositoryMetadata();
      this.tree.setRenamingFolderPath(null);
      this.deps.closeMenus(['pane', 'folder']);
      if (newPath !== path) {
        this.deps.tabs.remapTabIds(remapPathPrefix(path, newPath));
        await this.deps.bookmarks.onBookmarkTargetMoved(path, newPath, 'folder');
      }
    } catch (error) {
      this.fail('Renaming a folder', error);
    }
  };

  handleDeleteFolder = async (path: string): Promise<void> => {
    const folder = slashes(path);
    const under = (id: string) => {
      const parent = parentFolderOf(id);
      return parent === folder || parent.startsWith(folder + '/');
    };
    const affected = new Set(this.tree.state.items.filter((i) => under(i.id)).map((i) => i.id));
    // Tabs of documents below the folder close too, even when their folder was never listed here.
    for (const id of this.deps.tabs.openTabIds()) if (under(id)) affected.add(id);
    await this.deps.repository.deleteFolder(path);
    await this.deps.bookmarks.onBookmarkTargetDeleted(path, 'folder');
    const items = await this.deps.repository.listItems();
    this.replaceItems(items);
    this.startMetadataRefresh();
    this.deps.tabs.closeTabs([...affected], items);
    this.deps.closeMenus(['folder']);
  };

  handleMoveFolder = async (path: string, targetParent: string): Promise<void> => {
    try {
      const newPath = await this.deps.repository.moveFolder(path, targetParent);
      this.replaceItems(await this.deps.repository.listItems());
      this.startMetadataRefresh();
      if (newPath) {
        this.deps.tabs.remapTabIds(remapPathPrefix(path, newPath));
        await this.deps.bookmarks.onBookmarkTargetMoved(path, newPath, 'folder');
      }
      this.deps.closeMenus(['move', 'folder']);
    } catch (error) {
      this.fail('Moving a folder', error);
    }
  };

  // ---- documents ----

  handleCopyDocument = async (id: string, targetFolder: string): Promise<void> => {
    try {
      const source = this.tree.state.items.find((i) => i.id === id);
      const copy = await this.deps.repository.copyDocument(id, targetFolder);
      if (!copy) return;
      const items = await this.deps.repository.listItems();
      this.replaceItems(items);
      this.startMetadataRefresh();
      const lists = this.deps.lists;
      if (source?.kind === 'list' && lists?.isSchemaLoaded(id)) {
        await lists.ensureTable(copy.name, (copy.document as { rows?: unknown[] })?.rows ?? []);
      }
      this.deps.tabs.ensureTabOpen(copy.id, items);
      this.deps.closeMenus(['copy', 'file']);
    } catch (error) {
      this.fail('Copying a document', error);
    }
  };

  // The user has confirmed. Failures reach the caller, which shows the delete failure alert.
  handleDelete = async (id: string): Promise<void> => {
    const { repository, tabs, lists, tasks, workbooks } = this.deps;
    const item = this.tree.state.items.find((i) => i.id === id);
    await tabs.saveActiveDocument();
    const items = await repository.delete(id);
    await this.deps.bookmarks.onBookmarkTargetDeleted(id, 'document');
    this.replaceItems(items);
    this.startMetadataRefresh();
    const removed = [id];
    if (item?.kind === 'list') {
      if (lists) {
        await lists.deleteTableSchema(item.name);
        await lists.deleteDocumentViews(item.name);
        await lists.removeRelationTargets(this.listNames(items), item.name);
      }
      if (tasks) {
        await tasks.listDeleted(id);
        await tasks.refresh();
      }
    }
    if (item?.kind === 'workbook' && this.deps.libraryPath && workbooks) {
      const address = await workbooks.discardWorkbookSession(id);
      if (tasks) {
        await tasks.listsDeletedWithPrefix(`${slashes(this.deps.libraryPath)}/${slashes(id)}::`);
        await tasks.refresh();
      }
      if (address) {
        const prefix = `${slashes(address)}::`;
        for (const tab of tabs.openTabIds()) if (slashes(tab).startsWith(prefix)) removed.push(tab);
      }
    }
    tabs.closeTabs(removed, items);
    this.deps.closeMenus(['file']);
  };

  commitRename = async (typed: string, givenId?: string): Promise<void> => {
    const target = givenId ?? this.tree.state.renamingId;
    if (!target) return;
    const name = typed.trim();
    if (name === '') {
      if (!givenId) this.tree.setRenamingId(null);
      return;
    }
    const { repository, lists, tasks, workbooks } = this.deps;
    try {
      const before = this.tree.state.items.find((i) => i.id === target);
      const items = await repository.rename(target, name);
      if (before?.kind === 'workbook' && !repository.isRemoteBacked && workbooks) {
        await workbooks.renameWorkbookSession(target, name);
      }
      if (before?.kind === 'list' && lists && before.name !== name) {
        await lists.renameTableSchema(before.name, name);
        await lists.renameDocumentViews(before.name, name);
        await lists.renameRelationTargets(this.listNames(items), before.name, name);
      }
      const folder = parentFolderOf(target);
      const newId = items.find((i) => i.name === name && parentFolderOf(i.id) === folder)?.id ?? target;
      await this.deps.bookmarks.onBookmarkTargetMoved(target, newId, 'document', name);
      if (before?.kind === 'list' && tasks) {
        await tasks.listRenamed(target, newId, name);
        await tasks.refresh();
      }
      this.replaceItems(items);
      this.tree.setDocumentTitles((titles: DocumentTitle[]) =>
        titles.map((t) => (t.id === target ? { ...t, id: newId, title: name } : t)),
      );
      this.startMetadataRefresh();
      if (newId !== target) this.deps.tabs.remapTabIds((id) => (id === target ? newId : id));
      if (!givenId || this.tree.state.renamingId === target) this.tree.setRenamingId(null);
      this.deps.closeMenus(['file']);
    } catch (error) {
      // The rename box stays open so the user can try another name.
      this.fail('Renaming a document', error);
    }
  };

  renameItem = (id: string, typed: string): Promise<void> => this.commitRename(typed, id);

  handleMoveDocument = async (id: string, targetFolder: string): Promise<void> => {
    const target = slashes(targetFolder);
    if (parentFolderOf(id) === target) return;
    if (!this.tree.state.items.some((i) => i.id === id)) return;
    const leaf = lastSegment(id);
    const expected = target ? `${target}/${leaf}` : leaf;
    try {
      const items = await this.deps.repository.moveDocument(id, targetFolder);
      this.replaceItems(items);
      this.startMetadataRefresh();
      if (expected !== id && items.some((i) => i.id === expected)) {
        await this.deps.bookmarks.onBookmarkTargetMoved(id, expected, 'document');
        this.deps.tabs.remapTabIds((tab) => (tab === id ? expected : tab));
      }
    } catch (error) {
      this.fail('Moving a document', error);
    }
  };

  handleShowInExplorer = async (id: string): Promise<void> => {
    if (this.deps.repository.isRemoteBacked) {
      this.deps.alert("Show in Explorer isn't supported for remote libraries.");
      return;
    }
    try {
      await this.deps.invokeCommand('vorn_reveal_item', { libraryPath: this.deps.libraryPath, id });
    } catch (error) {
      this.fail('Show in Explorer', error);
    }
    this.deps.closeMenus(['file']);
  };

  copyExternalPath = async (id: string): Promise<void> => {
    if (this.deps.libraryId) {
      try {
        await this.deps.writeClipboard(externalPath(this.deps.libraryId, id));
      } catch {
        // The clipboard may refuse; nothing else depends on it.
      }
    }
    this.deps.closeMenus(['file']);
  };
}

// Helpers for the root's tab state.
export function remapList(ids: readonly string[], mapping: IdMapping): string[] {
  return [...new Set(ids.map(mapping))];
}

export function remapKeys<T>(record: Readonly<Record<string, T>>, mapping: IdMapping): Record<string, T> {
  const out: Record<string, T> = {};
  for (const [k, v] of Object.entries(record)) out[mapping(k)] = v;
  return out;
}
