// Opening a bookmark: one of another library switches to it first and waits until it has loaded.
import type { Bookmark } from '../foundation';
import { openBookmarkTarget } from '../bookmarks';
import type { FileTreeState } from '../explorer';
import type { LeftMode } from './LeftRail';

// A bookmark of another library waits here until that library is the active one.
export interface PendingBookmark {
  current: Bookmark | null;
}

export interface BookmarkNavigationDeps {
  pendingBookmark: PendingBookmark;
  activeLibraryId: string | null;
  switchLibrary: (id: string) => Promise<void>;
  setMode: (mode: LeftMode) => void;
  tree: FileTreeState;
  navigateToItem: (id: string) => void;
}

export function bookmarkNavigation(deps: BookmarkNavigationDeps) {
  const { pendingBookmark, activeLibraryId } = deps;
  const openBookmark = (bookmark: Bookmark) => {
    const done = openBookmarkTarget(bookmark, {
      activeLibraryId,
      switchLibrary: (id) => {
        pendingBookmark.current = bookmark;
        void deps.switchLibrary(id);
      },
      setLeftMode: deps.setMode,
      requestExpandFolder: (path) => void deps.tree.requestExpandFolder(path),
      navigateToItem: (id) => deps.navigateToItem(id),
    });
    if (done) pendingBookmark.current = null;
  };
  // A bookmark of this library chosen while another one was active: opened once this one has loaded.
  const settlePendingBookmark = () => {
    const pending = pendingBookmark.current;
    if (pending && pending.libraryId === activeLibraryId) openBookmark(pending);
  };
  return { openBookmark, settlePendingBookmark };
}
