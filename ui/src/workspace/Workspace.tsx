// The workspace of the active library: the left pane, the resizer, the content pane and the dialogs,
// wired from the hooks of each concern (library services, tabs, opening, saving, closing, menus).
import { Suspense, useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { lazyView, warmViews } from '../foundation/lazyView';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { IconLayoutSidebarLeftCollapse } from '@tabler/icons-react';
import {
  OPEN_WORKBOOK_PATH_EVENT,
  WikiLinkContext,
  errorText,
  invokeCommand,
  isDesktopShell,
  listenEvent,
  showAlert,
  usePlatform,
  withBridge,
  type Library,
} from '../foundation';
import { useDismissTogether } from '../menus';
import { printDocument } from '../theme';
import { itemFolderPath, type DocumentPayload } from '../libraries';
import { SessionNoticeBanner, useWorkbookActions, useWorkbookTabs, type WorkbookServices } from '../workbooks';
import { deleteFailureText, parentFolderOf, useContextMenusState, useFilesSortState, type DeleteConfirm } from '../explorer';
import { exportBookmarks, importBookmarksFile, type BookmarksStore, type FileDialogs } from '../bookmarks';
import { TabMenu } from './TabMenu';
import { ContentPane } from './ContentPane';
import { LeftPane } from './LeftPane';
import { WorkspaceDialogs } from './WorkspaceDialogs';
import { MAX_PANE_WIDTH, MIN_PANE_WIDTH } from './paneWidth';
import type { Libs } from './RootScreen';
import { useFeedback } from './feedback';
import { useFormServices } from './useFormServices';
import { useImports } from './useImports';
import { useItemResolver } from './useItemResolver';
import { useWikiLinks } from './useWikiLinks';
import { watchHandedPaths } from './openPath';
import { fillDraft, isWorkbookTabId, pinTab, toggleReading, updateActiveDraft, workbookPathOfTab } from '../tabs';
import { bookmarkNavigation, type PendingBookmark } from './bookmarkNavigation';
import { useTabs } from './useTabs';
import { useLibraryServices } from './useLibraryServices';
import { useLeftPane } from './useLeftPane';
import { useOpening } from './useOpening';
import { useSaving } from './useSaving';
import { useConflictReview } from './useConflictReview';
import { useCloseFlows } from './useCloseFlows';
import { useWindowKeys } from './useWindowKeys';
import { useFileOperations } from './useFileOperations';
import { useLibraryActions } from './useLibraryActions';
import { usePrompt, useStableCallback, type NamePromptRequest } from '../foundation';
import { restoreTabs, useStartupLoad } from './useStartupLoad';
import { storage } from './useLibraryServices';
import { useWorkspaceTasks } from './useWorkspaceTasks';
import { isTemplateTabId, templateTabs, useTemplates, useWorkspaceTemplates } from '../templates';
import { optionSetsRepositoryFor } from './optionSetsRepository';
import { OwnWrites } from '../review/ownWrites';
import { CommentDialog } from '../comments';
import { useDocumentPeople } from './useDocumentPeople';
import { useDocumentTools } from './useDocumentTools';
import { integrationImportPorts, workbookLists } from '../integrations/importPorts';
import type { SettingsPages } from './settings';
import { useReviewList } from './useReviewList';
import './workspace.css';

// A while after the workspace first shows, the views loaded on demand are loaded ahead of use.
const WARM_VIEWS_AFTER_MS = 2000;

// Settings pages and dialogs load when first shown.
const OptionSetsPage = lazyView(() => import('./OptionSetsPage').then((m) => m.OptionSetsPage));
const LibrarySettingsDialog = lazyView(() => import('../settings/LibrarySettingsDialog').then((m) => m.LibrarySettingsDialog));
const SharePointSettings = lazyView(() => import('../remote/SharePointSettings').then((m) => m.SharePointSettings));
const ConnectSharePointLibraryDialog = lazyView(() => import('../remote/ConnectSharePointLibraryDialog').then((m) => m.ConnectSharePointLibraryDialog));
const REMOTE_REVIEW_INTRO =
  'A colleague changed this note on SharePoint since you opened it. Nothing was saved or overwritten. Tick the changes of theirs to take into your text, then save.';
const ReviewChangesDialog = lazyView(() => import('../review/ReviewChangesDialog').then((m) => m.ReviewChangesDialog));
const IntegrationSettingsPage = lazyView(() => import('../integrations/settings').then((m) => m.IntegrationSettingsPage));
const ClaudeDesktopConnectorPanel = lazyView(() => import('../integrations/settings').then((m) => m.ClaudeDesktopConnectorPanel));

export interface WorkspaceProps {
  libs: Libs;
  bookmarks: BookmarksStore;
  pendingBookmark: PendingBookmark;
  workbooks: WorkbookServices;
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

const noDescription = () => null;

export function Workspace({ libs, bookmarks, pendingBookmark, workbooks, theme, onToggleTheme, onAddPhoneLibrary }: WorkspaceProps) {
  const platform = usePlatform();
  useEffect(() => {
    const timer = setTimeout(warmViews, WARM_VIEWS_AFTER_MS);
    return () => clearTimeout(timer);
  }, []);
  const services = useLibraryServices(libs);
  const { desktop, remote, repository, tableRepository, viewsRepository, tree, treeData, setItems, searchIndex } = services;
  const items = treeData.items;
  const bookmarkList = useSyncExternalStore(bookmarks.subscribe, bookmarks.getSnapshot);
  const menus = useContextMenusState();
  const { filesSort, setFilesSort } = useFilesSortState();
  const { tabs, latest, update, allowPersistingOpenTabIds, reset } = useTabs();
  const pane = useLeftPane(libs.activeLibraryId);
  const { setMode, hideSidebar } = pane;

  const libraryRoot = desktop && libs.libraryPath && !remote ? libs.libraryPath.replace(/[\\/]+$/, '') : null;

  // ---- workbooks: their documents resolve by tab id; opening one asks for its password ----
  const isRemote = remote !== null;
  const workbookLibrary = useMemo(
    () => ({ id: libs.activeLibraryId, path: libs.libraryPath, remote: isRemote }),
    [libs.activeLibraryId, libs.libraryPath, isRemote],
  );
  const showFiles = useCallback(() => setMode('files'), [setMode]);
  const wb = useWorkbookTabs({
    services: workbooks,
    library: workbookLibrary,
    latest,
    update,
    openTabIds: tabs.openTabIds,
    hideSidebar,
    showFiles,
  });
  const { state: workbookState } = workbooks;
  // Templates: notes and workbooks in the personal and the library's template folders.
  const activeLibrary = useMemo(
    () => libs.libraries.find((l) => l.id === libs.activeLibraryId) ?? null,
    [libs.libraries, libs.activeLibraryId],
  );
  const templates = useTemplates({ desktop, activeLibrary, libraries: libs.libraries, workbooks, adapter: repository.adapter });
  const templateItems = useMemo(() => templateTabs(templates.service), [templates.service]);
  const { resolveItem, resolveTabItem, ensureContentLoaded, savingWorkbooks } = useItemResolver(
    tree,
    workbooks,
    wb.version,
    services.ensureContentLoaded,
    templateItems,
    templates.snapshot,
  );

  // ---- opening ----
  const { showDocument, navigateToItem } = useOpening({
    latest,
    update,
    resolveItem,
    ensureContentLoaded,
    hideSidebar,
    tree,
    libraryPath: libs.libraryPath,
    openWorkbookFile: wb.openWorkbookFile,
    openLibraryWorkbook: wb.openLibraryWorkbook,
  });
  const openWorkbookFile = wb.openWorkbookFile;

  // ---- saving and closing ----
  // The outside-change watch must not take the page's own saves for outside changes.
  const [ownWrites] = useState(() => new OwnWrites());
  // Remote notes whose save was refused, by tab: where the colleague's changes wait for review.
  const [remoteReviews, setRemoteReviews] = useState<Record<string, string>>({});
  const saving = useSaving({
    ownWrites,
    activeTabId: tabs.activeTabId,
    latest,
    update,
    resolveItem,
    repository,
    tableRepository,
    setItems,
    searchIndex,
    workbooks: savingWorkbooks,
    templates: templateItems,
    onListSaved: useStableCallback((id: string, item, document) => tasks.glue.afterListSaved(id, item, document)),
    onWorkbookDocumentSaved: useStableCallback((id: string) => documentTools.afterSave(id)),
    onConflict: useStableCallback((error) => conflicts.onConflict(error)),
    onRemoteNoteChanged: useStableCallback((error, automatic) => {
      const folder = error.reviewFolder;
      if (folder === null) return;
      // An autosave refused again over a review the user left undecided does not reopen it at
      // every tick; the next save the user asks for does, and so does a newer version.
      if (automatic && error.stillWaiting && remoteReviews[error.id] === folder) return;
      setRemoteReviews((known) => (known[error.id] === folder ? known : { ...known, [error.id]: folder }));
      conflicts.openReviewOf(error.id);
    }),
  });

  // ---- tasks and workflows ----
  const tasks = useWorkspaceTasks({
    desktop,
    libraryPath: remote ? null : libs.libraryPath,
    remoteLibraryId: remote ? libs.activeLibraryId : null,
    store: repository.adapter,
    localText: storage,
    mode: pane.mode,
    latest,
    update,
    tabs,
    resolveItem,
    loadDocument: ensureContentLoaded,
    libraryItems: items,
    tree,
    showDocument,
    workbookTabs: wb,
    workbookState,
    tableRepository,
    saveActiveDocument: (document) => saving.saveActiveDocument(document),
    updateActiveDraft: (document) => update((s) => updateActiveDraft(s, document)),
  });
  useEffect(() => workbookState.onDocumentChange(tasks.glue.onWorkbookDocumentChange), [workbookState, tasks.glue.onWorkbookDocumentChange]);

  const closing = useCloseFlows({ latest, update, sessions: wb.sessionsPort, saveDocumentForTab: saving.saveDocumentForTab });
  const listUndo = useWindowKeys(saving.saveActiveWithAlert);

  // ---- explorer: file operations and the references they keep in step ----
  const operations = useFileOperations({
    repository,
    libraryPath: libs.libraryPath,
    libraryId: libs.activeLibraryId,
    tree,
    latest,
    update,
    showDocument,
    saveActiveDocument: saving.saveActiveDocument,
    bookmarks,
    searchIndex,
    tableRepository,
    viewsRepository,
    closeMenus: menus.closeMenus,
    setMode,
    workbooks: wb.fileOperationsPort,
    onRemap: wb.followRemap,
    tasks: tasks.glue.fileOperationsPort,
  });
  // The item, folder, pane, tab and library menus close together.
  const anyContextMenu = Boolean(
    menus.contextMenu || menus.folderContextMenu || menus.paneContextMenu || menus.tabContextMenu || menus.libraryContextMenu,
  );
  useDismissTogether(anyContextMenu, menus.closeAllMenus);

  // ---- libraries, bookmarks and the name prompt ----
  const prompt = usePrompt<NamePromptRequest, string>();
  const library = useLibraryActions({
    libs,
    isMobile: platform.isMobile,
    latest,
    resolveItem,
    prompts: prompt.queue,
    onAddPhoneLibrary,
  });
  const { openBookmark, settlePendingBookmark } = bookmarkNavigation({
    pendingBookmark,
    activeLibraryId: libs.activeLibraryId,
    switchLibrary: library.switchLibrary,
    setMode,
    tree,
    navigateToItem,
  });

  // ---- start-up load ----
  useStartupLoad({
    ready: !!libs.libraryPath && !libs.libraryMissing && libs.libraryChecked,
    repository,
    tree,
    resetTabs: reset,
    restoreTabs: (loaded) =>
      restoreTabs({ update, ensureContentLoaded, restoreWorkbook: wb.workbookRestorer() }, loaded),
    allowPersistingOpenTabIds,
    afterLoad: settlePendingBookmark,
    showAppSettings: pane.showAppSettings,
  });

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
    if (confirm.kind === 'tab' && isWorkbookTabId(confirm.id)) {
      await docs.deleteDocument(confirm.id);
      return;
    }
    try {
      if (confirm.kind === 'folder') await operations.handleDeleteFolder(confirm.id);
      else await operations.handleDelete(confirm.id);
    } catch (error) {
      showAlert(deleteFailureText(confirm.id, errorText(error)));
    }
  };

  // ---- derived ----
  const activeId = tabs.activeTabId;
  const activeItem = activeId ? resolveItem(activeId) : undefined;
  const activeWorkbook = activeId ? workbookPathOfTab(activeId) : null;
  const draft = activeId ? tabs.tabDrafts[activeId] : undefined;
  useEffect(() => {
    if (!activeId || !activeItem || draft !== undefined) return;
    // A tab opened from a listing without documents reads its document first.
    if (activeItem.document) update((s) => fillDraft(s, activeId, activeItem.document!));
    else void ensureContentLoaded(activeItem);
  }, [activeId, activeItem, draft, update, ensureContentLoaded]);

  // ---- review, comments, participants and "Me" ----
  const people = useDocumentPeople({
    desktop,
    library: activeLibrary,
    libraryRoot,
    activeTabId: activeId,
    activeItem,
    latest,
    update,
    setItems,
    workbooks,
    ownWrites,
    saveActiveDocument: () => saving.saveActiveDocument(),
    remoteReviewFolder: remote ? (id) => remoteReviews[id] : undefined,
  });
  const conflicts = useConflictReview({
    workbooks,
    activeTabId: activeId,
    showDocument,
    review: people.review,
    update,
    refreshFiles: useStableCallback(() => void tree.refreshOpenFolders().catch((error) => console.error('Refreshing open folders failed:', error))),
  });
  const { refreshParticipants, currentUser, setCurrentUser } = people;
  const folders = platform.folders;
  const chooseFolder = useMemo(() => (folders ? (start: string) => folders.pick(start) : undefined), [folders]);
  // The active library's option sets serve its lists' column dialogs.
  const [optionSetsVersion, setOptionSetsVersion] = useState(0);
  const remoteKey = JSON.stringify(remote);
  const optionSets = useMemo(
    () => optionSetsRepositoryFor({ path: libs.libraryPath ?? '', kind: activeLibrary?.kind, remote: remote ?? undefined }),
    // The remote record is compared by its text; a save in settings bumps the version.
    [libs.libraryPath, activeLibrary?.kind, remoteKey, optionSetsVersion],
  );
  const documentTools = useDocumentTools({
    desktop,
    libraryId: libs.activeLibraryId,
    activeTabId: activeId,
    activeItem,
    latest,
    sessions: workbooks.sessions,
    reviewTarget: people.reviewTarget,
    saveActiveDocument: () => saving.saveActiveDocument(),
    openReview: () => people.review.open(),
    showSlackSettings: () => pane.showAppSettings('slack'),
  });
  const settingsPages: SettingsPages = useMemo(
    () => ({
      optionSets: ({ library }: { library: Library }) => (
        <Suspense fallback={null}>
          <OptionSetsPage library={library} onSaved={(id) => id === libs.activeLibraryId && setOptionSetsVersion((v) => v + 1)} />
        </Suspense>
      ),
      library: ({ library: shown, section }) => (
        <Suspense fallback={null}>
          <LibrarySettingsDialog
            key={`${shown.id}|${section}`}
            library={shown}
            section={section}
            onParticipantsChanged={() => {
              if (shown.id === libs.activeLibraryId) void refreshParticipants();
            }}
            onTemplatesLocationChange={(location) => libs.store.setLibraryTemplatesLocation(shown.id, location)}
            onLibraryFolderChange={(path) => libs.store.relocateLibrary(shown.id, path)}
            currentUser={currentUser}
            onCurrentUserChange={setCurrentUser}
          />
        </Suspense>
      ),
      integration: ({ category }) =>
        category === 'sharepoint' ? (
          <Suspense fallback={null}>
            <SharePointSettings />
          </Suspense>
        ) : (
          <Suspense fallback={null}>
            <IntegrationSettingsPage category={category} />
          </Suspense>
        ),
      assistant: ({ libraries, activeLibraryId }) => (
        <Suspense fallback={null}>
          <ClaudeDesktopConnectorPanel libraries={libraries} activeLibraryId={activeLibraryId} />
        </Suspense>
      ),
    }),
    [libs.activeLibraryId, libs.store, refreshParticipants, currentUser, setCurrentUser],
  );

  // A workbook list resolves its relations among its workbook's documents, in its session's stores.
  const listServices = useMemo(() => {
    const repositories = activeWorkbook ? workbookState.getRepositoriesForWorkbook(activeWorkbook) : undefined;
    if (activeWorkbook && repositories) {
      const { tableRepository, viewsRepository } = repositories;
      return {
        items: workbookState.getNamespacedItems(activeWorkbook),
        tableRepository,
        viewsRepository,
        undoSlot: listUndo,
        optionSets,
        chooseFolder,
        libraryRoot,
        workbookNameForTab: workbookState.workbookNameForTab,
      };
    }
    return { items, tableRepository, viewsRepository, undoSlot: listUndo, optionSets, chooseFolder };
  }, [items, tableRepository, viewsRepository, listUndo, activeWorkbook, workbookState, wb.version, optionSets, chooseFolder, libraryRoot]);
  const formServices = useFormServices(workbookState, update, tabs.openTabIds);
  const reviewList = useReviewList(people.review.dialogOpen, activeItem, draft, listServices.tableRepository);
  // While a list prints, its editor lays out every row, not only the visible ones.
  const [listPrintMode, setListPrintMode] = useState(false);
  const [sharePointDialog, setSharePointDialog] = useState(false);
  const { noteTitles, wikiLinks, onCreateNoteFromLink } = useWikiLinks({
    titles: treeData.documentTitles,
    repository,
    setItems,
    refreshMetadata: services.refreshMetadata,
    markStale: searchIndex.markStale,
    latest,
    update,
    resolveItem,
    hideSidebar,
    navigateToItem,
  });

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

  const feedback = useFeedback();
  const { imports, newWorkbookFromSpreadsheet } = useImports(
    pane.showAppSettings,
    desktop
      ? {
          createWorkbookFromSpreadsheet: (filePath, table, options, directory) =>
            wbActions.docs.createWorkbookFromSpreadsheet(filePath, table, options, directory),
          importWorkbookList: (path, filePath, table, options) => wbActions.docs.importWorkbookList(path, filePath, table, options),
          openImportedList: (tabId) => wbActions.docs.openImportedList(tabId),
          ...integrationImportPorts({
            services: workbooks,
            destination: () => wbActions.docs.destinationDeps,
            afterCreation: () => wbActions.docs.afterCreation(),
          }),
        }
      : null,
  );

  const newWorkbookFromService = (service: 'airtable' | 'slack') => (service === 'airtable' ? imports.openAirtable() : imports.openSlack());

  // ---- workbook documents, encryption and new workbooks ----
  const wbActions = useWorkbookActions({
    services: workbooks,
    tabs: wb,
    library: workbookLibrary,
    libraryRoot: !platform.isMobile ? libraryRoot : null,
    items,
    activeWorkbook,
    latest,
    update,
    hideSidebar,
    showFiles,
    closing: closing.workbookClosing,
    saveDocumentForTab: saving.saveDocumentForTab,
    operations,
    tree,
    closeMenus: menus.closeMenus,
    names: prompt.queue,
    imports,
    newWorkbookFromSpreadsheet,
    workbookTemplates: useMemo(
      () => ({ choices: templates.snapshot.workbookTemplateChoices, create: (t, folder) => templateUi.workbookTemplates.create(t, folder) }),
      // The flows are read when a template is chosen.
      [templates.snapshot.workbookTemplateChoices],
    ),
    onEncrypted: tasks.glue.purgeForWorkbook,
    newWorkbookFromService,
  });
  const docs = wbActions.docs;

  const templateUi = useWorkspaceTemplates({
    service: templates.service,
    snapshot: templates.snapshot,
    library: activeLibrary,
    libraries: libs.libraries,
    libraryRoot,
    workbooks,
    workbookTabs: wb,
    libraryItems: items,
    activeWorkbook,
    activeTabId: tabs.activeTabId,
    tabDirty: tabs.tabDirty,
    operations,
    tree,
    update,
    hideSidebar,
    showFiles,
    closeMenus: menus.closeMenus,
    nameNewList: (tabId) => docs.nameList(tabId, true),
    showDocument,
    openWorkbookFile: (path) => wb.openWorkbookFile(path),
  });

  // A note's images live in the "assets" folder beside it, which is also the folder its save sweeps;
  // a workbook note's in its own folder of the session.
  const noteFolder = activeItem?.kind === 'note' ? itemFolderPath(activeItem.id) : '';
  const attachmentBaseDir = activeWorkbook
    ? activeId && workbookState.documentFolderOf(activeId)
    : libraryRoot && noteFolder
      ? `${libraryRoot}/${noteFolder}`
      : libraryRoot;

  const { mode, sidebarShown } = pane;
  return (
    <WikiLinkContext.Provider value={wikiLinks}>
      <div
        className={`workspace${pane.resizing ? ' resizing' : ''}${sidebarShown ? ' sidebar-shown' : ''}`}
        style={{ ['--left-pane-width' as string]: `${pane.paneWidth}px` }}
      >
        <LeftPane
          mode={mode}
          validMode={pane.validMode}
          libraries={libs.libraries}
          activeLibraryId={libs.activeLibraryId}
          libraryPath={libs.libraryPath}
          desktop={desktop}
          isMobile={platform.isMobile}
          tree={tree}
          filesSort={filesSort}
          onSort={setFilesSort}
          operations={operations}
          menus={menus}
          repository={repository}
          activeTabId={activeId}
          tabDirty={tabs.tabDirty}
          bookmarks={bookmarkList}
          titleById={treeData.titleById}
          searchIndex={searchIndex}
          searchBuilding={services.searchBuilding}
          expandedSettings={pane.expandedSettings}
          settingsSelection={pane.settingsSelection}
          workbooks={wbActions.files}
          templates={templateUi.files}
          modePanels={{ ...tasks.panels, templates: templateUi.panel }}
          actions={{
            setMode,
            switchLibrary: (id) => void library.switchLibrary(id),
            newNote: () => void operations.handleCreate(),
            newFolder: () => void operations.handleCreateFolder(''),
            addLibrary: library.addLibrary,
            addSharePointLibrary: () => setSharePointDialog(true),
            newWorkbookFromSpreadsheet: (kind) => newWorkbookFromSpreadsheet(kind),
            newWorkbookFromService,
            openItem: (id, { preview }) => {
              const item = resolveItem(id);
              if (item?.kind === 'workbook') void wb.openLibraryWorkbook(item, { preview });
              else void showDocument(id, { preview });
            },
            toggleBookmark: (path, name, kind) => bookmarks.toggleBookmark(path, name, kind),
            openBookmark,
            removeBookmark: (id) => void bookmarks.removeById(id).catch(() => {}),
            exportBookmarks: () => void exportBookmarks(bookmarks.bookmarks, bookmarkDialogs, invokeCommand, showAlert),
            importBookmarks: () => void importBookmarksFile(bookmarks.importBookmarks, bookmarkDialogs, invokeCommand, showAlert),
            navigateToItem,
            switchLibraryFromPanel: (id) => {
              void library.switchLibrary(id);
              setMode('files');
            },
            openLibraryMenu: (e, id) => {
              e.preventDefault?.();
              menus.patch({ libraryContextMenu: { libraryId: id, x: e.clientX, y: e.clientY } });
            },
            openLibrarySettings: pane.openLibrarySettings,
            toggleSettingsNode: pane.toggleSettingsNode,
            selectSettings: pane.selectSettings,
          }}
        />
        <div
          className="pane-resizer"
          role="separator"
          aria-label="Resize files pane"
          aria-orientation="vertical"
          aria-valuemin={MIN_PANE_WIDTH}
          aria-valuemax={MAX_PANE_WIDTH}
          aria-valuenow={pane.paneWidth}
          onMouseDown={(e) => {
            e.preventDefault();
            pane.startResize();
          }}
        />
        <ContentPane
          settingsMode={mode === 'settings'}
          settingsSelection={pane.settingsSelection}
          libraries={libs.libraries}
          activeLibraryId={libs.activeLibraryId}
          libraryCallbacks={library.libraryCallbacks}
          tabs={tabs}
          resolveItem={resolveTabItem}
          groupKeyForTab={workbookPathOfTab}
          expandedWorkbookPaths={wb.expandedWorkbookPaths}
          theme={theme}
          activeItem={activeItem}
          draft={draft}
          listPrintMode={listPrintMode}
          noteTitles={noteTitles}
          autosaveEnabled={saving.autosaveEnabled}
          attachmentBaseDir={attachmentBaseDir}
          isMobile={platform.isMobile}
          lists={listServices}
          forms={formServices}
          extras={people.extras}
          tools={documentTools.tools}
          settingsPages={settingsPages}
          listHeader={tasks.listHeader}
          listRegistrations={tasks.listRegistrations}
          revealRow={tasks.revealRow}
          actions={{
            showFileList: () => pane.setSidebarShown(true),
            hideSidebar,
            selectTab: (id) => void showDocument(id),
            pinTab: (id) => update((s) => pinTab(s, id)),
            closeTab: closing.requestTabClose,
            closeWorkbook: closing.requestWorkbookClose,
            // Template notes are managed in the templates panel.
            tabContextMenu: (e: ReactMouseEvent, id) => (isTemplateTabId(id) ? e.preventDefault() : menus.openTabContextMenu(e, id)),
            workbookContextMenu: (e: ReactMouseEvent, path) => menus.openWorkbookContextMenu(e, path),
            reorderTabs: wb.reorder,
            toggleWorkbookCollapse: wb.toggleWorkbookCollapse,
            groupLabelForTab: workbookState.workbookNameForTab,
            descriptionForTab: noDescription,
            reportIssue: feedback.open,
            toggleTheme: onToggleTheme,
            toggleAutosave: saving.toggleAutosave,
            save: saving.saveActiveWithAlert,
            print: () =>
              void printDocument({
                name: activeItem?.name,
                kind: activeItem?.kind === 'list' ? 'list' : 'note',
                setListPrintMode,
              }),
            draftChange: (doc: DocumentPayload) => update((s) => updateActiveDraft(s, doc)),
            // A note may hand its text over once typing pauses, when its tab is no longer the active one.
            markdownChange: (markdown, id) =>
              update((s) => {
                const tabId = id ?? s.activeTabId;
                const current = tabId ? s.tabDrafts[tabId] : undefined;
                if (!tabId || !current) return s;
                return { ...updateActiveDraft({ ...s, activeTabId: tabId }, { ...current, markdown }), activeTabId: s.activeTabId };
              }),
            renameItem: (id, name) => (isWorkbookTabId(id) ? docs.renameFromTitle(id, name) : void operations.renameItem(id, name)),
            toggleReadingMode: () => update((s) => (activeItem?.kind === 'note' ? toggleReading(s) : s)),
            navigateToItem,
            createNoteFromLink: onCreateNoteFromLink,
          }}
        />
        {sidebarShown && (
          <button type="button" className="hide-file-list narrow-only" aria-label="Hide file list" title="Hide file list" onClick={hideSidebar}>
            <IconLayoutSidebarLeftCollapse size={20} stroke={1.8} />
          </button>
        )}
        {sharePointDialog && (
          <Suspense fallback={null}>
            <ConnectSharePointLibraryDialog
              onConnect={(link) => {
                // Before the registry changes: the new library's workspace starts in the Files mode.
                setMode('files');
                return library.addSharePointLibrary(link);
              }}
              onClose={() => setSharePointDialog(false)}
            />
          </Suspense>
        )}
        {people.review.dialogOpen && people.review.pending && (
          <Suspense fallback={null}>
            <ReviewChangesDialog
              key={JSON.stringify(people.review.pending)}
              review={people.review.pending}
              list={reviewList}
              intro={people.reviewTarget?.remote ? REMOTE_REVIEW_INTRO : undefined}
              onAccept={people.review.accept}
              onReject={people.review.reject}
              onClose={people.review.close}
            />
          </Suspense>
        )}
        {people.selectionComment && (
          <CommentDialog
            selection={people.selectionComment}
            onAdd={people.addSelectionComment}
            onCancel={people.cancelSelectionComment}
          />
        )}
        {documentTools.slackEditDialog}
        {conflicts.notice && (
          <SessionNoticeBanner
            text={conflicts.notice.text}
            onDismiss={conflicts.dismissNotice}
            onReview={conflicts.notice.reviewTabId ? conflicts.reviewNotice : undefined}
          />
        )}
        <WorkspaceDialogs
          feedback={feedback}
          imports={imports}
          unsaved={{
            request: closing.unsaved,
            decisions: closing.decisions,
            onDecide: closing.decide,
            onCancel: closing.cancelUnsaved,
            onContinue: closing.continueDialog,
            discardNote: conflicts.discardNoteFor(closing.unsaved),
          }}
          resolveItem={resolveItem}
          menus={menus}
          tabMenu={
            menus.tabContextMenu && (
              <TabMenu
                menu={menus.tabContextMenu}
                resolveItem={resolveItem}
                workbookItem={workbookItemAt}
                workbookExpanded={
                  menus.tabContextMenu.scope === 'workbook' && wb.expandedWorkbookPaths.has(menus.tabContextMenu.workbookPath)
                }
                onToggleWorkbookCollapse={wb.toggleWorkbookCollapse}
                workbook={
                  desktop
                    ? {
                        newNote: (address) => void docs.newDocument(address, 'note'),
                        newList: (address) => void docs.newDocument(address, 'list'),
                        newForm: (address) => void docs.newDocument(address, 'form'),
                        importList: (address) => void docs.importList(address),
                        importNote: (address) => void docs.importNote(address),
                        renameDocument: (tabId) => void docs.renameDocument(tabId),
                        importFromAirtable: (address) => imports.openAirtable(address),
                        importFromSlack: (address) => imports.openSlack(address, workbookLists(workbookState, address)),
                      }
                    : undefined
                }
                onNewNote={(folder) => void operations.handleCreate(folder)}
                templates={templateUi.tabMenu}
                onRenameItem={(id) => void renameInTree(id)}
                onAskDelete={menus.setDeleteConfirm}
                onClose={() => menus.patch({ tabContextMenu: null })}
              />
            )
          }
          explorerShown={mode === 'files'}
          onDelete={runTabMenuDelete}
          prompt={prompt}
          listDetails={wbActions.listDetails}
          password={wb.password}
          library={{ onRename: (id) => void library.renameLibrary(id), onOpenSettings: pane.openLibrarySettings, onRemove: library.removeLibrary }}
        />
      </div>
    </WikiLinkContext.Provider>
  );
}
