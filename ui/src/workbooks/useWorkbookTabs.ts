// Workbooks in the workspace's tabs: resolving workbook tab ids, opening workbooks (with the unlock
// prompt) into tab groups, the expanded groups, restoring workbook tabs at start-up, reordering,
// and the ports the close flows and the file operations use.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore, type RefObject } from 'react';
import { errorText, showAlert, usePrompt } from '../foundation';
import type { LibraryItem } from '../libraries';
import type { WorkbookSessionsPort } from '../explorer';
import {
  ensureTabsOpen,
  libraryWorkbookAddress,
  parseWorkbookTabId,
  remapTabs,
  reorderTabs,
  workbookPathOfTab,
  type OpenOptions,
  type TabsData,
} from '../tabs';
import type { WorkbookSessions } from './ports';
import { openWorkbookFileInTabs, openWorkbookInTabs, openWorkbookWithPassword, type OpenDeps } from './openFlows';
import type { PasswordRequest } from './PasswordDialog';
import type { WorkbookServices } from './services';

export interface WorkbookLibrary {
  id: string | null;
  path: string | null;
  remote: boolean;
}

export interface WorkbookTabsWiring {
  services: WorkbookServices;
  library: WorkbookLibrary;
  latest: RefObject<TabsData>;
  update: (change: (state: TabsData) => TabsData) => TabsData;
  openTabIds: readonly string[];
  hideSidebar(): void;
  showFiles(): void;
}

const withoutTrailingSlash = (path: string) => path.replace(/\\/g, '/').replace(/\/+$/, '');

export function useWorkbookTabs(w: WorkbookTabsWiring) {
  const { state } = w.services;
  const { latest, update, hideSidebar, showFiles, library } = w;
  const version = useSyncExternalStore(state.subscribe, state.getVersion);
  const password = usePrompt<PasswordRequest, string>();
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  // Addresses known to be encrypted: the tree's lock marks follow them.
  const [encrypted, setEncrypted] = useState<ReadonlySet<string>>(() => new Set());
  const markEncrypted = useCallback(
    (address: string) => setEncrypted((prev) => (prev.has(address) ? prev : new Set([...prev, address]))),
    [],
  );

  // Groups whose workbook has no open tab any more are forgotten.
  useEffect(() => {
    setExpanded((prev) => {
      const open = new Set(w.openTabIds.map(workbookPathOfTab));
      const kept = [...prev].filter((path) => open.has(path));
      return kept.length === prev.size ? prev : new Set(kept);
    });
  }, [w.openTabIds]);

  const toggleWorkbookCollapse = useCallback(
    (path: string) =>
      setExpanded((prev) => {
        const next = new Set(prev);
        if (next.has(path)) next.delete(path);
        else next.add(path);
        return next;
      }),
    [],
  );

  // The documents of a workbook just opened: a new group starts expanded when it shows several.
  const openTabs = useCallback(
    (items: LibraryItem[], options: OpenOptions) => {
      hideSidebar();
      const ids = items.map((i) => i.id);
      const path = workbookPathOfTab(ids[0]);
      if (path !== null && !latest.current.openTabIds.some((t) => workbookPathOfTab(t) === path)) {
        setExpanded((prev) => {
          const next = new Set(prev);
          if (items.length > 1) next.add(path);
          else next.delete(path);
          return next;
        });
      }
      update((s) => ensureTabsOpen(s, ids, (id) => items.find((i) => i.id === id)?.document, options));
    },
    [hideSidebar, latest, update],
  );

  const openDeps: OpenDeps = useMemo(
    () => ({
      openWorkbookTabs: (address, name, pw) => state.openWorkbookTabs(address, name, pw),
      askPassword: (request) => password.queue.ask(request),
      markEncrypted,
      openTabs,
      alert: showAlert,
    }),
    [state, password.queue, markEncrypted, openTabs],
  );

  const addressOf = useCallback(
    (itemId: string) => libraryWorkbookAddress({ id: library.id ?? '', path: library.path, remote: library.remote }, itemId),
    [library],
  );

  const openLibraryWorkbook = useCallback(
    (item: LibraryItem, options: OpenOptions = {}) => openWorkbookInTabs(openDeps, addressOf(item.id), item.name, options),
    [openDeps, addressOf],
  );

  const openWorkbookFile = useCallback(
    async (path: string, options: OpenOptions = {}) => {
      await openWorkbookFileInTabs(openDeps, path, options);
      showFiles();
    },
    [openDeps, showFiles],
  );

  // Makes sure a workbook is open; false when the user cancelled the password.
  const ensureOpen = useCallback(
    async (address: string, name: string) => (await openWorkbookWithPassword(openDeps, address, name)) !== null,
    [openDeps],
  );

  // Start-up: a stored workbook tab brings back every document of its workbook (of this library,
  // openable without a password); anything else skips the workbook silently.
  const workbookRestorer = useCallback(() => {
    const handled = new Set<string>();
    return async (tabId: string, loaded: LibraryItem[]): Promise<string[]> => {
      const parsed = parseWorkbookTabId(tabId);
      if (!parsed || handled.has(parsed.workbookPath) || library.remote) return [];
      handled.add(parsed.workbookPath);
      const item = loaded.find((i) => i.kind === 'workbook' && addressOf(i.id) === parsed.workbookPath);
      if (!item) return [];
      try {
        const items = await state.openWorkbookTabs(parsed.workbookPath, item.name, null);
        // Its group comes back as a fresh open shows it.
        if (items.length > 1) setExpanded((prev) => new Set([...prev, parsed.workbookPath]));
        for (const doc of items) update((s) => ensureTabsOpen(s, [doc.id], () => doc.document));
        return items.map((i) => i.id);
      } catch {
        return [];
      }
    };
  }, [library.remote, addressOf, state, update]);

  // Tabs of one workbook dropped in a new order: the manifest follows, and the file with it.
  const reorder = useCallback(
    (dragged: string, target: string) => {
      const after = update((s) => reorderTabs(s, dragged, target));
      const path = workbookPathOfTab(dragged);
      if (path === null) return;
      const docIds = after.openTabIds.filter((id) => workbookPathOfTab(id) === path).map((id) => parseWorkbookTabId(id)!.docId);
      state
        .reorderWorkbookTabs(path, docIds)
        .then(() => state.persistWorkbookChange(path))
        .catch((error) => showAlert(`Failed to save: ${errorText(error)}`));
    },
    [update, state],
  );

  // The close and quit flows.
  const sessionsPort: WorkbookSessions = useMemo(
    () => ({
      closeWorkbookSession: (path) => state.closeWorkbookSession(path),
      saveAllWorkbookSessions: () => state.saveAllWorkbookSessions(),
      closeAllWorkbookSessions: () => state.closeAllWorkbookSessions(),
    }),
    [state],
  );

  // The file operations: a deleted workbook is discarded; a renamed one keeps its session.
  const fileOperationsPort: WorkbookSessionsPort = useMemo(
    () => ({
      renameWorkbookSession: async (itemId, name) => state.renameWorkbookSession(addressOf(itemId), name),
      discardWorkbookSession: async (itemId) => {
        const address = addressOf(itemId);
        await state.closeWorkbookSession(address, { discard: true });
        return address;
      },
    }),
    [state, addressOf],
  );

  // Library documents renamed or moved: an open workbook among them keeps its session under the
  // new address, and its tabs and group follow, so later saves reach the file where it now is.
  const followRemap = useCallback(
    (mapping: (id: string) => string) => {
      if (library.remote || !library.path) return;
      const root = withoutTrailingSlash(library.path);
      for (const address of state.openAddresses()) {
        if (!address.startsWith(`${root}/`)) continue;
        const to = `${root}/${mapping(address.slice(root.length + 1))}`;
        if (to === address) continue;
        state.moveWorkbookSession(address, to);
        const prefix = `${address}::`;
        update((s) => remapTabs(s, (id) => (id.startsWith(prefix) ? `${to}::${id.slice(prefix.length)}` : id)));
        setExpanded((prev) => (prev.has(address) ? new Set([...prev].map((p) => (p === address ? to : p))) : prev));
      }
    },
    [library.remote, library.path, state, update],
  );

  // A new library closes the workbooks opened for the one before.
  useEffect(
    () => () => {
      for (const address of state.openAddresses()) {
        state.closeWorkbookSession(address).catch((error) => console.warn('Could not close the workbook:', address, error));
      }
    },
    [state],
  );

  return {
    version,
    password,
    encrypted,
    setEncrypted,
    markEncrypted,
    expandedWorkbookPaths: expanded,
    toggleWorkbookCollapse,
    openTabs,
    openLibraryWorkbook,
    openWorkbookFile,
    ensureOpen,
    workbookRestorer,
    reorder,
    sessionsPort,
    fileOperationsPort,
    followRemap,
    addressOf,
  };
}

export type WorkbookTabs = ReturnType<typeof useWorkbookTabs>;
