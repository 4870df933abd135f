// The library registry and the active library: loads it at start-up, checks the active folder and
// performs every change, writing the whole list each time. `useLibraries` wraps it for React.
import type { Bookmark, Library } from '../foundation';
import { errorText, writesSent } from '../foundation';
import { lastPathSegment } from './paths';
import { defaultPhoneFolder } from './mobileFolders';
import type { LibraryItem } from './types';

export interface LibrariesState {
  desktopShell: boolean;
  libraries: Library[];
  activeLibraryId: string | null;
  libraryPath: string | null;
  libraryName: string | null;
  libraryPathLoaded: boolean;
  libraryChecked: boolean;
  libraryMissing: boolean;
  // Phone only: no library yet, and the user must choose where files live.
  needsMobileStorageChoice: boolean;
  bookmarks: Bookmark[];
}

export interface LibrariesDeps {
  desktopShell: boolean;
  isMobile?: boolean;
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  ensureAppDir: () => Promise<string>;
  readLibraries: () => Promise<Library[]>;
  writeLibraries: (libraries: Library[]) => Promise<void>;
  readBookmarks: () => Promise<Bookmark[]>;
  // The folder dialog: a path, or null when the user cancelled.
  pickFolder: (title: string, defaultPath: string | null) => Promise<string | null>;
  newId: () => string;
  alert: (text: string) => void;
  // How many commands that may write were sent so far (the page's own count by default).
  writesSent?: () => number;
}

// A library's summary listing asked for beside the check of its folder, and how many commands
// that may write had been sent when it was.
export interface EarlyListing {
  writes: number;
  items: Promise<LibraryItem[]>;
}

export const SELECTED_NOT_SAVED = 'Library selected for this session, but could not be saved: ';
export const NO_MICROSOFT_ACCOUNT = 'Connect a Microsoft account in Settings > SharePoint first.';

export function folderName(path: string, fallback = 'Documents'): string {
  return lastPathSegment(path, fallback);
}

// Two folder links name one folder when they differ only in case, escapes or a closing slash.
function sameFolderUrl(a: Record<string, string> | undefined, b: Record<string, string> | undefined): boolean {
  const norm = (url: string | undefined) => {
    if (!url) return null;
    let text = url.trim();
    try {
      text = decodeURI(text);
    } catch {
      // A malformed escape is compared as written.
    }
    return text.replace(/\/+$/, '').toLowerCase();
  };
  const left = norm(a?.folder_url);
  return left !== null && left === norm(b?.folder_url);
}

export class LibrariesStore {
  private state: LibrariesState;
  private listeners = new Set<() => void>();
  private checkSerial = 0;
  private lastCheckKey: string | null = null;
  private phoneFolder: string | null = null;
  private early: (EarlyListing & { path: string }) | null = null;

  constructor(private readonly deps: LibrariesDeps) {
    this.state = {
      desktopShell: deps.desktopShell,
      libraries: [],
      activeLibraryId: null,
      libraryPath: null,
      libraryName: null,
      libraryPathLoaded: !deps.desktopShell,
      libraryChecked: false,
      libraryMissing: false,
      needsMobileStorageChoice: false,
      bookmarks: [],
    };
  }

  getState = (): LibrariesState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<LibrariesState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
    this.maybeCheckFolder();
  }

  private activate(library: Library | null, extra: Partial<LibrariesState> = {}): void {
    this.set({
      activeLibraryId: library?.id ?? null,
      libraryPath: library?.path ?? null,
      libraryName: library?.name ?? null,
      ...extra,
    });
  }

  get activeLibrary(): Library | null {
    return this.state.libraries.find((l) => l.id === this.state.activeLibraryId) ?? null;
  }

  // Start-up: outside the shell the registry lives in local storage and is read at once.
  async load(): Promise<void> {
    try {
      const appDir = this.deps.desktopShell ? await this.deps.ensureAppDir() : null;
      const [libraries, bookmarks] = await Promise.all([
        this.deps.readLibraries(),
        this.deps.readBookmarks().catch(() => [] as Bookmark[]),
      ]);
      if (appDir) this.phoneFolder = defaultPhoneFolder(appDir);
      if (libraries.length === 0 && this.deps.isMobile) this.set({ libraries, bookmarks, needsMobileStorageChoice: true });
      else this.activate(libraries[0] ?? null, { libraries, bookmarks });
    } catch {
      // An unreadable registry counts as empty: the first-run screen shows.
    } finally {
      this.set({ libraryPathLoaded: true });
    }
  }

  // Runs whenever the active library's path or record changes.
  private maybeCheckFolder(): void {
    const s = this.state;
    const library = this.activeLibrary;
    const key = JSON.stringify([s.desktopShell, s.libraryPath, s.libraryPathLoaded, library]);
    if (key === this.lastCheckKey) return;
    this.lastCheckKey = key;
    const serial = ++this.checkSerial;
    if (!s.desktopShell || !library || !s.libraryPathLoaded) {
      if (s.libraryPathLoaded && (!s.libraryChecked || s.libraryMissing)) this.set({ libraryChecked: true, libraryMissing: false });
      return;
    }
    if (library.kind === 'remote') {
      if (!s.libraryChecked || s.libraryMissing) this.set({ libraryChecked: true, libraryMissing: false });
      return;
    }
    const path = library.path;
    this.deps
      .invoke<boolean>('vorn_workspace_exists', { libraryPath: path })
      .then(
        (exists) => !exists,
        () => true,
      )
      .then((missing) => {
        if (serial !== this.checkSerial) return;
        if (missing && this.early?.path === path) this.early = null;
        this.set({ libraryMissing: missing, libraryChecked: true });
      });
    // The workspace lists the library as soon as the check answers: the listing goes beside the
    // check instead of after it. It only reads (an empty folder is not seeded).
    const items = this.deps.invoke<LibraryItem[]>('vorn_list_item_summaries', { libraryPath: path, seedIfEmpty: false });
    items.catch(() => {});
    this.early = { path, writes: (this.deps.writesSent ?? writesSent)(), items };
  }

  /** The listing asked for beside the check of `path`'s folder, once; null when there is none. */
  takeListing(path: string): EarlyListing | null {
    const early = this.early;
    if (!early || early.path !== path) return null;
    this.early = null;
    return { writes: early.writes, items: early.items };
  }

  // Outside the shell the library lives in local storage: there is no folder to prepare.
  private async ensureWorkspace(path: string): Promise<void> {
    if (this.deps.desktopShell) await this.deps.invoke('vorn_ensure_workspace', { libraryPath: path });
  }

  private async documentsDir(): Promise<string | null> {
    if (!this.deps.desktopShell) return null;
    try {
      return await this.deps.invoke<string>('vorn_get_documents_dir');
    } catch {
      return null;
    }
  }

  private async pick(title: string): Promise<string | null> {
    const chosen = await this.deps.pickFolder(title, await this.documentsDir());
    return typeof chosen === 'string' ? chosen : null;
  }

  selectLibraryFolder = async (): Promise<void> => {
    const path = await this.pick('Select Vorn Documents Folder');
    if (path === null) return;
    await this.ensureWorkspace(path);
    await this.seed(path);
    const name = folderName(path);
    const target = this.activeLibrary ?? this.state.libraries[0] ?? null;
    let chosen: Library;
    let libraries: Library[];
    if (target) {
      chosen = { ...target, path, name };
      libraries = this.state.libraries.map((l) => (l.id === target.id ? chosen : l));
    } else {
      chosen = { id: this.deps.newId(), name, path };
      libraries = [...this.state.libraries, chosen];
    }
    this.activate(chosen, { libraries, libraryMissing: false, libraryChecked: true });
    try {
      await this.deps.writeLibraries(libraries);
    } catch (error) {
      this.deps.alert(SELECTED_NOT_SAVED + errorText(error));
    }
  };

  addNewLibrary = async (): Promise<void> => {
    const path = await this.pick('Select Folder for New Library');
    if (path === null) return;
    await this.addLibraryAtPath(path);
  };

  // A chosen empty folder receives the starter note and list. The workspace lists only the folders
  // it shows and never seeds, so a library emptied later stays empty.
  private async seed(path: string): Promise<void> {
    if (!this.deps.desktopShell) return;
    try {
      // Seeds as the full listing does, without reading every file of a large library.
      await this.deps.invoke('vorn_list_item_summaries', { libraryPath: path });
    } catch {
      // Seeding is a courtesy; the library is usable without it.
    }
  }

  addLibraryAtPath = async (path: string): Promise<void> => {
    await this.ensureWorkspace(path);
    await this.seed(path);
    const library: Library = { id: this.deps.newId(), name: folderName(path), path };
    const libraries = [...this.state.libraries, library];
    await this.deps.writeLibraries(libraries);
    this.activate(library, { libraries, libraryMissing: false, libraryChecked: true });
  };

  addNewSharePointLibrary = async (url: string): Promise<void> => {
    let account: { id?: string; accountId?: string } | null = null;
    if (this.deps.desktopShell) {
      try {
        const appDir = await this.deps.ensureAppDir();
        account = await this.deps.invoke('vorn_sharepoint_get_account', { appDir });
      } catch {
        account = null;
      }
    }
    if (!account) throw NO_MICROSOFT_ACCOUNT;
    const appDir = await this.deps.ensureAppDir();
    const resolved = await this.deps.invoke<{ name: string; service: string; config: Record<string, string> }>(
      'vorn_sharepoint_resolve_url',
      { appDir, url },
    );
    const accountId = account.accountId ?? account.id ?? '';
    // The same folder connected again is the library already there, not a second one of its name.
    const known = this.state.libraries.find(
      (l) => l.remote && l.remote.service === resolved.service && l.remote.accountId === accountId && sameFolderUrl(l.remote.config, resolved.config),
    );
    if (known) {
      if (known.id !== this.state.activeLibraryId) this.activate(known, { libraryChecked: false });
      return;
    }
    const library: Library = {
      id: this.deps.newId(),
      name: resolved.name,
      path: resolved.config?.folder_url ?? resolved.name,
      kind: 'remote',
      remote: { accountId, service: resolved.service, config: resolved.config },
    };
    const libraries = [...this.state.libraries, library];
    await this.deps.writeLibraries(libraries);
    this.activate(library, { libraries, libraryMissing: false, libraryChecked: true });
  };

  // Phone: a library in the chosen folder, or in the app's own Documents folder.
  createMobileLibrary = async (path: string | null): Promise<void> => {
    const folder = path ?? this.phoneFolder ?? (this.deps.desktopShell ? defaultPhoneFolder(await this.deps.ensureAppDir()) : 'Documents');
    await this.ensureWorkspace(folder);
    await this.seed(folder);
    const library: Library = { id: this.deps.newId(), name: folderName(folder, 'Vorn'), path: folder };
    const libraries = [...this.state.libraries, library];
    await this.deps.writeLibraries(libraries);
    this.activate(library, { libraries, libraryMissing: false, libraryChecked: true, needsMobileStorageChoice: false });
  };

  switchLibrary = (id: string): void => {
    const library = this.state.libraries.find((l) => l.id === id);
    if (!library || id === this.state.activeLibraryId) return;
    this.activate(library, { libraryChecked: false });
  };

  unlinkLibrary = async (id?: string): Promise<void> => {
    const targetId = id ?? this.state.activeLibraryId ?? this.state.libraries[0]?.id;
    if (!targetId || !this.state.libraries.some((l) => l.id === targetId)) return;
    const libraries = this.state.libraries.filter((l) => l.id !== targetId);
    await this.deps.writeLibraries(libraries);
    if (targetId !== this.state.activeLibraryId) {
      this.set({ libraries });
      return;
    }
    const next = libraries[0] ?? null;
    if (next) this.activate(next, { libraries, libraryChecked: false });
    else this.activate(null, { libraries, libraryMissing: false, libraryChecked: true });
  };

  renameLibrary = async (id: string, name: string): Promise<void> => {
    const trimmed = name.trim();
    if (trimmed === '' || !this.state.libraries.some((l) => l.id === id)) return;
    const libraries = this.state.libraries.map((l) => (l.id === id ? { ...l, name: trimmed } : l));
    await this.deps.writeLibraries(libraries);
    this.set({ libraries, ...(id === this.state.activeLibraryId ? { libraryName: trimmed } : {}) });
  };

  relocateLibrary = async (id: string, path: string): Promise<void> => {
    const library = this.state.libraries.find((l) => l.id === id);
    if (!library || library.kind === 'remote') return;
    await this.ensureWorkspace(path);
    const moved = { ...library, path };
    const libraries = this.state.libraries.map((l) => (l.id === id ? moved : l));
    await this.deps.writeLibraries(libraries);
    if (id === this.state.activeLibraryId) this.activate(moved, { libraries, libraryMissing: false, libraryChecked: true });
    else this.set({ libraries });
  };

  setLibraryTemplatesLocation = async (id: string, location: string | null): Promise<void> => {
    if (!this.state.libraries.some((l) => l.id === id)) return;
    const libraries = this.state.libraries.map((l) => {
      if (l.id !== id) return l;
      const { templatesLocation: _old, ...rest } = l;
      return location ? { ...rest, templatesLocation: location } : rest;
    });
    await this.deps.writeLibraries(libraries);
    this.set({ libraries });
  };
}
