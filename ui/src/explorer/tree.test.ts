import { describe, expect, it } from 'vitest';
import type { LibraryItem } from '../libraries/types';
import {
  buildFileTree,
  canDropOnFolder,
  emptyTreeText,
  folderAncestors,
  itemIdForTab,
  parentFolderOf,
  readExpandedState,
  readFilesSort,
  visibleNodes,
  writeExpandedState,
  writeFilesSort,
} from './tree';
import type { KeyValueStore, TreeNode } from './tree';

const item = (id: string, name: string, updatedAt = '2024-01-01', kind = 'note'): LibraryItem => ({
  id,
  name,
  kind,
  updatedAt,
  document: { rows: [] },
});

function memoryStore(initial: Record<string, string> = {}): KeyValueStore & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
}

const labels = (nodes: TreeNode[]): unknown[] =>
  nodes.map((n) => (n.type === 'folder' ? { [n.label]: labels(n.children) } : n.label));

describe('paths', () => {
  it.each([
    ['Projects/Plan.md', 'Projects'],
    ['a\\b\\c.md', 'a/b'],
    ['Root.md', ''],
    ['a//b/', 'a'],
  ])('parentFolderOf(%s) = %s', (id, parent) => expect(parentFolderOf(id)).toBe(parent));

  it('folderAncestors lists prefixes shortest first', () => {
    expect(folderAncestors('a/b/c')).toEqual(['a', 'a/b', 'a/b/c']);
  });
});

describe('buildFileTree', () => {
  const items = [
    item('b.md', 'beta', '2024-03-01'),
    item('Ä.md', 'Älpha', '2024-01-01'),
    item('c.md', 'charlie', '2024-02-01'),
    item('Work/x.md', 'x'),
    item('Deep/Er/y.md', 'y'),
    item('Gone', 'Gone', '', 'folder'),
  ];
  const folders = [
    { path: 'Work', name: 'Work' },
    { path: 'archive', name: 'archive' },
  ];

  it.each([
    ['name-asc', ['Älpha', 'beta', 'charlie']],
    ['name-desc', ['charlie', 'beta', 'Älpha']],
    ['modified-desc', ['beta', 'charlie', 'Älpha']],
    ['modified-asc', ['Älpha', 'charlie', 'beta']],
    ['bogus', ['Älpha', 'beta', 'charlie']],
  ])('sort %s: folders first, then documents in order', (sort, docs) => {
    const tree = buildFileTree(items, folders, sort, {}, '');
    expect(tree.slice(0, 3).map((n) => n.label)).toEqual(['archive', 'Deep', 'Work']);
    expect(tree.slice(3).map((n) => n.label)).toEqual(docs);
  });

  it('makes missing parent folders and uses titles over names', () => {
    const tree = buildFileTree(items, folders, 'name-asc', new Map([['Work/x.md', 'Renamed']]), '');
    expect(labels(tree).slice(0, 3)).toEqual([{ archive: [] }, { Deep: [{ Er: ['y'] }] }, { Work: ['Renamed'] }]);
  });

  it('filter keeps only matches and drops folders left empty', () => {
    expect(labels(buildFileTree(items, folders, 'name-asc', {}, '  Y '))).toEqual([{ Deep: [{ Er: ['y'] }] }]);
    expect(buildFileTree(items, folders, 'name-asc', {}, 'zzz')).toEqual([]);
  });

  it('visible nodes enter only expanded folders', () => {
    const tree = buildFileTree(items, folders, 'name-asc', {}, '');
    const rows = visibleNodes(tree, { 'folder:Deep': true, 'folder:Deep/Er': false });
    expect(rows.map((r) => [r.node.label, r.level])).toEqual([
      ['archive', 1],
      ['Deep', 1],
      ['Er', 2],
      ['Work', 1],
      ['Älpha', 1],
      ['beta', 1],
      ['charlie', 1],
    ]);
  });
});

describe('empty texts', () => {
  it.each([
    ['', 'No files yet. Click + to create a note or list.'],
    ['   ', 'No files yet. Click + to create a note or list.'],
    ['abc', 'No matching files'],
  ])('filter %j', (filter, text) => expect(emptyTreeText(filter)).toBe(text));
});

describe('stored state across a reload', () => {
  it('expansion map and sort order round-trip through storage', () => {
    const store = memoryStore();
    writeExpandedState({ 'folder:a': true, 'folder:a/b': false }, store);
    writeFilesSort('modified-desc', store);
    expect(readExpandedState(store)).toEqual({ 'folder:a': true, 'folder:a/b': false });
    expect(readFilesSort(store)).toBe('modified-desc');
  });

  it.each([['not json'], ['[1,2]'], ['null'], ['"x"']])('unreadable map %j counts as empty', (text) => {
    expect(readExpandedState(memoryStore({ 'vorn.ui.treeExpandedState': text }))).toEqual({});
  });

  it('unknown sort falls back to name-asc', () => {
    expect(readFilesSort(memoryStore({ 'vorn.filesSort': 'size' }))).toBe('name-asc');
  });
});

describe('drop rules and tab targets', () => {
  it.each([
    ['a', { itemId: null, folderPath: 'a' }, false],
    ['a/b', { itemId: null, folderPath: 'a' }, false],
    ['ab', { itemId: null, folderPath: 'a' }, true],
    ['a', { itemId: 'x.md', folderPath: null }, true],
    ['a', { itemId: null, folderPath: null }, false],
  ])('drop on %s while dragging %j: %s', (target, dragging, ok) => {
    expect(canDropOnFolder(target, dragging)).toBe(ok);
  });

  it('a workbook tab reveals the workbook item', () => {
    const wb = item('Books/Q.vorn', 'Q', '', 'workbook');
    expect(itemIdForTab('/home/u/lib/Books/Q.vorn::doc1', [wb])).toBe('Books/Q.vorn');
    expect(itemIdForTab('Notes/a.md', [wb])).toBe('Notes/a.md');
  });
});
