import { describe, expect, it } from 'vitest';
import type { DocumentPayload } from '../libraries';
import { emptyTabs, ensureTabsOpen, markSaved, updateActiveDraft, type TabsData } from '../tabs';
import { takeStoredDocuments } from './takenDocuments';

const list = (markdown: string, rows: string[]): DocumentPayload => ({ markdown, rows: rows.map((name, i) => ({ id: `r${i}`, name })), tags: [] });
const opened = list('# L\n', ['one']);
const theirs = list('# L\n\nTheir intro.\n', ['one']);
const open = (doc: DocumentPayload): TabsData => ensureTabsOpen(emptyTabs, ['B::l'], () => doc);
const take = (s: TabsData, known: DocumentPayload | undefined = opened) =>
  takeStoredDocuments(s, new Map([['B::l', theirs]]), () => known);

describe('tabs of documents taken from another writer', () => {
  it('a clean tab shows the stored document, still clean', () => {
    const s = take(open(opened));
    expect(s.tabDrafts['B::l']).toEqual(theirs);
    expect(s.tabDirty['B::l']).toBe(false);
  });

  it('a tab with unsaved edits keeps them and takes the fields only the other writer changed', () => {
    const s = take(updateActiveDraft(open(opened), list('# L\n', ['one', 'mine'])));
    expect(s.tabDrafts['B::l']).toEqual(list('# L\n\nTheir intro.\n', ['one', 'mine']));
    expect(s.tabDirty['B::l']).toBe(true);
  });

  it('a field both changed keeps the typed text; without a known version every edited field stays', () => {
    const typed = updateActiveDraft(open(opened), list('# L\n\nMine.\n', ['one']));
    expect(take(typed).tabDrafts['B::l'].markdown).toBe('# L\n\nMine.\n');
    expect(take(typed, undefined).tabDrafts['B::l']).toEqual(list('# L\n\nMine.\n', ['one']));
  });

  it('the tab being saved when the notice came ends clean with the stored version; the save\'s own mark then changes nothing', () => {
    const savedFrom = list('# L\n', ['one', 'mine']);
    const saving = updateActiveDraft(open(opened), savedFrom);
    // The saved tab's item already holds what it wrote.
    let s = take(saving, savedFrom);
    expect(s.tabDirty['B::l']).toBe(false);
    s = markSaved(s, 'B::l', savedFrom, savedFrom);
    expect(s.tabDrafts['B::l']).toEqual(theirs);
  });

  it('tabs not open, or without a draft yet, are left alone', () => {
    expect(take(emptyTabs)).toBe(emptyTabs);
    const noDraft = ensureTabsOpen(emptyTabs, ['B::l'], () => undefined);
    expect(take(noDraft)).toBe(noDraft);
  });
});
