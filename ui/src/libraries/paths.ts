// Path and naming helpers of library items and folders.
import type { LibraryItem } from './types';

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

export function normalizeFolderPath(path: string | null | undefined): string {
  return (path ?? '')
    .replace(/\\/g, '/')
    .split('/')
    .map((segment) => segment.trim())
    .filter((segment) => segment !== '')
    .join('/');
}

export function itemFolderPath(id: string): string {
  if (!id.includes('\\') && !id.startsWith('Documents/')) return id.slice(0, Math.max(id.lastIndexOf('/'), 0));
  const parts = id.replace(/\\/g, '/').replace(/^Documents\//, '').split('/');
  return parts.slice(0, -1).join('/');
}

export function safeFolderName(name: string): string {
  return name.trim().replace(/[<>:"/\\|?*]/g, '_');
}

export function sortPaths(paths: string[]): string[] {
  return [...paths].sort((a, b) => collator.compare(a, b));
}

export function compareNames(a: string, b: string): number {
  return collator.compare(a, b);
}

// Notes first, then the other kinds; within one kind by name.
export function sortItems<T extends Pick<LibraryItem, 'kind' | 'name'>>(items: T[]): T[] {
  const rank = (kind: string) => (kind === 'note' ? 0 : 1);
  return [...items].sort(
    (a, b) => rank(a.kind) - rank(b.kind) || a.kind.localeCompare(b.kind) || collator.compare(a.name, b.name),
  );
}

export function nextFreeName(prefix: string, items: readonly Pick<LibraryItem, 'name'>[]): string {
  const taken = new Set(items.map((item) => item.name.trim().toLowerCase()));
  for (let n = 1; ; n++) {
    const candidate = `${prefix} ${n}`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}

// The last segment of a path (backslashes read as "/"), or the fallback when there is none.
export function lastPathSegment(path: string, fallback = ''): string {
  const segments = path.replace(/\\/g, '/').split('/').filter((s) => s !== '');
  return segments[segments.length - 1] ?? fallback;
}
