// Pure tree logic of the explorer: paths, node building and ordering, visible rows, stored state.
import type { FolderEntry, LibraryItem } from '../libraries/types';

export const EXPANDED_STATE_KEY = 'vorn.ui.treeExpandedState';
export const FILES_SORT_KEY = 'vorn.filesSort';
export const FOLDER_PREFIX = 'folder:';

export type FilesSort = 'name-asc' | 'name-desc' | 'modified-desc' | 'modified-asc';

export const SORT_OPTIONS: ReadonlyArray<{ id: FilesSort; label: string }> = [
  { id: 'name-asc', label: 'Name A → Z' },
  { id: 'name-desc', label: 'Name Z → A' },
  { id: 'modified-desc', label: 'Modified (newest)' },
  { id: 'modified-asc', label: 'Modified (oldest)' },
];

export const EMPTY_TREE_TEXT = 'No files yet. Click + to create a note or list.';
export const NO_MATCH_TEXT = 'No matching files';

export type ExpandedState = Record<string, boolean>;

export interface FolderNode {
  type: 'folder';
  value: string;
  label: string;
  folderPath: string;
  children: TreeNode[];
}

export interface DocumentNode {
  type: 'document';
  value: string;
  label: string;
  libraryItem: LibraryItem;
}

export type TreeNode = FolderNode | DocumentNode;

function segments(path: string): string[] {
  return path.replace(/\\/g, '/').split('/').filter((s) => s !== '');
}

// An id as the back end writes it: "/" between non-empty segments.
const isPlainPath = (path: string) =>
  !path.includes('\\') && !path.startsWith('/') && !path.endsWith('/') && !path.includes('//');

export function parentFolderOf(id: string): string {
  // Asked for every item of a large library on every tree build: plain ids take no regular
  // expression and no arrays.
  if (isPlainPath(id)) return id.slice(0, Math.max(id.lastIndexOf('/'), 0));
  return segments(id).slice(0, -1).join('/');
}

export function folderAncestors(path: string): string[] {
  const parts = segments(path);
  return parts.map((_, i) => parts.slice(0, i + 1).join('/'));
}

export function lastSegment(path: string): string {
  const parts = segments(path);
  return parts[parts.length - 1] ?? '';
}

export function folderValue(path: string): string {
  return FOLDER_PREFIX + path;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
export const compareLabels = (a: string, b: string): number => collator.compare(a, b);

// Folder nodes whose children are sorted when first read: a large library's tree shows its top
// level without sorting the folders nobody has opened.
const pendingSorts = new WeakMap<FolderNode, string>();

function folderNode(value: string, label: string, folderPath: string): FolderNode {
  let children: TreeNode[] = [];
  const node: FolderNode = {
    type: 'folder',
    value,
    label,
    folderPath,
    get children() {
      const sort = pendingSorts.get(node);
      if (sort !== undefined) {
        pendingSorts.delete(node);
        children = sortLevel(children, sort);
      }
      return children;
    },
    set children(next: TreeNode[]) {
      pendingSorts.delete(node);
      children = next;
    },
  };
  return node;
}

function sortLevel(nodes: TreeNode[], sort: string): TreeNode[] {
  const folders = nodes.filter((n): n is FolderNode => n.type === 'folder');
  const docs = nodes.filter((n): n is DocumentNode => n.type === 'document');
  folders.sort((a, b) => compareLabels(a.label, b.label));
  for (const f of folders) pendingSorts.set(f, sort);
  const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  switch (sort) {
    case 'name-desc':
      docs.sort((a, b) => compareLabels(b.label, a.label));
      break;
    case 'modified-desc':
      docs.sort((a, b) => byText(b.libraryItem.updatedAt ?? '', a.libraryItem.updatedAt ?? ''));
      break;
    case 'modified-asc':
      docs.sort((a, b) => byText(a.libraryItem.updatedAt ?? '', b.libraryItem.updatedAt ?? ''));
      break;
    default:
      docs.sort((a, b) => compareLabels(a.label, b.label));
  }
  return [...folders, ...docs];
}

function pruneEmpty(nodes: TreeNode[]): TreeNode[] {
  const kept: TreeNode[] = [];
  for (const node of nodes) {
    if (node.type === 'document') {
      kept.push(node);
      continue;
    }
    node.children = pruneEmpty(node.children);
    if (node.children.length > 0) kept.push(node);
  }
  return kept;
}

export function buildFileTree(
  items: readonly LibraryItem[],
  folders: readonly FolderEntry[],
  sort: string,
  titleById: ReadonlyMap<string, string> | Record<string, string>,
  filterText: string,
): TreeNode[] {
  const filter = filterText.toLowerCase().trim();
  const titleOf = (id: string): string | undefined =>
    titleById instanceof Map ? titleById.get(id) : (titleById as Record<string, string>)[id];
  const top: TreeNode[] = [];
  const byPath = new Map<string, FolderNode>();

  const ensureFolder = (path: string, name?: string): FolderNode => {
    const existing = byPath.get(path);
    if (existing) {
      if (name !== undefined) existing.label = name;
      return existing;
    }
    const node = folderNode(folderValue(path), name ?? lastSegment(path), path);
    byPath.set(path, node);
    const parent = parentFolderOf(path);
    if (parent === '') top.push(node);
    else ensureFolder(parent).children.push(node);
    return node;
  };

  for (const folder of folders) {
    const path = segments(folder.path).join('/');
    if (path !== '') ensureFolder(path, folder.name);
  }
  for (const item of items) {
    if (item.kind === 'folder') continue;
    const label = titleOf(item.id) ?? item.name;
    if (filter && !label.toLowerCase().includes(filter)) continue;
    const node: DocumentNode = { type: 'document', value: item.id, label, libraryItem: item };
    const parent = parentFolderOf(item.id);
    if (parent === '') top.push(node);
    else ensureFolder(parent).children.push(node);
  }
  const sorted = sortLevel(top, sort);
  return filter ? pruneEmpty(sorted) : sorted;
}

export interface VisibleNode {
  node: TreeNode;
  level: number;
  parentPath: string | null;
}

// Display order, entering only expanded folders.
export function visibleNodes(nodes: readonly TreeNode[], expanded: ExpandedState): VisibleNode[] {
  const out: VisibleNode[] = [];
  const walk = (list: readonly TreeNode[], level: number, parentPath: string | null) => {
    for (const node of list) {
      out.push({ node, level, parentPath });
      if (node.type === 'folder' && expanded[node.value]) walk(node.children, level + 1, node.folderPath);
    }
  };
  walk(nodes, 1, null);
  return out;
}

export function treeIsEmpty(items: readonly LibraryItem[], folders: readonly FolderEntry[]): boolean {
  return items.filter((i) => i.kind !== 'folder').length === 0 && folders.length === 0;
}

export function emptyTreeText(filterText: string): string {
  return filterText.trim() ? NO_MATCH_TEXT : EMPTY_TREE_TEXT;
}

// ---- stored state ----

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function defaultStore(): KeyValueStore | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}

export function readExpandedState(store: KeyValueStore | null = defaultStore()): ExpandedState {
  try {
    const parsed: unknown = JSON.parse(store?.getItem(EXPANDED_STATE_KEY) ?? '{}');
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    const out: ExpandedState = {};
    for (const [k, v] of Object.entries(parsed as Record<string, unknown>)) {
      if (typeof v === 'boolean') out[k] = v;
    }
    return out;
  } catch {
    return {};
  }
}

export function writeExpandedState(state: ExpandedState, store: KeyValueStore | null = defaultStore()): void {
  try {
    store?.setItem(EXPANDED_STATE_KEY, JSON.stringify(state));
  } catch {
    // A full or unavailable store only loses the remembered layout.
  }
}

export function readFilesSort(store: KeyValueStore | null = defaultStore()): FilesSort {
  const stored = store?.getItem(FILES_SORT_KEY);
  return SORT_OPTIONS.some((o) => o.id === stored) ? (stored as FilesSort) : 'name-asc';
}

export function writeFilesSort(sort: FilesSort, store: KeyValueStore | null = defaultStore()): void {
  try {
    store?.setItem(FILES_SORT_KEY, sort);
  } catch {
    // see writeExpandedState
  }
}

export function expandedFolderPaths(state: ExpandedState): string[] {
  return Object.entries(state)
    .filter(([k, v]) => v && k.startsWith(FOLDER_PREFIX))
    .map(([k]) => k.slice(FOLDER_PREFIX.length));
}

// Paths whose "folder:" key turned true between two maps.
export function newlyExpanded(previous: ExpandedState, next: ExpandedState): string[] {
  return expandedFolderPaths(next).filter((p) => !previous[folderValue(p)]);
}

// The document a tab points at: for a workbook tab, the workbook item that holds it.
export function itemIdForTab(tabId: string, items: readonly LibraryItem[]): string {
  const sep = tabId.indexOf('::');
  if (sep < 0) return tabId;
  const workbookPath = tabId.slice(0, sep).replace(/\\/g, '/');
  const match = items.find(
    (i) => i.kind === 'workbook' && (i.id === workbookPath || workbookPath.endsWith('/' + i.id)),
  );
  return match ? match.id : tabId;
}

// Drop rule: a folder never goes into itself or below itself.
export function canDropOnFolder(
  target: string,
  dragging: { itemId: string | null; folderPath: string | null },
): boolean {
  if (dragging.folderPath !== null) {
    const src = dragging.folderPath;
    return target !== src && !target.startsWith(src + '/');
  }
  return dragging.itemId !== null;
}
