import { describe, expect, it } from 'vitest';
import {
  canDropTab,
  closeRemovedTabs,
  closeTab,
  emptyTabs,
  fallbackTabName,
  ensureTabsOpen,
  isWorkbookTabId,
  markSaved,
  pinTab,
  readStoredTabs,
  remapTabs,
  reorderTabs,
  restoredActiveId,
  tabRuns,
  updateActiveDraft,
  type TabsData,
} from './tabs';

const doc = (markdown: string) => ({ rows: [], markdown });
const docFor = (id: string) => doc(`text of ${id}`);
const preview = (s: TabsData, id: string) => ensureTabsOpen(s, [id], docFor, { preview: true });
const pinned = (s: TabsData, id: string) => ensureTabsOpen(s, [id], docFor, { preview: false });
const openAll = (...ids: string[]) => ids.reduce(pinned, emptyTabs);

describe('tabs', () => {
  it('three previews one after another leave one preview tab where the first was opened', () => {
    let s = openAll('a', 'b');
    s = preview(s, 'p1');
    s = { ...s, openTabIds: ['a', 'p1', 'b'] };
    s = preview(preview(s, 'p2'), 'p3');
    expect(s.openTabIds).toEqual(['a', 'p3', 'b']);
    expect(s.previewTabIds).toEqual(['p3']);
    expect(s.activeTabId).toBe('p3');
    expect(s.tabDrafts.p1).toBeUndefined();
  });

  it('typing in a preview makes it a normal tab with the dirty mark; the next preview opens beside it', () => {
    let s = preview(openAll('a'), 'p');
    s = updateActiveDraft(s, doc('typed'));
    expect(s.previewTabIds).toEqual([]);
    expect(s.tabDirty.p).toBe(true);
    expect(s.tabDrafts.p).toEqual(doc('typed'));
    s = preview(s, 'q');
    expect(s.openTabIds).toEqual(['a', 'p', 'q']);
  });

  it('opening an open preview pinned (double click) keeps it and clears the preview list', () => {
    const s = pinned(preview(emptyTabs, 'p'), 'p');
    expect(s.openTabIds).toEqual(['p']);
    expect(s.previewTabIds).toEqual([]);
    expect(pinTab(preview(emptyTabs, 'p'), 'p').previewTabIds).toEqual([]);
  });

  it('a new tab starts with its item document as a clean draft; an existing draft is kept', () => {
    let s = pinned(emptyTabs, 'a');
    expect([s.tabDrafts.a, s.tabDirty.a, s.tabReading.a]).toEqual([docFor('a'), false, false]);
    s = updateActiveDraft(s, doc('edited'));
    s = pinned(s, 'a');
    expect(s.tabDrafts.a).toEqual(doc('edited'));
  });

  it.each([
    ['the active last tab activates its left neighbour', ['a', 'b', 'c'], 'c', 'c', 'b'],
    ['the active first tab activates the new first tab', ['a', 'b', 'c'], 'a', 'a', 'b'],
    ['an active middle tab activates its right neighbour', ['a', 'b', 'c'], 'b', 'b', 'c'],
    ['an inactive tab keeps the active one', ['a', 'b', 'c'], 'c', 'a', 'c'],
    ['the only tab leaves none', ['a'], 'a', 'a', null],
  ])('closing: %s', (_what, ids, active, closed, expected) => {
    const s = closeTab({ ...openAll(...ids), activeTabId: active }, closed);
    expect(s.activeTabId).toBe(expected);
    expect(s.openTabIds).not.toContain(closed);
    expect(s.tabDrafts[closed]).toBeUndefined();
  });

  it('a save clears the mark; an edit made while the save ran stays dirty', () => {
    let s = updateActiveDraft(openAll('a'), doc('v1'));
    const savedFrom = s.tabDrafts.a;
    expect(markSaved(s, 'a', savedFrom, savedFrom).tabDirty.a).toBe(false);
    s = updateActiveDraft(s, doc('v2'));
    const after = markSaved(s, 'a', savedFrom, savedFrom);
    expect(after.tabDirty.a).toBe(true);
    expect(after.tabDrafts.a).toEqual(doc('v2'));
  });

  it.each([
    ['a.md', 'b.md', true],
    ['/w/x.vorn::1', '/w/x.vorn::2', true],
    ['/w/x.vorn::1', '/w/y.vorn::2', false],
    ['a.md', '/w/x.vorn::2', false],
    ['template::personal::n.md', 'a.md', true],
  ])('dropping %s onto %s allowed: %s', (dragged, target, allowed) => {
    expect(canDropTab(dragged, target)).toBe(allowed);
  });

  it('template ids are never workbook tabs', () => {
    expect(isWorkbookTabId('template::lib:abc::n.md')).toBe(false);
    expect(isWorkbookTabId('/w/x.vorn::doc1')).toBe(true);
  });

  it('reordering moves the dragged tab to the target index', () => {
    expect(reorderTabs(openAll('a', 'b', 'c'), 'c', 'a').openTabIds).toEqual(['c', 'a', 'b']);
  });

  it.each([
    ['{"x":1}', null, { openTabIds: [], activeTabId: null }],
    ['not json', 'a', { openTabIds: [], activeTabId: 'a' }],
    ['["a",3,"b"]', 'b', { openTabIds: ['a', 'b'], activeTabId: 'b' }],
  ])('stored tabs %s read safely', (ids, active, expected) => {
    const store: Record<string, string | null> = { 'vorn.ui.openTabIds': ids, 'vorn.ui.activeTabId': active };
    expect(readStoredTabs((k) => store[k] ?? null)).toEqual(expected);
  });

  it.each([
    [['a', 'b'], 'b', 'b'],
    [['a', 'b'], 'gone', 'a'],
    [[], 'a', null],
  ])('restored %j with stored active %s activates %s', (restored, stored, expected) => {
    expect(restoredActiveId(restored, stored)).toBe(expected);
  });
});

describe('tabs following file operations', () => {
  const three = () => {
    let s = pinned(emptyTabs, 'A/one.md');
    s = pinned(s, 'A/B/two.md');
    s = pinned(s, 'three.md');
    return updateActiveDraft(activateTab2(s, 'A/B/two.md'), doc('edited'));
  };
  const activateTab2 = (s: TabsData, id: string) => ({ ...s, activeTabId: id });

  it('a folder rename moves every tab below it with its draft and dirty mark', () => {
    const s = remapTabs(three(), (id) => (id.startsWith('A/') ? `Z/${id.slice(2)}` : id));
    expect(s.openTabIds).toEqual(['Z/one.md', 'Z/B/two.md', 'three.md']);
    expect(s.activeTabId).toBe('Z/B/two.md');
    expect(s.tabDrafts['Z/B/two.md']).toEqual(doc('edited'));
    expect(s.tabDirty).toMatchObject({ 'Z/B/two.md': true });
    expect(s.tabDrafts['A/B/two.md']).toBeUndefined();
  });

  it.each([
    ['the active tab', ['A/B/two.md'], ['A/one.md', 'three.md'], 'A/one.md'],
    ['another tab', ['three.md'], ['A/one.md', 'A/B/two.md'], 'A/B/two.md'],
    ['every tab', ['A/one.md', 'A/B/two.md', 'three.md'], [], null],
    ['no open tab', ['gone.md'], ['A/one.md', 'A/B/two.md', 'three.md'], 'A/B/two.md'],
  ])('removing %s', (_what, removed, open, active) => {
    const s = closeRemovedTabs(three(), removed);
    expect(s.openTabIds).toEqual(open);
    expect(s.activeTabId).toBe(active);
    for (const id of removed) expect(s.tabDrafts[id]).toBeUndefined();
  });
});

describe('one group per workbook', () => {
  const W = '/lib/Plan.vorn';
  const V = '/lib/Other.vorn';
  const wb = (path: string, doc: string) => `${path}::${doc}`;

  it.each([
    ['a document of an open workbook opened after a loose tab joins its group', [wb(W, '1'), wb(W, '2'), 'a.md', wb(W, '3')], [wb(W, '1'), wb(W, '2'), wb(W, '3'), 'a.md']],
    ['two workbooks stay apart, each gathered where it began', [wb(W, '1'), wb(V, '1'), 'a.md', wb(W, '2'), wb(V, '2')], [wb(W, '1'), wb(W, '2'), wb(V, '1'), wb(V, '2'), 'a.md']],
    ['loose tabs keep their order', ['a.md', 'b.md', 'c.md'], ['a.md', 'b.md', 'c.md']],
  ])('%s', (_what, opened, expected) => {
    expect(openAll(...opened).openTabIds).toEqual(expected);
    expect(tabRuns(openAll(...opened).openTabIds).filter((r) => r.group === W)).toHaveLength(opened.some((id) => id.startsWith(W)) ? 1 : 0);
  });

  it('a preview of a workbook document lands in its group too', () => {
    const s = preview(openAll(wb(W, '1'), 'a.md'), wb(W, '2'));
    expect(s.openTabIds).toEqual([wb(W, '1'), wb(W, '2'), 'a.md']);
  });

  it('a stored order that split a workbook is drawn as one group where its first tab is', () => {
    const runs = tabRuns([wb(W, '1'), 'a.md', wb(W, '2'), 'b.md']);
    expect(runs).toEqual([
      { group: W, ids: [wb(W, '1'), wb(W, '2')] },
      { group: null, ids: ['a.md'] },
      { group: null, ids: ['b.md'] },
    ]);
  });

  it('a renamed workbook file keeps its tabs together', () => {
    const s = remapTabs(openAll(wb(W, '1'), 'a.md'), (id) => (id === 'a.md' ? wb(W, '9') : id));
    expect(s.openTabIds).toEqual([wb(W, '1'), wb(W, '9')]);
  });

  it.each([
    ['notes/Plan.md', 'Plan'],
    ['Tasks.table.json', 'Tasks'],
    ['/lib/sub/Quarter.vorn::doc-1', 'Quarter'],
    ['template::personal::Meeting.md', 'Meeting'],
  ])('a tab %s that does not resolve is called %s', (id, name) => {
    expect(fallbackTabName(id)).toBe(name);
  });
});
