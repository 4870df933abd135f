import { requireAppDir, getAppDir } from './appDir';
import { randomId, randomUuid } from './ids';
import { invokeCommand } from './invoke';
import { readJsonKey, readKey, writeKey } from './storage';
import { isDesktopShell } from './transport';

export interface RemoteLibraryInfo {
  accountId: string;
  service: string;
  config: Record<string, string>;
}

export interface Library {
  version?: number;
  id: string;
  name: string;
  path: string;
  kind?: 'local' | 'remote';
  remote?: RemoteLibraryInfo;
  templatesLocation?: string;
}

export interface Bookmark {
  id: string;
  name: string;
  targetPath: string;
  targetKind: string | null;
  libraryId: string | null;
}

export const LIBRARIES_KEY = 'vorn.libraries';
export const BOOKMARKS_KEY = 'vorn.bookmarks';
export const WORKSPACES_KEY = 'vorn.workspaces';

// Reads the older "vorn.workspaces" record's "Default" entry and moves it to the current keys.
function migrateWorkspaces(): Library[] {
  const record = readJsonKey(WORKSPACES_KEY);
  const entry =
    record && typeof record === 'object' ? (record as Record<string, unknown>).Default : undefined;
  let libraries: Library[] = [];
  let bookmarks: Bookmark[] = [];
  if (entry && typeof entry === 'object') {
    const e = entry as { libraries?: unknown; shortcuts?: unknown; bookmarks?: unknown };
    if (Array.isArray(e.libraries)) libraries = e.libraries as Library[];
    else if (Array.isArray(e.shortcuts))
      libraries = (e.shortcuts as { id: string; name: string; targetPath: string }[]).map((s) => ({
        id: s.id,
        name: s.name,
        path: s.targetPath,
      }));
    if (Array.isArray(e.bookmarks)) bookmarks = e.bookmarks as Bookmark[];
  }
  writeKey(LIBRARIES_KEY, JSON.stringify(libraries));
  if (bookmarks.length > 0) writeKey(BOOKMARKS_KEY, JSON.stringify(bookmarks));
  return libraries;
}

export async function readLibraries(): Promise<Library[]> {
  if (isDesktopShell()) {
    const appDir = await getAppDir();
    if (!appDir) return [];
    return invokeCommand<Library[]>('vorn_read_libraries', { appDir });
  }
  const raw = readKey(LIBRARIES_KEY);
  if (raw === null) return migrateWorkspaces();
  const parsed = readJsonKey(LIBRARIES_KEY);
  return Array.isArray(parsed) ? (parsed as Library[]) : [];
}

export async function writeLibraries(libraries: Library[]): Promise<void> {
  if (isDesktopShell()) {
    const appDir = await requireAppDir();
    await invokeCommand('vorn_write_libraries', { appDir, libraries });
    return;
  }
  writeKey(LIBRARIES_KEY, JSON.stringify(libraries));
}

export async function readBookmarks(): Promise<Bookmark[]> {
  if (isDesktopShell()) {
    const appDir = await getAppDir();
    if (!appDir) return [];
    return invokeCommand<Bookmark[]>('vorn_read_bookmarks', { appDir });
  }
  const parsed = readJsonKey(BOOKMARKS_KEY);
  return Array.isArray(parsed) ? (parsed as Bookmark[]) : [];
}

export async function writeBookmarks(bookmarks: Bookmark[]): Promise<void> {
  if (isDesktopShell()) {
    const appDir = await requireAppDir();
    await invokeCommand('vorn_write_bookmarks', { appDir, bookmarks });
    return;
  }
  writeKey(BOOKMARKS_KEY, JSON.stringify(bookmarks));
}

// ---- array helpers (the list first) ----

interface WithId {
  id: string;
}

export function addWithId<T extends WithId>(list: T[], entry: Omit<T, 'id'> | T): T {
  const added = { ...entry, id: randomId() } as T;
  list.push(added);
  return added;
}

export function addWithUuid<T extends WithId>(list: T[], entry: Omit<T, 'id'> | T): T {
  const added = { ...entry, id: randomUuid() } as T;
  list.push(added);
  return added;
}

export function removeById<T extends WithId>(list: T[], id: string): boolean {
  const index = list.findIndex((e) => e.id === id);
  if (index < 0) return false;
  list.splice(index, 1);
  return true;
}

export function findById<T extends WithId>(list: T[], id: string): T | undefined {
  return list.find((e) => e.id === id);
}

export function updateById<T extends WithId>(list: T[], id: string, fields: Partial<T>): boolean {
  const entry = findById(list, id);
  if (!entry) return false;
  Object.assign(entry, fields);
  return true;
}

export function findBookmark(
  list: Bookmark[],
  targetPath: string,
  targetKind = 'document',
  libraryId?: string | null,
): Bookmark | undefined {
  return list.find(
    (b) =>
      b.targetPath === targetPath &&
      (b.targetKind ?? 'document') === targetKind &&
      (b.libraryId === null || b.libraryId === undefined || b.libraryId === libraryId),
  );
}
