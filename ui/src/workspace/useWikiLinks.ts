// One wiki-link resolver over the library's titles, for notes and list fields alike; a link to a
// missing note creates it beside the active document.
import { useMemo, type RefObject } from 'react';
import { errorText, showAlert, useStableCallback } from '../foundation';
import { createWikiLinkResolver } from '../notes/wikiLinkResolver';
import type { DocumentTitle, LibraryItem, LibraryRepository } from '../libraries';
import { createNoteFromLink } from './noteFromLink';
import { ensureTabsOpen, type TabsData } from '../tabs';
import type { SetItems } from './useLibraryServices';

export interface WikiLinkDeps {
  titles: readonly DocumentTitle[];
  repository: LibraryRepository;
  setItems: SetItems;
  refreshMetadata: () => Promise<void>;
  markStale: () => void;
  latest: RefObject<TabsData>;
  update: (change: (state: TabsData) => TabsData) => TabsData;
  resolveItem: (id: string) => LibraryItem | undefined;
  hideSidebar: () => void;
  navigateToItem: (id: string) => void;
}

export function useWikiLinks(d: WikiLinkDeps) {
  const { titles, navigateToItem } = d;
  const noteTitles = useMemo(() => titles.map((t) => ({ id: t.id, title: t.title })), [titles]);
  const onCreateNoteFromLink = useStableCallback((title: string) => {
    const active = d.latest.current.activeTabId;
    void createNoteFromLink(
      {
        create: (folder) => (folder ? d.repository.createInFolder('note', folder) : d.repository.create('note')),
        rename: (id, name) => d.repository.rename(id, name),
        setItems: d.setItems,
        refreshMetadata: () => void d.refreshMetadata(),
        markStale: d.markStale,
        openTab: (id, loaded) => {
          d.hideSidebar();
          d.update((s) => ensureTabsOpen(s, [id], () => loaded.find((i) => i.id === id)?.document, { preview: false }));
        },
        alert: showAlert,
        errorText,
      },
      title,
      active !== null && d.resolveItem(active) ? active : null,
    );
  });
  const wikiLinks = useMemo(
    () => createWikiLinkResolver(noteTitles, navigateToItem, onCreateNoteFromLink),
    [noteTitles, navigateToItem, onCreateNoteFromLink],
  );
  return { noteTitles, wikiLinks, onCreateNoteFromLink };
}
