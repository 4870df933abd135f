// The registry hook: one store for the page's lifetime, loaded once.
import { useEffect, useState, useSyncExternalStore } from 'react';
import {
  closeEarlyReplies,
  ensureAppDir,
  invokeCommand,
  isDesktopShell,
  randomId,
  readBookmarks,
  readLibraries,
  shellAdapter,
  showAlert,
  withBridge,
  writeLibraries,
} from '../foundation';
export const BROWSER_LIBRARY_PATH = 'Documents';

import { LibrariesStore, type LibrariesDeps } from './librariesStore';

export function defaultLibrariesDeps(): LibrariesDeps {
  return {
    desktopShell: isDesktopShell(),
    isMobile: shellAdapter.isMobile,
    invoke: invokeCommand,
    ensureAppDir,
    readLibraries,
    writeLibraries,
    readBookmarks,
    pickFolder: async (title, defaultPath) => {
      // A plain browser has no folder dialog: its one library lives in local storage.
      if (!isDesktopShell()) return BROWSER_LIBRARY_PATH;
      const chosen = await withBridge((b) =>
        b.dialog.open({ directory: true, multiple: false, title, defaultPath: defaultPath ?? undefined }),
      );
      return typeof chosen === 'string' ? chosen : null;
    },
    newId: () => randomId(8),
    alert: showAlert,
  };
}

export function useLibraries(deps?: LibrariesDeps) {
  const [store] = useState(() => new LibrariesStore(deps ?? defaultLibrariesDeps()));
  useEffect(() => {
    // Replies the entry script fetched early belong to this load only.
    void store.load().then(closeEarlyReplies);
  }, [store]);
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return { ...state, store };
}
