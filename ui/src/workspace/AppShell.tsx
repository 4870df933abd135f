// The page's single top component: start-up screens, onboarding and the workspace (rail, left pane,
// tabs, document area), with the save, autosave and close flows and the root's dialogs.
import type { MouseEvent as ReactMouseEvent, ReactNode } from 'react';
import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { ActionIcon, Card, MantineProvider, Text, Tooltip } from '@mantine/core';
import { DatesProvider } from '@mantine/dates';
import { IconLayoutSidebarLeftCollapse, IconLayoutSidebarLeftExpand, IconMoon, IconSun } from '@tabler/icons-react';
import {
  CLOSE_REQUESTED_EVENT,
  OPEN_WORKBOOK_PATH_EVENT,
  UNKNOWN_APP_INFO,
  WikiLinkContext,
  confirmAction,
  errorText,
  getAppInfo,
  invokeCommand,
  isDesktopShell,
  listenEvent,
  logDiagnostic,
  readBookmarks,
  showAlert,
  usePlatform,
  withBridge,
  writeBookmarks,
  type AppInfo,
  type Bookmark,
} from '../foundation';
import { useDismissTogether } from '../menus';
import { createWikiLinkResolver } from '../notes/wikiLinkResolver';
import { detectHeaderRow, readSpreadsheetFile } from '../lists/interchange';
import { frameTheme, useTheme } from '../theme';
import { printDocument } from '../theme';
import { LocalStorageJsonAdapter, LibrarySchemaRepository, LibraryViewsRepository, TableRepository } from '../lists/schema';
import { flushOpenCellEditors } from '../lists/cells/pendingEdits';
import {
  LibrariesPanel,
  LibraryRepository,
  MobileStorageChoice,
  PhoneScreens,
  WorkspacePicker,
  itemFolderPath,
  usePhoneLibraryFlow,
  useLibraries,
  type DocumentPayload,
  type LibraryItem,
} from '../libraries';
import type { DeleteConfirm } from '../explorer';
import {
  DeleteConfirmDialog,
  Explorer,
  LibraryContextMenu,
  FileOperationsController,
  deleteFailureText,
  FileTreeState,
  parentFolderOf,
  useContextMenusState,
  useFileTreeData,
  useFilesSortState,
} from '../explorer';
import {
  BookmarksPanel,
  BookmarksStore,
  exportBookmarks,
  importBookmarksFile,
  openBookmarkTarget,
  type FileDialogs,
} from '../bookmarks';
import { SearchIndex, SearchPanel } from '../search';
import { LeftRail, LEFT_MODE_KEY, MORE_MODES, RAIL_MODES, isLeftMode, type LeftMode } from './LeftRail';
import { TabsBar } from './TabsBar';
import { TabMenu } from './TabMenu';
import { FilesToolbar } from './FilesToolbar';
import { DocumentArea } from './DocumentArea';
import { NamePromptDialog, PromptQueue, UnsavedChangesDialog, type NamePromptRequest } from './dialogs';
import { useTabs } from './useTabs';
import {
  SETTINGS_SELECTION_KEY,
  SettingsPage,
  SettingsTree,
  effectiveSelection,
  readSettingsSelection,
  type SettingsSelection,
} from './settings';
import { useAutosave } from './autosave';
import { FeedbackPlaceholderDialog, ReportIssueButton } from './feedback';
import { ImportDialogs } from './importDialogs';
import { ImportRequests, requestNewWorkbookFromSpreadsheet, type SpreadsheetKind } from './importRequests';
import { ListUndoSlot, shouldUndoList } from './listUndo';
import { createNoteFromLink } from './noteFromLink';
import { watchHandedPaths, workbookUnavailableText } from './openPath';
import { useStableCallback } from './stableCallback';
import { readLocal, writeLocal } from './storage';
import {
  AUTOSAVE_KEY,
  LEAVE_PAGE_TEXT,
  continueUnsaved,
  failureText,
  isSaveChord,
  noWorkbookSessions,
  quit,
  readAutosaveFlag,
  requestCloseTab,
  requestCloseWorkbook,
  saveDocumentForTab as saveDocument,
  saveFailedText,
  switchLibraryText,
  type CloseDeps,
  type Decision,
  type QuitDeps,
  type UnsavedRequest,
} from './saveFlows';
import {
  activateTab,
  closeRemovedTabs,
  closeTab,
  dirtyTabIds,
  ensureTabsOpen,
  fillDraft,
  isWorkbookTabId,
  markSaved,
  pinTab,
  readStoredTabs,
  remapTabs,
  reorderTabs,
  restoredActiveId,
  toggleReading,
  updateActiveDraft,
  workbookPathOfTab,
  type OpenOptions,
} from './tabs';
import './workspace.css';

// The panes around the document re-render only when their own props change, not on every keystroke
// in a note (the draft lives in the workspace's state).
const MemoLeftRail = memo(LeftRail);
const MemoTabsBar = memo(TabsBar);
const MemoFilesToolbar = memo(FilesToolbar);
const MemoExplorer = memo(Explorer);
const MemoBookmarksPanel = memo(BookmarksPanel);
const MemoSearchPanel = memo(SearchPanel);
const MemoLibrariesPanel = memo(LibrariesPanel);
const MemoDocumentArea = memo(DocumentArea);

const ThemeToggle = memo(function ThemeToggle({ theme, onToggle }: { theme: 'light' | 'dark'; onToggle: () => void }) {
  return (
    <Tooltip label={theme === 'dark' ? 'Light mode' : 'Dark mode'}>
      <ActionIcon
        variant="subtle"
        aria-label={theme === 'dark' ? 'Switch to light mode' : 'Switch to dark mode'}
        onClick={onToggle}
      >
        {theme === 'dark' ? <IconSun size={16} stroke={1.8} /> : <IconMoon size={16} stroke={1.8} />}
      </ActionIcon>
    </Tooltip>
  );
});

// Narrow window only: brings the left pane back over the content.
function ShowFileListButton({ onClick }: { onClick: (event: ReactMouseEvent) => void }) {
  return (
    <Tooltip label="Show file list">
      <ActionIcon variant="subtle" className="narrow-only" aria-label="Show file list" onClick={onClick}>
        <IconLayoutSidebarLeftExpand size={16} stroke={1.8} />
      </ActionIcon>
    </Tooltip>
  );
}

const noGroupLabel = () => null;
const noDescription = () => null;
const noop = () => {};

export const LEFT_PANE_WIDTH_KEY = 'vorn.ui.leftPaneWidth';
export const MIN_PANE_WIDTH = 150;
export const MAX_PANE_WIDTH = 420;

export function clampPaneWidth(width: number): number {
  return Math.round(Math.min(MAX_PANE_WIDTH, Math.max(MIN_PANE_WIDTH, width)));
}

function initialPaneWidth(): number {
  const stored = readLocal(LEFT_PANE_WIDTH_KEY);
  return stored === null ? 250 : clampPaneWidth(parseInt(stored, 10));
}

const storage = {
  getItem: (key: string) => readLocal(key),
  setItem: (key: string, value: string) => writeLocal(key, value),
};

export function AppShell() {
  const { theme, toggleTheme } = useTheme();
  return (
    <MantineProvider
      forceColorScheme={theme}
      theme={frameTheme}
    >
      <span data-testid="shell-mode" hidden>
        {isDesktopShell() ? 'desktop shell' : 'plain browser'}
      </span>
      {/* Date pickers start their weeks on Sunday. */}
      <DatesProvider settings={{ firstDayOfWeek: 0 }}>
        <AppRoot theme={theme} onToggleTheme={toggleTheme} />
      </DatesProvider>
    </MantineProvider>
  );
}

function Gate({ text }: { text: string }) {
  return (
    <div className="workspace-gate">
      <Card className="workspace-picker" withBorder padding="xl">
        <Text>{text}</Text>
      </Card>
    </div>
  );
}

// A bookmark of another library waits here until that library is the active one.
export interface PendingBookmark {
  current: Bookmark | null;
}

function AppRoot({ theme, onToggleTheme }: { theme: 'light' | 'dark'; onToggleTheme: () => void }) {
  const libs = useLibraries();
  const { store } = libs;
  const activeIdRef = useRef<string | null>(null);
  activeIdRef.current = libs.activeLibraryId;
  const [bookmarks] = useState(
    () => new BookmarksStore({ read: readBookmarks, write: writeBookmarks }, () => activeIdRef.current),
  );
  const [pendingBookmark] = useState<PendingBookmark>(() => ({ current: null }));
  // Read once the registry is loaded: by then the application directory exists.
  useEffect(() => {
    if (libs.libraryPathLoaded) bookmarks.load().catch((error) => console.warn('Could not read the bookmarks:', error));
  }, [libs.libraryPathLoaded, bookmarks]);
  const phone = usePhoneLibraryFlow(store, usePlatform().isMobile);
  return (
    <>
      <RootScreen libs={libs} phone={phone}>
        {/* A new library or folder starts a new workspace: tabs of one library never resolve in another. */}
        <Workspace
          key={`${libs.activeLibraryId}|${libs.libraryPath}`}
          libs={libs}
          bookmarks={bookmarks}
          pendingBookmark={pendingBookmark}
          theme={theme}
          onToggleTheme={onToggleTheme}
          onAddPhoneLibrary={phone.startAddLibrary}
        />
      </RootScreen>
      <PhoneScreens flow={phone} />
    </>
  );
}

// The start-up gates and onboarding; the workspace once a library is ready.
function RootScreen({ libs, phone, children }: { libs: Libs; phone: ReturnType<typeof usePhoneLibraryFlow>; children: ReactNode }) {
  const { store } = libs;
  if (!libs.libraryPathLoaded) return <Gate text="Loading..." />;
  if (libs.libraryPath && !libs.libraryChecked) return <Gate text="Loading library..." />;
  if (libs.libraryMissing) {
    return (
      <WorkspacePicker mode="reselect" missingPath={libs.libraryPath} onSelectFolder={() => selectFolder(store.selectLibraryFolder)} />
    );
  }
  if (libs.needsMobileStorageChoice) {
    return <MobileStorageChoice onInApp={phone.chooseInApp} onDeviceFolder={phone.chooseDeviceFolder} waiting={phone.waiting} />;
  }
  if (!libs.activeLibraryId) return <WorkspacePicker onSelectFolder={() => selectFolder(store.selectLibraryFolder)} />;
  return <>{children}</>;
}

function selectFolder(run: () => Promise<void>): void {
  run().catch((error) => showAlert(failureText('Failed to choose the folder: ', error)));
}

type Libs = ReturnType<typeof useLibraries>;

interface WorkspaceProps {
  libs: Libs;
  bookmarks: BookmarksStore;
  pendingBookmark: PendingBookmark;
  theme: 'light' | 'dark';
  onToggleTheme: () => void;
  // Phone: adding a library goes through the device's folder screens.
  onAddPhoneLibrary: () => void;
}

const bookmarkDialogs: FileDialogs = {
  save: (options) => withBridge((b) => b.dialog.save(options)),
  open: async (options) => {
    const chosen = await withBridge((b) => b.dialog.open(options));
    return typeof chosen === 'string' ? chosen : null;
  },
};

function Workspace({ libs, bookmarks, pendingBookmark, theme, onToggleTheme, onAddPhoneLibrary }: WorkspaceProps) {
  const platform = usePlatform();
  const { store } = libs;
  const desktop = libs.desktopShell;
  const activeLibrary = libs.libraries.find((l) => l.id === libs.activeLibraryId) ?? null;
  const remote = activeLibrary?.kind === 'remote' ? (activeLibrary.remote ?? null) : null;
  const remoteKey = JSON.stringify(remote);

  const [adapter] = useState(() => new LocalStorageJsonAdapter(storage));
  const repository = useMemo(
    () => new LibraryRepository({ adapter, libraryPath: libs.libraryPath, remote: remote }),
    // The remote record is compared by its text.
    [adapter, libs.activeLibraryId, libs.libraryPath, remoteKey],
  );
  const tableRepository = useMemo(
    () =>
      new TableRepository(
        new LibrarySchemaRepository({ invokeCommand, libraryPath: libs.libraryPath, isDesktop: desktop, storage }),
      ),
    [libs.libraryPath, desktop],
  );

  // ---- loaded items: the explorer's tree state holds them ----
  const [tree] = useState(() => new FileTreeState(null));
  const treeData = useFileTreeData(tree);
  const items = treeData.items;
  const titles = treeData.documentTitles;
  const setItems = useCallback(
    (next: LibraryItem[] | ((prev: LibraryItem[]) => LibraryItem[])) =>
      tree.setItems(typeof next === 'function' ? next(tree.state.items) : next),
    [tree],
  );
  // Built with the first repository: the Search panel, when it is the stored mode, asks for the
  // index before this component's own effects run.
  const [searchIndex] = useState(() => new SearchIndex(repository));
  useEffect(() => searchIndex.setSource(repository), [searchIndex, repository]);
  const searchBuilding = useSyncExternalStore(searchIndex.subscribe, searchIndex.getIsBuilding);
  const bookmarkList = useSyncExternalStore(bookmarks.subscribe, bookmarks.getSnapshot);
  const menus = useContextMenusState();
  const { filesSort, setFilesSort } = useFilesSortState();
  const { tabs, latest, update, allowPersistingOpenTabIds, reset } = useTabs();

  const resolveItem = useCallback((id: string) => tree.state.items.find((item) => item.id === id), [tree]);

  const ensureContentLoaded = useCallback(
    async (item: LibraryItem): Promise<LibraryItem> => {
      try {
        const loaded = await repository.ensureContentLoaded(item);
        if (loaded !== item) setItems((prev) => prev.map((i) => (i.id === item.id ? loaded : i)));
        return loaded;
      } catch (error) {
        console.error('Failed to load document content:', error);
        showAlert(`Couldn't load "${item.name}": ${errorText(error)}`);
        return item;
      }
    },
    [repository, setItems],
  );

  const refreshMetadata = useCallback(async () => {
    try {
      await tree.refreshRepositoryMetadata();
    } catch (error) {
      console.error('Failed to refresh library metadata:', error);
    }
  }, [tree]);

  // ---- start-up load ----
  const ready = !!libs.libraryPath && !libs.libraryMissing && libs.libraryChecked;
  useEffect(() => {
    let cancelled = false;
    if (!ready) {
      tree.setRepository(null);
      void tree.loadLibrary();
      reset();
      return;
    }
    (async () => {
      try {
        // The root, the folder list, the titles, then the folders left open by the last run.
        tree.setRepository(repository);
        await tree.loadLibrary();
        if (cancelled) return;
        await restoreTabs(tree.state.items);
        if (!cancelled) allowPersistingOpenTabIds();
        if (!cancelled) settlePendingBookmark();
      } catch (error) {
        if (cancelled) return;
        console.error('Failed to load library contents:', error);
        const text = errorText(error);
        if (text.includes('Your Microsoft sign-in has expired')) {
          const reconnect = await confirmAction(text, {
            title: 'SharePoint sign-in expired',
            okLabel: 'Reconnect now',
            cancelLabel: 'Later',
          });
          if (reconnect) showAppSettings('sharepoint');
        } else {
          showAlert(`Failed to load library contents: ${text}`);
        }
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [ready, repository]);

  // Tabs of the previous run; workbook tabs come back once workbook sessions are available.
  const restoreTabs = async (loaded: LibraryItem[]) => {
    try {
      const stored = readStoredTabs(readLocal);
      const restored: string[] = [];
      for (const id of stored.openTabIds) {
        if (isWorkbookTabId(id)) continue;
        const item = loaded.find((i) => i.id === id);
        if (!item) continue;
        const withContent = await ensureContentLoaded(item);
        update((s) => ensureTabsOpen(s, [id], () => withContent.document));
        restored.push(id);
      }
      const active = restoredActiveId(restored, stored.activeTabId);
      if (active !== null) update((s) => activateTab(s, active));
    } catch (error) {
      console.warn('Could not restore the open tabs:', error);
    }
  };

  // ---- opening ----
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
  // Narrow window: only one of the left pane and the content pane shows, after this flag.
  const [sidebarShown, setSidebarShown] = useState(true);
  const hideSidebar = useCallback(() => setSidebarShown(false), []);
  const showDocument = useCallback(
    (id: string, options: OpenOptions = {}) => {
      hideSidebar();
      return openFileInTab(id, options);
    },
    [hideSidebar, openFileInTab],
  );
  // Workbook sessions are a later feature: a workbook asked for by path is reported, never dropped.
  const openWorkbookFile = useCallback(async (path: string) => {
    console.warn('Workbook not opened:', path);
    showAlert(workbookUnavailableText(path));
  }, []);

  // Wiki links, search results and bookmarks: an id in a folder not listed yet has its folder revealed first.
  const navigateToItem = useCallback(
    (id: string) => {
      void (async () => {
        const known = resolveItem(id);
        if (!known && /\.vorn$/i.test(id)) {
          await openWorkbookFile(`${(libs.libraryPath ?? '').replace(/[\\/]+$/, '')}/${id}`.replace(/\\/g, '/'));
          return;
        }
        const folder = parentFolderOf(id);
        if (!known && folder !== '') await tree.requestExpandFolder(folder);
        await showDocument(id, { preview: true });
      })();
    },
    [resolveItem, tree, showDocument, openWorkbookFile, libs.libraryPath],
  );

  // ---- saving ----
  const routeSave = useCallback(
    async (id: string, item: LibraryItem, document: DocumentPayload) => {
      logDiagnostic('tab.save', {
        tab: id,
        kind: item.kind,
        rows: Array.isArray(document.rows) ? document.rows.length : 0,
        markdownBytes: (document.markdown ?? '').length,
      });
      if (repository.isRemoteBacked && item.kind === 'note') {
        await repository.saveNoteContent(id, document);
        const updatedAt = new Date().toISOString();
        setItems((prev) => prev.map((i) => (i.id === id ? { ...i, document, updatedAt } : i)));
        searchIndex.replaceDocument({ ...item, document });
        return;
      }
      setItems(await repository.updateDocument(id, document));
      searchIndex.replaceDocument({ ...item, document });
      void refreshMetadata();
      // Task index and workflow entries of a saved list are kept in step by the tasks feature.
    },
    [repository, setItems, refreshMetadata, searchIndex],
  );

  const saveDocumentForTab = useCallback(
    (id: string, document?: DocumentPayload) =>
      saveDocument(
        {
          draftOf: (tabId) => latest.current.tabDrafts[tabId],
          resolveItem,
          isList: (item) => item.kind === 'list',
          // The table repository's validator compiles code, which the page's policy refuses.
          validateRows: (item, rows) => tableRepository.validateRows(item.name, rows),
          route: routeSave,
          markSaved: (tabId, doc, savedFrom) => update((s) => markSaved(s, tabId, doc, savedFrom)),
          alert: showAlert,
        },
        id,
        document,
      ),
    [latest, resolveItem, tableRepository, routeSave, update],
  );

  const saveActiveDocument = useCallback(
    async (document?: DocumentPayload) => {
      const id = latest.current.activeTabId;
      return id === null ? false : saveDocumentForTab(id, document);
    },
    [latest, saveDocumentForTab],
  );

  const saveActiveWithAlert = useCallback(() => {
    flushOpenCellEditors();
    saveActiveDocument().catch((error) => showAlert(saveFailedText(error)));
  }, [saveActiveDocument]);

  // ---- autosave ----
  const [autosaveEnabled, setAutosaveEnabled] = useState(() => readAutosaveFlag(readLocal));
  const toggleAutosave = useCallback(() => {
    setAutosaveEnabled((on) => {
      writeLocal(AUTOSAVE_KEY, on ? 'false' : 'true');
      return !on;
    });
  }, []);
  useAutosave(autosaveEnabled, tabs.activeTabId, {
    flush: flushOpenCellEditors,
    activeTabId: () => latest.current.activeTabId,
    isDirty: (id) => latest.current.tabDirty[id] === true,
    saveActive: () => saveActiveDocument(),
    alert: showAlert,
  });

  // ---- closing and quitting ----
  const [unsaved, setUnsaved] = useState<UnsavedRequest | null>(null);
  const unsavedRef = useRef<UnsavedRequest | null>(null);
  const [decisions, setDecisions] = useState<Record<string, Decision>>({});
  const closePermission = useRef(false);
  const sessions = noWorkbookSessions;

  const openUnsaved = useCallback((request: UnsavedRequest | null) => {
    unsavedRef.current = request;
    setUnsaved(request);
    setDecisions({});
  }, []);

  const closeDeps: CloseDeps = useMemo(
    () => ({
      openTabIds: () => latest.current.openTabIds,
      isDirty: (id) => latest.current.tabDirty[id] === true,
      sessions,
      closeTab: (id) => update((s) => closeTab(s, id)),
      alert: showAlert,
      openDialog: openUnsaved,
    }),
    [latest, sessions, update, openUnsaved],
  );

  const quitDeps: QuitDeps = useMemo(
    () => ({
      sessions,
      confirm: (message) => confirmAction(message),
      log: (event, detail) => logDiagnostic(event, detail),
      setClosePermission: (allowed) => {
        closePermission.current = allowed;
      },
      destroyWindow: () => withBridge((b) => b.window.destroy()),
    }),
    [sessions],
  );

  const onCloseRequested = useRef<() => void>(() => {});
  useEffect(() => {
    onCloseRequested.current = () => {
      if (closePermission.current) {
        void quitDeps.destroyWindow();
        return;
      }
      flushOpenCellEditors();
      if (unsavedRef.current) return;
      const dirty = dirtyTabIds(latest.current);
      logDiagnostic('quit.requested', { dirtyTabs: dirty });
      if (dirty.length === 0) {
        closePermission.current = true;
        void quit(quitDeps);
      } else {
        openUnsaved({ kind: 'application', tabIds: dirty });
      }
    };
  });
  useEffect(() => {
    let disposed = false;
    let unlisten: (() => void) | null = null;
    void listenEvent(CLOSE_REQUESTED_EVENT, () => onCloseRequested.current()).then((u) => {
      if (disposed) u();
      else unlisten = u;
    });
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      flushOpenCellEditors();
      if (dirtyTabIds(latest.current).length === 0) return;
      event.preventDefault();
      event.returnValue = LEAVE_PAGE_TEXT;
      return LEAVE_PAGE_TEXT;
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [latest]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isSaveChord(event)) return;
      event.preventDefault();
      saveActiveWithAlert();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [saveActiveWithAlert]);

  // Ctrl/Cmd+Z outside text fields and dialogs undoes the active list's last change.
  const [listUndo] = useState(() => new ListUndoSlot());
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!shouldUndoList(event, listUndo)) return;
      event.preventDefault();
      listUndo.current?.undo();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [listUndo]);

  const continueDialog = useCallback(() => {
    const request = unsavedRef.current;
    if (!request) return;
    void continueUnsaved(
      { ...closeDeps, ...quitDeps, save: (id) => saveDocumentForTab(id), dismiss: () => openUnsaved(null) },
      request,
      decisions,
    );
  }, [closeDeps, quitDeps, saveDocumentForTab, openUnsaved, decisions]);

  // ---- left pane ----
  const [mode, setModeState] = useState<string>(() => readLocal(LEFT_MODE_KEY) ?? 'files');
  const setMode = useCallback((next: LeftMode) => {
    writeLocal(LEFT_MODE_KEY, next);
    setModeState(next);
  }, []);
  const [settingsSelection, setSettingsSelectionState] = useState<SettingsSelection>(() =>
    readSettingsSelection(readLocal(SETTINGS_SELECTION_KEY)),
  );
  const storeSettingsSelection = useCallback((next: SettingsSelection) => {
    writeLocal(SETTINGS_SELECTION_KEY, JSON.stringify(next));
    setSettingsSelectionState(next);
  }, []);
  const selectSettings = useCallback(
    (next: SettingsSelection) => {
      storeSettingsSelection(next);
      hideSidebar();
    },
    [storeSettingsSelection, hideSidebar],
  );
  const showAppSettings = useCallback(
    (category: string) => {
      selectSettings({ scope: 'app', category });
      setMode('settings');
    },
    [selectSettings, setMode],
  );
  const [expandedSettings, setExpandedSettings] = useState<ReadonlySet<string>>(
    () => new Set(['vorn', ...(libs.activeLibraryId ? [libs.activeLibraryId] : [])]),
  );
  const toggleSettingsNode = (key: string) =>
    setExpandedSettings((prev) => {
      const next = new Set(prev);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const openLibrarySettings = (id: string) => {
    selectSettings({ scope: 'library', libraryId: id, section: 'location' });
    setExpandedSettings((prev) => new Set([...prev, id]));
    setMode('settings');
  };
  const [paneWidth, setPaneWidth] = useState(initialPaneWidth);
  const [resizing, setResizing] = useState(false);
  // While a list prints, its editor lays out every row, not only the visible ones.
  const [listPrintMode, setListPrintMode] = useState(false);
  useEffect(() => {
    if (!resizing) return;
    let width = paneWidth;
    const move = (e: MouseEvent) => {
      width = clampPaneWidth(e.clientX);
      setPaneWidth(width);
    };
    const up = () => {
      setResizing(false);
      writeLocal(LEFT_PANE_WIDTH_KEY, String(width));
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [resizing]);

  // ---- explorer: file operations and the references they keep in step ----
  const viewsRepository = useMemo(
    () => new LibraryViewsRepository({ invokeCommand, libraryPath: libs.libraryPath, isDesktop: desktop, storage }),
    [libs.libraryPath, desktop],
  );
  const operations = useMemo(() => {
    const schemas = tableRepository.schemaRepository;
    return new FileOperationsController({
      repository,
      libraryPath: libs.libraryPath,
      libraryId: libs.activeLibraryId,
      tree,
      tabs: {
        openTabIds: () => latest.current.openTabIds,
        remapTabIds: (mapping) => {
          // Edits an editor has not handed over yet join the draft first, which then moves with its tab.
          flushOpenCellEditors();
          update((s) => remapTabs(s, mapping));
        },
        closeTabs: (ids, next) => {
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
      closeMenus: menus.closeMenus,
      setLeftMode: (m) => setMode(m),
      alert: showAlert,
      invokeCommand,
      writeClipboard: (text) => navigator.clipboard.writeText(text),
      errorText,
    });
  }, [
    repository,
    libs.libraryPath,
    libs.activeLibraryId,
    tree,
    latest,
    update,
    showDocument,
    saveActiveDocument,
    bookmarks,
    searchIndex,
    tableRepository,
    viewsRepository,
    menus.closeMenus,
    setMode,
  ]);

  // The item, folder, pane, tab and library menus close together.
  const anyContextMenu = Boolean(
    menus.contextMenu || menus.folderContextMenu || menus.paneContextMenu || menus.tabContextMenu || menus.libraryContextMenu,
  );
  useDismissTogether(anyContextMenu, menus.closeAllMenus);

  // ---- bookmarks ----
  const openBookmark = (bookmark: Bookmark) => {
    const done = openBookmarkTarget(bookmark, {
      activeLibraryId: libs.activeLibraryId,
      switchLibrary: (id) => {
        pendingBookmark.current = bookmark;
        void switchLibrary(id);
      },
      setLeftMode: setMode,
      requestExpandFolder: (path) => void tree.requestExpandFolder(path),
      navigateToItem: (id) => navigateToItem(id),
    });
    if (done) pendingBookmark.current = null;
  };
  // A bookmark of this library chosen while another one was active: opened once this one has loaded.
  const settlePendingBookmark = () => {
    const pending = pendingBookmark.current;
    if (pending && pending.libraryId === libs.activeLibraryId) openBookmark(pending);
  };

  // ---- prompts and the library menu ----
  const [prompt, setPrompt] = useState<NamePromptRequest | null>(null);
  const [promptQueue] = useState(() => new PromptQueue<NamePromptRequest, string>(setPrompt));
  useEffect(() => () => promptQueue.answer(null), [promptQueue]);

  const registryAction = (what: string, run: () => Promise<void>) => {
    run().catch((error) => showAlert(failureText(what, error)));
  };

  // Changing the active library closes every tab; unsaved drafts are not dropped without asking.
  const confirmLeavingLibrary = async (): Promise<boolean> => {
    const dirty = dirtyTabIds(latest.current);
    if (dirty.length === 0) return true;
    return confirmAction(switchLibraryText(dirty.map((id) => resolveItem(id)?.name ?? id))).catch(() => false);
  };
  const switchLibrary = async (id: string) => {
    if (id === libs.activeLibraryId || (await confirmLeavingLibrary())) store.switchLibrary(id);
  };
  const addLibrary = () =>
    registryAction('Failed to add library: ', async () => {
      if (!(await confirmLeavingLibrary())) return;
      if (platform.isMobile) onAddPhoneLibrary();
      else await store.addNewLibrary();
    });
  const removeLibrary = (id: string) =>
    registryAction('Failed to remove library: ', async () => {
      if (id !== libs.activeLibraryId || (await confirmLeavingLibrary())) await store.unlinkLibrary(id);
    });

  const renameLibraryFlow = async (id: string) => {
    const library = libs.libraries.find((l) => l.id === id);
    if (!library) return;
    const name = await promptQueue.ask({ title: 'Rename library', initialValue: library.name });
    if (name && name !== library.name) registryAction('Failed to rename library: ', () => store.renameLibrary(id, name));
  };

  // ---- the tab menu ----
  // The inline rename lives in the tree: show the Files mode and the item's folder first.
  const renameInTree = async (id: string) => {
    setMode('files');
    const folder = parentFolderOf(id);
    if (folder !== '') await tree.requestExpandFolder(folder);
    tree.startRename({ id });
  };
  const workbookItemAt = (path: string) => {
    const base = (libs.libraryPath ?? '').replace(/\\/g, '/').replace(/\/+$/, '');
    const wanted = path.replace(/\\/g, '/');
    return items.find((i) => i.kind === 'workbook' && (i.id === wanted || `${base}/${i.id}` === wanted));
  };
  const runTabMenuDelete = async (confirm: DeleteConfirm) => {
    try {
      if (confirm.kind === 'folder') await operations.handleDeleteFolder(confirm.id);
      else await operations.handleDelete(confirm.id);
    } catch (error) {
      showAlert(deleteFailureText(confirm.id, errorText(error)));
    }
  };

  // ---- derived ----
  const activeId = tabs.activeTabId;
  const activeItem = activeId ? items.find((i) => i.id === activeId) : undefined;
  const draft = activeId ? tabs.tabDrafts[activeId] : undefined;
  useEffect(() => {
    if (activeId && activeItem && draft === undefined) update((s) => fillDraft(s, activeId, activeItem.document));
  }, [activeId, activeItem, draft, update]);

  const listServices = useMemo(
    () => ({ items, tableRepository, viewsRepository, undoSlot: listUndo }),
    [items, tableRepository, viewsRepository, listUndo],
  );
  const noteTitles = useMemo(() => titles.map((t) => ({ id: t.id, title: t.title })), [titles]);
  const validMode = isLeftMode(mode);

  // ---- wiki links: one resolver over the library's titles, for notes and list fields alike ----
  const onCreateNoteFromLink = useStableCallback((title: string) => {
    const active = latest.current.activeTabId;
    void createNoteFromLink(
      {
        create: (folder) => (folder ? repository.createInFolder('note', folder) : repository.create('note')),
        rename: (id, name) => repository.rename(id, name),
        setItems,
        refreshMetadata: () => void refreshMetadata(),
        markStale: searchIndex.markStale,
        openTab: (id, loaded) => {
          hideSidebar();
          update((s) => ensureTabsOpen(s, [id], () => loaded.find((i) => i.id === id)?.document, { preview: false }));
        },
        alert: showAlert,
        errorText,
      },
      title,
      active !== null && resolveItem(active) ? active : null,
    );
  });
  const wikiLinks = useMemo(
    () => createWikiLinkResolver(noteTitles, navigateToItem, onCreateNoteFromLink),
    [noteTitles, navigateToItem, onCreateNoteFromLink],
  );

  // ---- workbook paths handed over by the desktop program ----
  useEffect(
    () =>
      watchHandedPaths({
        takePendingPath: async () => (isDesktopShell() ? invokeCommand('vorn_take_pending_open_path') : null),
        listen: (handler) => listenEvent(OPEN_WORKBOOK_PATH_EVENT, handler),
        openWorkbookFile,
        showFiles: () => setMode('files'),
        warn: (message, detail) => console.warn(message, detail),
      }),
    [openWorkbookFile, setMode],
  );

  // ---- "Report an issue" ----
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [appInfo, setAppInfo] = useState<AppInfo>(UNKNOWN_APP_INFO);
  const onReportIssue = useStableCallback(() => {
    setFeedbackOpen(true);
    void getAppInfo().then(setAppInfo);
  });

  // ---- import requests ----
  const onShowServiceSettings = useStableCallback((category: string) => showAppSettings(category));
  const [imports] = useState(() => new ImportRequests({ showSettings: (c) => onShowServiceSettings(c), alert: showAlert }));
  const onNewWorkbookFromSpreadsheet = useStableCallback(
    (kind: SpreadsheetKind) =>
      void requestNewWorkbookFromSpreadsheet(imports, kind, {
        pickFile: async (title, filter) => {
          const chosen = await withBridge((b) => b.dialog.open({ title, filters: [filter], multiple: false }));
          return typeof chosen === 'string' ? chosen : null;
        },
        read: (path) => readSpreadsheetFile(invokeCommand, path),
        detectHeader: detectHeaderRow,
        alert: showAlert,
      }).catch((error) => showAlert(`Failed to read spreadsheet: ${errorText(error)}`)),
  );

  // ---- settings pages: what a library's settings report back ----
  const libraryCallbacks = (libraryId: string) => ({
    // Participants and the current user are read by their own feature when it is part of the build.
    onParticipantsChanged: () => {},
    onCurrentUserChanged: () => {},
    onTemplatesLocationChanged: (location: string | null) =>
      registryAction('Failed to save the templates location: ', () => store.setLibraryTemplatesLocation(libraryId, location)),
    onLibraryFolderChanged: (path: string) =>
      registryAction('Failed to move the library: ', () => store.relocateLibrary(libraryId, path)),
  });

  // Handed to memoized panes: the same functions on every render.
  const onSwitchLibrary = useStableCallback((id: string) => void switchLibrary(id));
  const onNewNote = useStableCallback(() => void operations.handleCreate());
  const onNewFolder = useStableCallback(() => void operations.handleCreateFolder(''));
  const onAddLibrary = useStableCallback(addLibrary);
  const onOpenItem = useStableCallback((id: string, { preview }: { preview?: boolean }) => void showDocument(id, { preview }));
  const onToggleBookmark = useStableCallback((path: string, name: string, kind: Parameters<BookmarksStore['toggleBookmark']>[2]) =>
    bookmarks.toggleBookmark(path, name, kind),
  );
  const onOpenBookmark = useStableCallback(openBookmark);
  const onRemoveBookmark = useStableCallback((id: string) => void bookmarks.removeById(id).catch(() => {}));
  const onExportBookmarks = useStableCallback(
    () => void exportBookmarks(bookmarks.bookmarks, bookmarkDialogs, invokeCommand, showAlert),
  );
  const onImportBookmarks = useStableCallback(
    () => void importBookmarksFile(bookmarks.importBookmarks, bookmarkDialogs, invokeCommand, showAlert),
  );
  const onLibrariesSwitch = useStableCallback((id: string) => {
    void switchLibrary(id);
    setMode('files');
  });
  const onLibraryContextMenu = useStableCallback((e: { preventDefault?: () => void; clientX: number; clientY: number }, id: string) => {
    e.preventDefault?.();
    menus.patch({ libraryContextMenu: { libraryId: id, x: e.clientX, y: e.clientY } });
  });
  const onOpenLibrarySettings = useStableCallback(openLibrarySettings);
  const onSelectTab = useStableCallback((id: string) => void showDocument(id));
  const onDoubleClickTab = useStableCallback((id: string) => update((s) => pinTab(s, id)));
  const onCloseTab = useStableCallback((id: string) => void requestCloseTab(closeDeps, id));
  const onCloseWorkbook = useStableCallback((path: string) => void requestCloseWorkbook(closeDeps, path));
  const onTabContextMenu = useStableCallback((e: ReactMouseEvent, id: string) => menus.openTabContextMenu(e, id));
  const onWorkbookContextMenu = useStableCallback((e: ReactMouseEvent, path: string) =>
    menus.openWorkbookContextMenu(e, path),
  );
  const onReorderTabs = useStableCallback((dragged: string, target: string) =>
    update((s) => reorderTabs(s, dragged, target)),
  );
  const onPrint = useStableCallback(
    () =>
      void printDocument({
        name: activeItem?.name,
        kind: activeItem?.kind === 'list' ? 'list' : 'note',
        setListPrintMode,
      }),
  );
  const onDraftChange = useStableCallback((doc: DocumentPayload) => update((s) => updateActiveDraft(s, doc)));
  // A note may hand its text over once typing pauses, when its tab is no longer the active one.
  const onMarkdownChange = useStableCallback((markdown: string, id?: string) =>
    update((s) => {
      const tabId = id ?? s.activeTabId;
      const current = tabId ? s.tabDrafts[tabId] : undefined;
      if (!tabId || !current) return s;
      return { ...updateActiveDraft({ ...s, activeTabId: tabId }, { ...current, markdown }), activeTabId: s.activeTabId };
    }),
  );
  const onRenameItem = useStableCallback((id: string, name: string) => void operations.renameItem(id, name));
  const onToggleReadingMode = useStableCallback(() =>
    update((s) => (activeItem?.kind === 'note' ? toggleReading(s) : s)),
  );
  const libraryRoot = desktop && libs.libraryPath && !remote ? libs.libraryPath.replace(/[\\/]+$/, '') : null;
  // A note's images live in the "assets" folder beside it, which is also the folder its save sweeps.
  const noteFolder = activeItem?.kind === 'note' ? itemFolderPath(activeItem.id) : '';
  const attachmentBaseDir = libraryRoot && noteFolder ? `${libraryRoot}/${noteFolder}` : libraryRoot;

  const leftPane = () => {
    if (mode === 'files') {
      return (
        <>
          <MemoFilesToolbar
            libraries={libs.libraries}
            activeLibraryId={libs.activeLibraryId}
            tree={tree}
            filesSort={filesSort}
            onSwitchLibrary={onSwitchLibrary}
            onNewNote={onNewNote}
            onNewFolder={onNewFolder}
            onNewLibrary={onAddLibrary}
            onSort={setFilesSort}
            onNewWorkbookFromSpreadsheet={desktop && !platform.isMobile ? onNewWorkbookFromSpreadsheet : undefined}
          />
          <MemoExplorer
            tree={tree}
            operations={operations}
            menus={menus}
            repository={repository}
            libraryId={libs.activeLibraryId}
            libraryPath={libs.libraryPath}
            isDesktopShell={desktop}
            filesSort={filesSort}
            activeTabId={activeId}
            tabDirty={tabs.tabDirty}
            openItem={onOpenItem}
            bookmarks={bookmarkList}
            toggleBookmark={onToggleBookmark}
            alert={showAlert}
          />
        </>
      );
    }
    if (mode === 'bookmarks') {
      return (
        <MemoBookmarksPanel
          bookmarks={bookmarkList}
          titleById={treeData.titleById}
          activeTabId={activeId}
          onSelect={onOpenBookmark}
          onRemove={onRemoveBookmark}
          onExport={onExportBookmarks}
          onImport={onImportBookmarks}
        />
      );
    }
    if (mode === 'search') {
      return (
        <MemoSearchPanel
          activeTabId={activeId}
          isBuilding={searchBuilding}
          onEnsureIndex={searchIndex.ensureIndex}
          onSearch={searchIndex.search}
          onSelect={navigateToItem}
        />
      );
    }
    if (mode === 'libraries') {
      return (
        <MemoLibrariesPanel
          libraries={libs.libraries}
          activeLibraryId={libs.activeLibraryId}
          desktopShell={desktop}
          onSwitch={onLibrariesSwitch}
          onContextMenu={onLibraryContextMenu}
          onAdd={onAddLibrary}
          onOpenSettings={onOpenLibrarySettings}
        />
      );
    }
    if (mode === 'settings') {
      return (
        <>
          <div className="pane-toolbar">
            <h3>Settings</h3>
          </div>
          <SettingsTree
            libraries={libs.libraries}
            expanded={expandedSettings}
            selection={effectiveSelection(settingsSelection, libs.libraries)}
            onToggle={toggleSettingsNode}
            onSelect={selectSettings}
          />
        </>
      );
    }
    const label = [...RAIL_MODES, ...MORE_MODES].find((m) => m.id === mode)?.label ?? 'Files';
    return (
      <>
        <div className="pane-toolbar">
          <h3>{label}</h3>
        </div>
        <p className="pane-empty">This mode is planned for a later phase.</p>
      </>
    );
  };

  const showFileList = (event: ReactMouseEvent) => {
    // Inside the content pane, whose clicks hide the list again.
    event.stopPropagation();
    setSidebarShown(true);
  };

  return (
    <WikiLinkContext.Provider value={wikiLinks}>
    <div
      className={`workspace${resizing ? ' resizing' : ''}${sidebarShown ? ' sidebar-shown' : ''}`}
      style={{ ['--left-pane-width' as string]: `${paneWidth}px` }}
    >
      <aside className="left-pane">
        <MemoLeftRail mode={validMode ? mode : ''} onMode={setMode} />
        {leftPane()}
      </aside>
      <div
        className="pane-resizer"
        role="separator"
        aria-label="Resize files pane"
        aria-orientation="vertical"
        aria-valuemin={MIN_PANE_WIDTH}
        aria-valuemax={MAX_PANE_WIDTH}
        aria-valuenow={paneWidth}
        onMouseDown={(e) => {
          e.preventDefault();
          setResizing(true);
        }}
      />
      <main className="content-pane" onClick={hideSidebar}>
        {mode === 'settings' ? (
          <>
            <div className="narrow-bar narrow-only">
              <ShowFileListButton onClick={showFileList} />
            </div>
            <SettingsPage
              selection={effectiveSelection(settingsSelection, libs.libraries)}
              libraries={libs.libraries}
              activeLibraryId={libs.activeLibraryId}
              libraryCallbacks={libraryCallbacks}
            />
          </>
        ) : (
          <>
            <div className="tabs-row">
              <ShowFileListButton onClick={showFileList} />
              <MemoTabsBar
                openTabIds={tabs.openTabIds}
                activeTabId={activeId}
                resolveItem={resolveItem}
                tabDirty={tabs.tabDirty}
                previewTabIds={tabs.previewTabIds}
                groupKeyForTab={workbookPathOfTab}
                groupLabelForTab={noGroupLabel}
                expandedWorkbookPaths={emptySet}
                onToggleWorkbookCollapse={noop}
                descriptionForTab={noDescription}
                onSelectTab={onSelectTab}
                onDoubleClickTab={onDoubleClickTab}
                onCloseTab={onCloseTab}
                onCloseWorkbook={onCloseWorkbook}
                onTabContextMenu={onTabContextMenu}
                onWorkbookContextMenu={onWorkbookContextMenu}
                onReorderTabs={onReorderTabs}
              />
              <ReportIssueButton onOpen={onReportIssue} />
              <ThemeToggle theme={theme} onToggle={onToggleTheme} />
            </div>
            <div className="document-area">
              <MemoDocumentArea
                item={activeItem}
                draft={draft}
                dirty={activeId ? tabs.tabDirty[activeId] === true : false}
                readingMode={activeId ? tabs.tabReading[activeId] === true : false}
                listPrintMode={listPrintMode}
                titles={noteTitles}
                autosaveEnabled={autosaveEnabled}
                attachmentBaseDir={attachmentBaseDir}
                isMobile={platform.isMobile}
                lists={listServices}
                onToggleAutosave={toggleAutosave}
                onSave={saveActiveWithAlert}
                onPrint={onPrint}
                onDraftChange={onDraftChange}
                onMarkdownChange={onMarkdownChange}
                onRename={onRenameItem}
                onToggleReadingMode={onToggleReadingMode}
                onNavigateToItem={navigateToItem}
                onCreateNoteFromLink={onCreateNoteFromLink}
              />
            </div>
          </>
        )}
      </main>
      {sidebarShown && (
        <button type="button" className="hide-file-list narrow-only" aria-label="Hide file list" title="Hide file list" onClick={hideSidebar}>
          <IconLayoutSidebarLeftCollapse size={20} stroke={1.8} />
        </button>
      )}
      <FeedbackPlaceholderDialog opened={feedbackOpen} onClose={() => setFeedbackOpen(false)} appInfo={appInfo} />
      <ImportDialogs requests={imports} />
      {unsaved && (
        <UnsavedChangesDialog
          request={unsaved}
          labelFor={(id) => resolveItem(id)?.name ?? id}
          decisions={decisions}
          onDecide={(id, decision) => setDecisions((d) => ({ ...d, [id]: decision }))}
          onCancel={() => openUnsaved(null)}
          onContinue={continueDialog}
        />
      )}
      {menus.tabContextMenu && (
        <TabMenu
          menu={menus.tabContextMenu}
          resolveItem={resolveItem}
          workbookItem={workbookItemAt}
          onNewNote={(folder) => void operations.handleCreate(folder)}
          onRenameItem={(id) => void renameInTree(id)}
          onAskDelete={menus.setDeleteConfirm}
          onClose={() => menus.patch({ tabContextMenu: null })}
        />
      )}
      {/* The explorer hosts the other confirmations, but only while the Files mode shows it. */}
      {menus.deleteConfirm && (menus.deleteConfirm.kind === 'tab' || mode !== 'files') && (
        <DeleteConfirmDialog
          confirm={menus.deleteConfirm}
          onDelete={runTabMenuDelete}
          onClose={() => menus.setDeleteConfirm(null)}
        />
      )}
      {prompt && <NamePromptDialog key={prompt.title} request={prompt} onAnswer={(value) => promptQueue.answer(value)} />}
      {menus.libraryContextMenu && (
        <LibraryMenuHost
          menu={menus.libraryContextMenu}
          onClose={() => menus.patch({ libraryContextMenu: null })}
          onRename={(id) => void renameLibraryFlow(id)}
          onOpenSettings={openLibrarySettings}
          onRemove={removeLibrary}
        />
      )}
    </div>
    </WikiLinkContext.Provider>
  );
}

const emptySet: ReadonlySet<string> = new Set();

// The library menu: each entry closes the menu, then acts on the library it was opened for.
function LibraryMenuHost({
  menu,
  onClose,
  onRename,
  onOpenSettings,
  onRemove,
}: {
  menu: { libraryId: string; x: number; y: number };
  onClose: () => void;
  onRename: (id: string) => void;
  onOpenSettings: (id: string) => void;
  onRemove: (id: string) => void;
}) {
  const act = (run: (id: string) => void) => () => {
    onClose();
    run(menu.libraryId);
  };
  return (
    <LibraryContextMenu
      x={menu.x}
      y={menu.y}
      onRename={act(onRename)}
      onOpenSettings={act(onOpenSettings)}
      onRemove={act(onRemove)}
    />
  );
}
