// Opening documents into tabs: from the tree, a tab click, wiki links, search results and bookmarks.
import { useCallback, type RefObject } from 'react';
import type { LibraryItem } from '../libraries';
import { parentFolderOf, type FileTreeState } from '../explorer';
import { ensureTabsOpen, type OpenOptions, type TabsData } from '../tabs';

export interface OpeningDeps {
  latest: RefObject<TabsData>;
  update: (change: (state: TabsData) => TabsData) => TabsData;
  resolveItem: (id: string) => LibraryItem | undefined;
  ensureContentLoaded: (item: LibraryItem) => Promise<LibraryItem>;
  hideSidebar: () => void;
  tree: FileTreeState;
  libraryPath: string | null;
  openWorkbookFile: (path: string, options?: OpenOptions) => Promise<void>;
  openLibraryWorkbook: (item: LibraryItem, options?: OpenOptions) => Promise<unknown>;
}

export function useOpening({
  latest,
  update,
  resolveItem,
  ensureContentLoaded,
  hideSidebar,
  tree,
  libraryPath,
  openWorkbookFile,
  openLibraryWorkbook,
}: OpeningDeps) {
  const openFileInTab = useCallback(
    async (id: string, options: OpenOptions = {}) => {
      if (latest.current.activeTabId === id && options.preview !== false) return;
      const item = resolveItem(id);
      if (!item) {
        update((s) => ensureTabsOpen(s, [id], () => undefined, options));
        return;
      }
      const loaded = await ensureContentLoaded(item);
      update((s) => ensureTabsOpen(s, [id], () => loaded.document, options));
    },
    [latest, resolveItem, ensureContentLoaded, update],
  );

  const showDocument = useCallback(
    (id: string, options: OpenOptions = {}) => {
      hideSidebar();
      return openFileInTab(id, options);
    },
    [hideSidebar, openFileInTab],
  );

  // Wiki links, search results and bookmarks: an id in a folder not listed yet has its folder revealed first.
  const navigateToItem = useCallback(
    (id: string) => {
      void (async () => {
        const known = resolveItem(id);
        if (known?.kind === 'workbook') {
          await openLibraryWorkbook(known, { preview: true });
          return;
        }
        if (!known && /\.vorn$/i.test(id)) {
          await openWorkbookFile(`${(libraryPath ?? '').replace(/[\\/]+$/, '')}/${id}`.replace(/\\/g, '/'), { preview: true });
          return;
        }
        const folder = parentFolderOf(id);
        if (!known && folder !== '') await tree.requestExpandFolder(folder);
        await showDocument(id, { preview: true });
      })();
    },
    [resolveItem, tree, showDocument, openWorkbookFile, openLibraryWorkbook, libraryPath],
  );

  return { openFileInTab, showDocument, navigateToItem };
}
