import { afterEach, describe, expect, it } from 'vitest';
import type { LibraryItem } from '../libraries';
import { ACTIVE_TAB_ID_KEY, OPEN_TAB_IDS_KEY, emptyTabs, ensureTabsOpen, type TabsData } from './tabs';
import { restoreTabs } from './useStartupLoad';

const item = (id: string): LibraryItem => ({ id, name: id, kind: 'note', document: { rows: [], markdown: id } }) as unknown as LibraryItem;

function harness(stored: string[], active: string) {
  localStorage.setItem(OPEN_TAB_IDS_KEY, JSON.stringify(stored));
  localStorage.setItem(ACTIVE_TAB_ID_KEY, active);
  let state: TabsData = emptyTabs;
  const update = (change: (s: TabsData) => TabsData) => (state = change(state));
  // Each content load waits for the test's go.
  const loads: (() => void)[] = [];
  const ensureContentLoaded = (i: LibraryItem) => new Promise<LibraryItem>((resolve) => loads.push(() => resolve(i)));
  const next = async () => {
    while (loads.length === 0) await Promise.resolve();
    loads.shift()!();
    await Promise.resolve();
  };
  return { update, ensureContentLoaded, next, state: () => state };
}

describe('restoring the tabs of the last run', () => {
  afterEach(() => localStorage.clear());

  it('activates the stored active tab once every tab is back', async () => {
    const h = harness(['a.md', 'b.md', 'c.md'], 'b.md');
    const done = restoreTabs(h, ['a.md', 'b.md', 'c.md'].map(item));
    for (let i = 0; i < 3; i++) await h.next();
    await done;
    expect([h.state().openTabIds, h.state().activeTabId]).toEqual([['a.md', 'b.md', 'c.md'], 'b.md']);
  });

  it('a tab the user opened while it ran stays active', async () => {
    const h = harness(['a.md', 'b.md', 'c.md'], 'b.md');
    const done = restoreTabs(h, ['a.md', 'b.md', 'c.md'].map(item));
    await h.next();
    h.update((s) => ensureTabsOpen(s, ['mine.md'], () => undefined));
    await h.next();
    await h.next();
    await done;
    expect([h.state().openTabIds, h.state().activeTabId]).toEqual([['a.md', 'mine.md', 'b.md', 'c.md'], 'mine.md']);
  });
});
