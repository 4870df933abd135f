import { describe, expect, it, vi } from 'vitest';
import { FolderListingCache, chooseFolderTitle, entryPath, folderStatusLine, moreEntriesText, filterEntries, folderFromValue, highlightIndex, multiPick, openFolderTitle, readListing, singlePick, stepHighlight } from '.';

const entries = [
  { value: 'open', label: 'Open' },
  { value: 'doing', label: 'In progress' },
  { value: 'done', label: 'Done' },
];

describe('searchable select', () => {
  it.each([
    ['', 'Open', ['open', 'doing', 'done'], -1],
    ['Open', 'Open', ['open', 'doing', 'done'], -1],
    ['o', 'Open', ['open', 'doing', 'done'], 0],
    ['  DO ', '', ['done'], 0],
    ['prog', 'Done', ['doing'], 0],
    ['zzz', '', [], -1],
  ])('search %j with current label %j shows %j, Enter picks index %i', (search, current, shown, highlighted) => {
    const list = filterEntries(entries, search, current);
    expect(list.map((e) => e.value)).toEqual(shown);
    expect(highlightIndex(list, search, current)).toBe(highlighted);
  });

  it.each([
    [-1, 3, 1, 0],
    [-1, 3, -1, 2],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [0, 0, 1, -1],
  ] as const)('arrow from %i of %i by %i goes to %i', (from, count, delta, to) => {
    expect(stepHighlight(from, count, delta)).toBe(to);
  });

  it('picking the current single value deselects it; multi picks toggle', () => {
    expect(singlePick('open', 'open')).toBe('');
    expect(singlePick('open', 'done')).toBe('done');
    expect(multiPick(['a', 'b'], 'a')).toEqual(['b']);
    expect(multiPick(['a'], 'c')).toEqual(['a', 'c']);
  });
});

describe('folder cells', () => {
  it.each([
    ['  C:\\Docs\\Project ', 'C:\\Docs\\Project'],
    ['"/home/ann/My Files"', '/home/ann/My Files'],
    ['file:///C:/Docs/My%20Project', 'C:/Docs/My Project'],
    ['file:///home/ann/a%23b', '/home/ann/a#b'],
    ['file://server/share/x', '//server/share/x'],
    ['file://localhost/srv/x', '/srv/x'],
    ['', ''],
    [42, ''],
  ])('the value %j names the folder %j', (value, expected) => {
    expect(folderFromValue(value)).toBe(expected);
  });

  it.each([
    [{ exists: true, entries: [{ name: 'a.txt', isDir: false }, { name: 'sub', isDir: true }], truncated: false }, 'Open folder — 1 document\n/p'],
    [{ exists: true, entries: [], truncated: false }, 'Open folder — 0 documents\n/p'],
    [{ exists: true, entries: [{ name: 'a.txt', isDir: false }], truncated: true }, 'Open folder — 1+ documents\n/p'],
  ])('open button title for %j', (listing, title) => {
    expect(openFolderTitle(listing, '/p')).toBe(title);
  });

  it('the choose button names the missing folder only for a stored value', () => {
    expect(chooseFolderTitle(true, '/p')).toBe('Folder not found — choose another\n/p');
    expect(chooseFolderTitle(false, '/p')).toBe('Choose folder');
    expect(readListing({ exists: true, entries: [{ name: 'x', isDir: 1 }, { nope: 1 }], truncated: 'yes' })).toEqual({
      exists: true,
      entries: [{ name: 'x', isDir: false }],
      truncated: false,
    });
    expect(readListing(null)).toBeNull();
  });

  it('listings are shared while running, reused for 15 s, and a failure gives none', async () => {
    let now = 1000;
    let release: (v: unknown) => void = () => {};
    const list = vi.fn(() => new Promise((r) => (release = r)));
    const folders = { list, pick: vi.fn(), open: vi.fn() };
    const cache = new FolderListingCache();
    const a = cache.fetch('/p', folders, () => now);
    const b = cache.fetch('/p', folders, () => now);
    expect(list).toHaveBeenCalledTimes(1);
    release({ exists: true, entries: [], truncated: false });
    expect(await a).toEqual({ exists: true, entries: [], truncated: false });
    expect(await b).toBe(await a);
    now += 14_999;
    await cache.fetch('/p', folders, () => now);
    expect(list).toHaveBeenCalledTimes(1);
    now += 1;
    const c = cache.fetch('/p', folders, () => now);
    expect(list).toHaveBeenCalledTimes(2);
    release({ exists: false, entries: [], truncated: false });
    expect((await c)?.exists).toBe(false);
    list.mockImplementationOnce(() => Promise.reject(new Error('denied')));
    cache.drop('/p');
    expect(await cache.fetch('/p', folders, () => now)).toBeNull();
  });
});

describe('folder fields', () => {
  const listing = (n: number, truncated = false) => ({ exists: true, entries: Array.from({ length: n }, (_, i) => ({ name: `f${i}`, isDir: false })), truncated });
  it.each([
    [{ folder: null, loading: false, listing: null, valueEmpty: true }, 'No folder chosen'],
    [{ folder: '/d', loading: true, listing: null, valueEmpty: true }, 'Loading…'],
    [{ folder: '/d', loading: false, listing: null, valueEmpty: true }, 'Default folder — not created yet'],
    [{ folder: '/d', loading: false, listing: { exists: false, entries: [], truncated: false }, valueEmpty: false }, 'Folder not found'],
    [{ folder: '/d', loading: false, listing: listing(0), valueEmpty: true }, 'Default folder — empty'],
    [{ folder: '/d', loading: false, listing: listing(0), valueEmpty: false }, 'Folder is empty'],
    [{ folder: '/d', loading: false, listing: listing(2), valueEmpty: true }, 'Default folder'],
    [{ folder: '/d', loading: false, listing: listing(2), valueEmpty: false }, null],
  ])('status of %j is %j', (state, expected) => {
    expect(folderStatusLine(state)).toBe(expected);
  });

  it.each([
    [listing(200, true), '+189 more'],
    [listing(13), '+1 more'],
    [listing(12), null],
    [listing(3, true), '+1 more'],
  ])('more line of %#', (l, expected) => {
    expect(moreEntriesText(l)).toBe(expected);
  });

  it.each([
    ['C:\\Docs\\A', 'x.txt', 'C:\\Docs\\A\\x.txt'],
    ['/home/a', 'x.txt', '/home/a/x.txt'],
    ['/home/a/', 'x.txt', '/home/a/x.txt'],
  ])('%s joined with %s', (folder, name, expected) => {
    expect(entryPath(folder, name)).toBe(expected);
  });
});
