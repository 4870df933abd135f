// Which registered lists are gone: deleted, or moved away, outside the program. Each folder that
// holds a registered list (or the workbook of one) is listed once by name, without reading any
// document; a list inside an open workbook is looked up among the workbook's documents. Only what
// is known to be gone is answered: a folder listing cut short, a closed workbook's documents or a
// remote library leave a list as it is.
import { parseWorkbookTabId } from '../workbooks/addresses';
import type { InvokeFn } from './metadataFiles';

export const LIST_GONE = 'This list no longer exists';

// Raised when a list that the panel names cannot be opened because it is gone.
export class ListGoneError extends Error {
  constructor() {
    super(LIST_GONE);
  }
}

interface DirectoryListing {
  exists: boolean;
  entries: { name: string; isDir: boolean }[];
  truncated: boolean;
}

export interface PresenceSource {
  invoke: InvokeFn;
  // The library folder; none for a remote library or outside the desktop shell.
  libraryPath: string | null;
  // The tab ids of an open workbook's documents, or null while it is not open.
  openWorkbookDocuments(address: string): readonly string[] | null;
}

const slashed = (path: string) => path.replace(/\\/g, '/');

function splitPath(path: string): { folder: string; name: string } {
  const at = path.lastIndexOf('/');
  return { folder: path.slice(0, at), name: path.slice(at + 1) };
}

/** The ids among `listIds` whose list is known to be gone. */
export async function goneLists(listIds: readonly string[], source: PresenceSource): Promise<string[]> {
  const gone: string[] = [];
  // Absolute file path -> the list ids that need it to exist.
  const needed = new Map<string, string[]>();
  const need = (file: string, id: string) => needed.set(file, [...(needed.get(file) ?? []), id]);
  const library = source.libraryPath ? slashed(source.libraryPath).replace(/\/+$/, '') : null;
  for (const id of listIds) {
    const parsed = parseWorkbookTabId(id);
    if (parsed) {
      const documents = source.openWorkbookDocuments(parsed.workbookPath);
      if (documents) {
        if (!documents.includes(id)) gone.push(id);
      } else if (parsed.workbookPath.startsWith('/')) {
        need(slashed(parsed.workbookPath), id);
      }
    } else if (library) {
      need(`${library}/${slashed(id)}`, id);
    }
  }
  const folders = new Map<string, string[]>();
  for (const file of needed.keys()) {
    const { folder } = splitPath(file);
    folders.set(folder, [...(folders.get(folder) ?? []), file]);
  }
  await Promise.all(
    [...folders].map(async ([folder, files]) => {
      let listing: DirectoryListing;
      try {
        listing = await source.invoke<DirectoryListing>('vorn_list_directory', { path: folder === '' ? '/' : folder });
      } catch {
        return;
      }
      const names = new Set(listing.entries.filter((e) => !e.isDir).map((e) => e.name));
      for (const file of files) {
        const { name } = splitPath(file);
        // The listing leaves out names that begin with a point.
        const unknown = name.startsWith('.') || (listing.exists && listing.truncated);
        if (!names.has(name) && !unknown) gone.push(...(needed.get(file) ?? []));
      }
    }),
  );
  return gone;
}
