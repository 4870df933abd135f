// Workbook addresses and the tab ids of documents inside workbooks.
//
// An address is a workbook file's path with "/" separators, or "remote://" + the URI-encoded library
// id + "/" + the URI-encoded path inside a remote library. A document's tab id is its workbook's
// address, "::" and its manifest id; document ids never change, so a tab id survives a rename.

export const REMOTE_PREFIX = 'remote://';
const SEPARATOR = '::';

export function remoteWorkbookAddress(libraryId: string, path: string): string {
  return `${REMOTE_PREFIX}${encodeURIComponent(libraryId)}/${encodeURIComponent(path)}`;
}

export function parseRemoteWorkbookAddress(address: string): { libraryId: string; path: string } | null {
  if (!address.startsWith(REMOTE_PREFIX)) return null;
  const rest = address.slice(REMOTE_PREFIX.length);
  const slash = rest.indexOf('/');
  if (slash < 0) return null;
  try {
    return { libraryId: decodeURIComponent(rest.slice(0, slash)), path: decodeURIComponent(rest.slice(slash + 1)) };
  } catch {
    return null;
  }
}

export function isRemoteAddress(address: string): boolean {
  return address.startsWith(REMOTE_PREFIX);
}

// Only a text that names a workbook before "::" is a workbook tab id: a library note named
// "a::b.md" stays a note, and template ids ("template::...") never qualify.
function isWorkbookAddress(text: string): boolean {
  return /\.vorn$/i.test(text) || text.startsWith(REMOTE_PREFIX);
}

export function parseWorkbookTabId(tabId: string): { workbookPath: string; docId: string } | null {
  const at = tabId.indexOf(SEPARATOR);
  if (at < 0) return null;
  const workbookPath = tabId.slice(0, at);
  if (!isWorkbookAddress(workbookPath)) return null;
  return { workbookPath, docId: tabId.slice(at + SEPARATOR.length) };
}

export function isWorkbookTabId(tabId: string): boolean {
  return parseWorkbookTabId(tabId) !== null;
}

export function workbookPathOfTab(tabId: string): string | null {
  return parseWorkbookTabId(tabId)?.workbookPath ?? null;
}

export function workbookTabId(address: string, docId: string): string {
  return `${address}${SEPARATOR}${docId}`;
}

export const NOT_A_TAB_ID = 'Not a workbook tab id: ';

export function requireWorkbookTabId(tabId: string): { workbookPath: string; docId: string } {
  const parsed = parseWorkbookTabId(tabId);
  if (!parsed) throw new Error(NOT_A_TAB_ID + tabId);
  return parsed;
}

// The address of a workbook item of the active library.
export function libraryWorkbookAddress(library: { id: string; path: string | null; remote: boolean }, itemId: string): string {
  if (library.remote) return remoteWorkbookAddress(library.id, itemId);
  return `${(library.path ?? '').replace(/[\\/]+$/, '')}/${itemId}`.replace(/\\/g, '/');
}

// The display name of a workbook file: its last segment without ".vorn" (any case), or "Workbook".
export function workbookFileName(path: string): string {
  const segments = path.replace(/\\/g, '/').split('/');
  const name = (segments[segments.length - 1] ?? '').replace(/\.vorn$/i, '');
  return name === '' ? 'Workbook' : name;
}
