// The explorer's file operations, wired to the tabs, bookmarks, search index and list sidecars
// that refer to documents by id.
import { useMemo, type RefObject } from 'react';
import { errorText, flushOpenCellEditors, invokeCommand, showAlert } from '../foundation';
import type { LibraryViewsRepository, TableRepository } from '../lists/schema';
import type { LibraryItem, LibraryRepository } from '../libraries';
import {
  FileOperationsController,
  type ContextMenusState,
  type FileTreeState,
  type TaskRegistriesPort,
  type WorkbookSessionsPort,
} from '../explorer';
import type { BookmarksStore } from '../bookmarks';
import type { SearchIndex } from '../search';
import type { LeftMode } from './LeftRail';
import { saveFailedText } from './saveFlows';
import { closeRemovedTabs, remapTabs, type OpenOptions, type TabsData } from '../tabs';

export interface FileOperationsWiring {
  repository: LibraryRepository;
  libraryPath: string | null;
  libraryId: string | null;
  tree: FileTreeState;
  latest: RefObject<TabsData>;
  update: (change: (state: TabsData) => TabsData) => TabsData;
  showDocument: (id: string, options?: OpenOptions) => Promise<void>;
  saveActiveDocument: () => Promise<boolean>;
  bookmarks: BookmarksStore;
  searchIndex: SearchIndex;
  tableRepository: TableRepository;
  viewsRepository: LibraryViewsRepository;
  closeMenus: ContextMenusState['closeMenus'];
  setMode: (mode: LeftMode) => void;
  workbooks?: WorkbookSessionsPort;
  // Documents renamed or moved: open workbooks among them follow.
  onRemap?: (mapping: (id: string) => string) => void;
  // The task lists, task index and workflow lists follow renamed and deleted lists.
  tasks?: TaskRegistriesPort;
}

export function useFileOperations(w: FileOperationsWiring): FileOperationsController {
  const {
    repository,
    libraryPath,
    libraryId,
    tree,
    latest,
    update,
    showDocument,
    saveActiveDocument,
    bookmarks,
    searchIndex,
    tableRepository,
    viewsRepository,
    closeMenus,
    setMode,
    workbooks,
    onRemap,
    tasks,
  } = w;
  return useMemo(() => {
    const schemas = tableRepository.schemaRepository;
    return new FileOperationsController({
      repository,
      libraryPath,
      libraryId,
      tree,
      tabs: {
        openTabIds: () => latest.current.openTabIds,
        remapTabIds: (mapping) => {
          // Edits an editor has not handed over yet join the draft first, which then moves with its tab.
          flushOpenCellEditors();
          onRemap?.(mapping);
          update((s) => remapTabs(s, mapping));
        },
        closeTabs: (ids, next: readonly LibraryItem[]) => {
          const after = update((s) => closeRemovedTabs(s, ids));
          const first = next.find((i) => i.kind !== 'folder');
          if (after.activeTabId === null && first) void showDocument(first.id, { preview: false });
        },
        ensureTabOpen: (id) => void showDocument(id, { preview: false }),
        saveActiveDocument: async () => {
          flushOpenCellEditors();
          await saveActiveDocument().catch((error) => showAlert(saveFailedText(error)));
        },
      },
      bookmarks: { onBookmarkTargetMoved: bookmarks.retargetBookmarks, onBookmarkTargetDeleted: bookmarks.removeBookmarksFor },
      markStale: searchIndex.markStale,
      lists: {
        renameTableSchema: (from, to) => tableRepository.renameTableSchema(from, to),
        renameDocumentViews: (from, to) => viewsRepository.renameDocumentViews(from, to),
        renameRelationTargets: (names, from, to) => schemas.renameRelationTargets(names, from, to),
        deleteTableSchema: (name) => tableRepository.deleteTableSchema(name),
        deleteDocumentViews: (name) => viewsRepository.deleteForDocument(name),
        removeRelationTargets: (names, name) => schemas.removeRelationTargets(names, name),
        // Schemas of open lists belong to the list surface; a copy gets its own when first opened.
        isSchemaLoaded: () => false,
        ensureTable: (name, rows) => tableRepository.ensureTable(name, rows as never),
      },
      workbooks,
      tasks,
      closeMenus,
      setLeftMode: (m) => setMode(m),
      alert: showAlert,
      invokeCommand,
      writeClipboard: (text) => navigator.clipboard.writeText(text),
      errorText,
    });
  }, [
    repository,
    libraryPath,
    libraryId,
    tree,
    latest,
    update,
    showDocument,
    saveActiveDocument,
    bookmarks,
    searchIndex,
    tableRepository,
    viewsRepository,
    closeMenus,
    setMode,
    workbooks,
    onRemap,
    tasks,
  ]);
}
