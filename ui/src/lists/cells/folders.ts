// Folder cells: the path a value names, the folder listing cache and the texts of the folder buttons.
import { fileUrlToPath, type FolderChooser } from '../../foundation';

export interface FolderListing {
  exists: boolean;
  entries: { name: string; isDir: boolean }[];
  truncated: boolean;
}

export function isWebAddress(value: unknown): boolean {
  return typeof value === 'string' && /^https?:\/\//i.test(value.trim());
}

/** The folder a cell value names: trimmed, outer double quotes removed, a "file:" URL made a local path. */
export function folderFromValue(value: unknown): string {
  if (typeof value !== 'string') return '';
  let text = value.trim();
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) text = text.slice(1, -1).trim();
  if (/^file:/i.test(text)) {
    try {
      return fileUrlToPath(text);
    } catch {
      return text;
    }
  }
  return text;
}

export function fileCount(listing: FolderListing): number {
  return listing.entries.filter((e) => !e.isDir).length;
}

/** "3", or "3+" when the listing was cut short. */
export function fileCountText(listing: FolderListing): string {
  return `${fileCount(listing)}${listing.truncated ? '+' : ''}`;
}

export function openFolderTitle(listing: FolderListing, path: string): string {
  const one = fileCount(listing) === 1 && !listing.truncated;
  return `Open folder — ${fileCountText(listing)} ${one ? 'document' : 'documents'}\n${path}`;
}

export function chooseFolderTitle(hasValue: boolean, path: string): string {
  return hasValue ? `Folder not found — choose another\n${path}` : 'Choose folder';
}

/** A listing as the back end sends it, or null when it is not one. */
export function readListing(raw: unknown): FolderListing | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const entries = Array.isArray(r.entries)
    ? r.entries
        .filter((e): e is Record<string, unknown> => !!e && typeof e === 'object' && typeof (e as Record<string, unknown>).name === 'string')
        .map((e) => ({ name: e.name as string, isDir: e.isDir === true }))
    : [];
  return { exists: r.exists === true, entries, truncated: r.truncated === true };
}

export const LISTING_FRESH_MS = 15_000;

/** Listings per path, reused for 15 s; concurrent requests for one path share one request. */
export class FolderListingCache {
  private done = new Map<string, { at: number; listing: FolderListing | null }>();
  private running = new Map<string, Promise<FolderListing | null>>();

  cached(path: string, now: number): FolderListing | null | undefined {
    const hit = this.done.get(path);
    return hit && now - hit.at < LISTING_FRESH_MS ? hit.listing : undefined;
  }

  fetch(path: string, folders: FolderChooser, now: () => number): Promise<FolderListing | null> {
    const hit = this.cached(path, now());
    if (hit !== undefined) return Promise.resolve(hit);
    const shared = this.running.get(path);
    if (shared) return shared;
    const request = folders
      .list(path)
      .then(readListing, () => null)
      .then((listing) => {
        this.running.delete(path);
        this.done.set(path, { at: now(), listing });
        return listing;
      });
    this.running.set(path, request);
    return request;
  }

  drop(path: string): void {
    this.done.delete(path);
  }
}

export const SHOWN_ENTRIES = 12;

/** "+k more" below the shown entries: the entries beyond 12, one more when the listing was cut short. */
export function moreEntriesText(listing: FolderListing): string | null {
  const more = Math.max(0, listing.entries.length - SHOWN_ENTRIES) + (listing.truncated ? 1 : 0);
  return more > 0 ? `+${more} more` : null;
}

/** The dimmed status line of a folder field; null when a chosen folder has entries. */
export function folderStatusLine(state: { folder: string | null; loading: boolean; listing: FolderListing | null; valueEmpty: boolean }): string | null {
  if (!state.folder) return 'No folder chosen';
  if (state.loading) return 'Loading…';
  if (!state.listing?.exists) return state.valueEmpty ? 'Default folder — not created yet' : 'Folder not found';
  if (state.listing.entries.length === 0) return state.valueEmpty ? 'Default folder — empty' : 'Folder is empty';
  return state.valueEmpty ? 'Default folder' : null;
}

/** An entry of the folder joined to it with the folder's own separator. */
export function entryPath(folder: string, name: string): string {
  const sep = folder.includes('\\') ? '\\' : '/';
  return folder.endsWith(sep) ? `${folder}${name}` : `${folder}${sep}${name}`;
}
