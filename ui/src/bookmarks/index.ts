// Bookmarks: the list and its operations, export/import, and the Bookmarks mode of the left pane.
export {
  bookmarkedTargets,
  entriesFromExport,
  exportText,
  importSummary,
  retargeted,
  sortedForPanel,
  toggled,
  withoutTarget,
} from './bookmarks';
export type { ImportResult, TargetKind } from './bookmarks';
export {
  BookmarksStore,
  commandPersistence,
  exportBookmarks,
  importBookmarksFile,
  openBookmarkTarget,
  APP_DIR_MISSING_TEXT,
} from './store';
export type { BookmarkPersistence, BookmarkOpenDeps, FileDialogs } from './store';
export { BookmarksPanel } from './BookmarksPanel';
export type { BookmarksPanelProps } from './BookmarksPanel';
