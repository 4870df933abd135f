// Bookmarks held in memory and written whole after every change.
import type { Bookmark } from '../foundation';

export type { Bookmark };
export type TargetKind = 'document' | 'folder';

const kindOf = (b: Pick<Bookmark, 'targetKind'>) => b.targetKind ?? 'document';
const slashes = (p: string) => p.replace(/\\/g, '/');
const lastSegment = (p: string) => p.split('/').filter((s) => s !== '').pop();

export function belongsTo(b: Bookmark, activeLibraryId: string | null): boolean {
  return (b.libraryId ?? activeLibraryId) === activeLibraryId;
}

export function bookmarkedTargets(list: readonly Bookmark[], activeLibraryId: string | null): Set<string> {
  return new Set(list.filter((b) => belongsTo(b, activeLibraryId)).map((b) => `${kindOf(b)}:${b.targetPath}`));
}

export function findMatching(
  list: readonly Bookmark[],
  targetPath: string,
  kind: string,
  libraryId: string | null,
): number {
  return list.findIndex(
    (b) =>
      b.targetPath === targetPath &&
      kindOf(b) === kind &&
      (b.libraryId === null || b.libraryId === undefined || b.libraryId === libraryId),
  );
}

export function toggled(
  list: readonly Bookmark[],
  targetPath: string,
  name: string,
  kind: string,
  libraryId: string | null,
  newId: () => string,
): Bookmark[] {
  const at = findMatching(list, targetPath, kind, libraryId);
  if (at >= 0) return list.filter((_, i) => i !== at);
  return [...list, { name, targetPath, targetKind: kind, libraryId, id: newId() }];
}

// Null when nothing changed.
export function retargeted(
  list: readonly Bookmark[],
  oldPath: string,
  newPath: string,
  kind: TargetKind,
  activeLibraryId: string | null,
  name?: string,
): Bookmark[] | null {
  const from = slashes(oldPath);
  const to = slashes(newPath);
  if (from === '' || to === '' || from === to) return null;
  let changed = false;
  const next = list.map((b) => {
    if (!belongsTo(b, activeLibraryId)) return b;
    const path = slashes(b.targetPath);
    if (path === from && kindOf(b) === kind) {
      changed = true;
      const newName = name ?? (kind === 'folder' ? (lastSegment(to) ?? b.name) : b.name);
      return { ...b, targetPath: to, name: newName };
    }
    if (kind === 'folder' && path.startsWith(from + '/')) {
      changed = true;
      return { ...b, targetPath: to + path.slice(from.length) };
    }
    return b;
  });
  return changed ? next : null;
}

export function withoutTarget(
  list: readonly Bookmark[],
  path: string,
  kind: TargetKind,
  activeLibraryId: string | null,
): Bookmark[] | null {
  const target = slashes(path);
  if (target === '') return null;
  const next = list.filter((b) => {
    if (!belongsTo(b, activeLibraryId)) return true;
    const p = slashes(b.targetPath);
    if (p === target && kindOf(b) === kind) return false;
    return !(kind === 'folder' && p.startsWith(target + '/'));
  });
  return next.length === list.length ? null : next;
}

export interface ImportResult {
  added: number;
  skipped: number;
}

function str(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

export function imported(
  list: readonly Bookmark[],
  entries: readonly unknown[],
  newId: () => string,
): { list: Bookmark[]; result: ImportResult } {
  const keyOf = (libraryId: string | null, kind: string | null, path: string) =>
    `${libraryId ?? ''}:${kind ?? 'document'}:${path}`;
  const present = new Set(list.map((b) => keyOf(b.libraryId, b.targetKind, b.targetPath)));
  const next = [...list];
  let added = 0;
  for (const raw of entries) {
    const e = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
    const targetPath = str(e.targetPath);
    if (!targetPath) continue;
    const libraryId = str(e.libraryId);
    const targetKind = str(e.targetKind);
    const key = keyOf(libraryId, targetKind, targetPath);
    if (present.has(key)) continue;
    present.add(key);
    next.push({ name: str(e.name) ?? '', targetPath, targetKind, libraryId, id: newId() });
    added++;
  }
  return { list: next, result: { added, skipped: entries.length - added } };
}

export function importSummary({ added, skipped }: ImportResult): string {
  return (
    `Imported ${added} bookmark${added === 1 ? '' : 's'}, ` +
    `skipped ${skipped} duplicate${skipped === 1 ? '' : 's'}.`
  );
}

export function exportText(list: readonly Bookmark[]): string {
  return JSON.stringify({ version: 1, bookmarks: list }, null, 2);
}

export function entriesFromExport(text: string): unknown[] {
  const parsed: unknown = JSON.parse(text);
  const value = parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>).bookmarks : undefined;
  return Array.isArray(value) ? value : [];
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

export function shownTitle(b: Bookmark, titleById: ReadonlyMap<string, string>): string {
  return titleById.get(b.targetPath) ?? b.name;
}

export function sortedForPanel(list: readonly Bookmark[], titleById: ReadonlyMap<string, string>): Bookmark[] {
  return [...list].sort((a, b) => collator.compare(shownTitle(a, titleById), shownTitle(b, titleById)));
}
