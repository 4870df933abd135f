// The bookmark list of the page: loaded once, changed through these operations, written whole.
import { randomUuid } from '../foundation';
import type { Bookmark } from '../foundation';
import { entriesFromExport, exportText, imported, importSummary, retargeted, toggled, withoutTarget } from './bookmarks';
import type { ImportResult, TargetKind } from './bookmarks';

export type InvokeFn = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export interface BookmarkPersistence {
  read(): Promise<Bookmark[]>;
  write(list: Bookmark[]): Promise<void>;
}

export const APP_DIR_MISSING_TEXT = 'Vorn app directory not configured';

// The application directory's bookmarks.json through the back end.
export function commandPersistence(invoke: InvokeFn, appDir: () => Promise<string | null>): BookmarkPersistence {
  return {
    async read() {
      const dir = await appDir();
      return dir ? invoke<Bookmark[]>('vorn_read_bookmarks', { appDir: dir }) : [];
    },
    async write(bookmarks) {
      const dir = await appDir();
      if (!dir) throw new Error(APP_DIR_MISSING_TEXT);
      await invoke('vorn_write_bookmarks', { appDir: dir, bookmarks });
    },
  };
}

export class BookmarksStore {
  private list: Bookmark[] = [];
  private listeners = new Set<() => void>();

  constructor(
    private readonly persistence: BookmarkPersistence,
    private readonly activeLibraryId: () => string | null,
    private readonly newId: () => string = randomUuid,
  ) {}

  get bookmarks(): Bookmark[] {
    return this.list;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): Bookmark[] => this.list;

  load = (): Promise<void> => {
    const run = this.queue.then(async () => this.show(await this.persistence.read()));
    this.queue = run.catch(() => undefined);
    return run;
  };

  private show(list: Bookmark[]): void {
    this.list = list;
    for (const l of this.listeners) l();
  }

  private queue: Promise<unknown> = Promise.resolve();

  // Changes run one after another, each from the list the previous one stored: two quick clicks
  // would otherwise both start from the old list and the second write would drop the first change.
  // The list is shown only once it is stored; a failed write leaves the shown list as it was.
  private change<R>(next: (list: Bookmark[]) => { list: Bookmark[] | null; result: R }): Promise<R> {
    const run = this.queue.then(async () => {
      const { list, result } = next(this.list);
      if (list) {
        await this.persistence.write(list);
        this.show(list);
      }
      return result;
    });
    this.queue = run.catch(() => undefined);
    return run;
  }

  toggleBookmark = (targetPath: string, name: string, kind: TargetKind = 'document', libraryId?: string | null) =>
    this.change((list) => ({
      list: toggled(list, targetPath, name, kind, libraryId ?? this.activeLibraryId(), this.newId),
      result: undefined,
    }));

  retargetBookmarks = (oldPath: string, newPath: string, kind: TargetKind, name?: string) =>
    this.change((list) => ({ list: retargeted(list, oldPath, newPath, kind, this.activeLibraryId(), name), result: undefined }));

  removeBookmarksFor = (path: string, kind: TargetKind) =>
    this.change((list) => ({ list: withoutTarget(list, path, kind, this.activeLibraryId()), result: undefined }));

  importBookmarks = (entries: readonly unknown[]): Promise<ImportResult> =>
    this.change((current) => {
      const { list, result } = imported(current, entries, this.newId);
      return { list: result.added > 0 ? list : null, result };
    });

  removeById = async (id: string) => {
    const b = this.list.find((x) => x.id === id);
    if (!b) return;
    await this.toggleBookmark(b.targetPath, b.name, (b.targetKind ?? 'document') as TargetKind, b.libraryId);
  };
}

export interface FileDialogs {
  save(options: { title: string; defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  open(options: { title: string; multiple: false; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
}

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function exportBookmarks(
  list: readonly Bookmark[],
  dialogs: FileDialogs,
  invoke: InvokeFn,
  alert: (text: string) => void,
): Promise<void> {
  try {
    const path = await dialogs.save({
      title: 'Export Bookmarks',
      defaultPath: 'Bookmarks.json',
      filters: [{ name: 'JSON', extensions: ['json'] }],
    });
    if (!path) return;
    await invoke('vorn_write_text_file', { path, contents: exportText(list) });
  } catch (error) {
    alert(`Failed to export bookmarks: ${errText(error)}`);
  }
}

export async function importBookmarksFile(
  onImport: (entries: unknown[]) => Promise<ImportResult>,
  dialogs: FileDialogs,
  invoke: InvokeFn,
  alert: (text: string) => void,
): Promise<void> {
  try {
    const path = await dialogs.open({
      title: 'Import Bookmarks',
      multiple: false,
      filters: [{ name: 'JSON', extensions: ['json'] }],
    });
    if (!path) return;
    const text = await invoke<string>('vorn_read_text_file', { path });
    alert(importSummary(await onImport(entriesFromExport(text))));
  } catch (error) {
    alert(`Failed to import bookmarks: ${errText(error)}`);
  }
}

export interface BookmarkOpenDeps {
  activeLibraryId: string | null;
  // Switches the active library; the root calls `openBookmarkTarget` again once the switch took effect.
  switchLibrary(libraryId: string): void;
  setLeftMode(mode: 'files'): void;
  requestExpandFolder(path: string): void;
  navigateToItem(id: string, options: { preview: boolean }): void;
}

// Answers false while the library switch is pending.
export function openBookmarkTarget(bookmark: Bookmark, deps: BookmarkOpenDeps): boolean {
  const library = bookmark.libraryId ?? deps.activeLibraryId;
  if (library && library !== deps.activeLibraryId) {
    deps.switchLibrary(library);
    return false;
  }
  deps.setLeftMode('files');
  if (bookmark.targetKind === 'folder') deps.requestExpandFolder(bookmark.targetPath);
  else deps.navigateToItem(bookmark.targetPath, { preview: true });
  return true;
}
