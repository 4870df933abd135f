// The left pane: the rail and the panel of the current mode (files, bookmarks, search, libraries,
// settings, or the placeholder of a mode planned for later).
import { memo, useMemo, type ReactNode } from 'react';
import { showAlert, type Bookmark, type Library } from '../foundation';
import { LibrariesPanel, type LibraryRepository } from '../libraries';
import {
  Explorer,
  type ContextMenusState,
  type FileOperationsController,
  type FileTreeState,
  type FilesSort,
  type ExplorerProps,
  type TemplateChoice,
} from '../explorer';
import { BookmarksPanel, type BookmarksStore } from '../bookmarks';
import { SearchPanel, type SearchIndex } from '../search';
import { LeftRail, type LeftMode } from './LeftRail';
import { FilesToolbar, type ToolbarTemplates } from './FilesToolbar';
import { SettingsTree, effectiveSelection, type SettingsSelection } from './settings';
import type { SpreadsheetKind } from './importRequests';
import { useStableActions } from './stableCallback';

// The panes re-render only when their own props change, not on every keystroke in a note (the
// draft lives in the workspace's state).
const MemoLeftRail = memo(LeftRail);
const MemoFilesToolbar = memo(FilesToolbar);
const MemoExplorer = memo(Explorer);
const MemoBookmarksPanel = memo(BookmarksPanel);
const MemoSearchPanel = memo(SearchPanel);
const MemoLibrariesPanel = memo(LibrariesPanel);

export interface LeftPaneActions {
  setMode(mode: LeftMode): void;
  switchLibrary(id: string): void;
  newNote(): void;
  newFolder(): void;
  addLibrary(): void;
  // Opens "Connect SharePoint Library" (desktop shell, not on a phone).
  addSharePointLibrary(): void;
  newWorkbookFromSpreadsheet(kind: SpreadsheetKind): void;
  // Absent where the outside services cannot be reached (outside the desktop shell).
  newWorkbookFromService?(service: 'airtable' | 'slack'): void;
  openItem(id: string, options: { preview?: boolean }): void;
  toggleBookmark(path: string, name: string, kind: Parameters<BookmarksStore['toggleBookmark']>[2]): Promise<void>;
  openBookmark(bookmark: Bookmark): void;
  removeBookmark(id: string): void;
  exportBookmarks(): void;
  importBookmarks(): void;
  navigateToItem(id: string): void;
  switchLibraryFromPanel(id: string): void;
  openLibraryMenu(e: { preventDefault?: () => void; clientX: number; clientY: number }, id: string): void;
  openLibrarySettings(id: string): void;
  toggleSettingsNode(key: string): void;
  selectSettings(selection: SettingsSelection): void;
}

// What workbooks add to the Files mode: lock marks, encryption, workbook item menus, dropping a
// note on a workbook, and the new-workbook entries. Absent where workbooks are not available.
export interface FilesWorkbookProps {
  encryptedItemIds: ReadonlySet<string>;
  onEncrypt(itemId: string): void;
  onDecrypt(itemId: string): void;
  workbookItemMenu: { onNewNote(itemId: string): void; onNewList(itemId: string): void };
  onDropNoteOnWorkbook(noteId: string, workbookItemId: string): void;
  newWorkbookAction(folderPath: string): ReactNode;
  onNewWorkbook(): void;
  // Set while the active tab belongs to a workbook.
  workbookDocuments: { onNewNote(): void; onNewList(): void } | null;
}

// What templates add to the Files mode: the New menu's choices and the tree menus' ones.
export interface FilesTemplates {
  toolbar: ToolbarTemplates;
  noteTemplates: readonly TemplateChoice[];
  onNewNoteFromTemplate(template: TemplateChoice, folderPath: string): void;
  workbookItem: {
    listTemplates: readonly TemplateChoice[];
    onNewNoteFromTemplate(workbookItemId: string, template: TemplateChoice): void;
    onNewListFromTemplate(workbookItemId: string, template: TemplateChoice): void;
  };
}

export interface LeftPaneProps {
  mode: string;
  validMode: boolean;
  libraries: Library[];
  activeLibraryId: string | null;
  libraryPath: string | null;
  desktop: boolean;
  isMobile: boolean;
  tree: FileTreeState;
  filesSort: FilesSort;
  onSort(sort: FilesSort): void;
  operations: FileOperationsController;
  menus: ContextMenusState;
  repository: LibraryRepository;
  activeTabId: string | null;
  tabDirty: Record<string, boolean>;
  bookmarks: readonly Bookmark[];
  titleById: Parameters<typeof BookmarksPanel>[0]['titleById'];
  searchIndex: SearchIndex;
  searchBuilding: boolean;
  expandedSettings: ReadonlySet<string>;
  settingsSelection: SettingsSelection;
  workbooks: FilesWorkbookProps | null;
  templates?: FilesTemplates;
  // The panels of the modes built outside this file.
  modePanels: Record<'tasks' | 'workflows' | 'templates', ReactNode>;
  actions: LeftPaneActions;
}

export function LeftPane(p: LeftPaneProps) {
  const a = useStableActions(p.actions);
  // The workbook item menu with its template entries, the same object while neither changes.
  const workbookItemMenu = useMemo(
    () => (p.workbooks ? { ...p.workbooks.workbookItemMenu, ...p.templates?.workbookItem } : undefined),
    [p.workbooks, p.templates],
  );
  return (
    <aside className="left-pane">
      <MemoLeftRail mode={p.validMode ? p.mode : ''} onMode={a.setMode} />
      <ModePanel {...p} actions={a} workbookItemMenu={workbookItemMenu} />
    </aside>
  );
}

function ModePanel(p: LeftPaneProps & { workbookItemMenu: ExplorerProps['workbookItemMenu'] }) {
  const a = p.actions;
  if (p.mode === 'files') {
    return (
      <>
        <MemoFilesToolbar
          libraries={p.libraries}
          activeLibraryId={p.activeLibraryId}
          tree={p.tree}
          filesSort={p.filesSort}
          onSwitchLibrary={a.switchLibrary}
          onNewNote={a.newNote}
          onNewFolder={a.newFolder}
          onNewLibrary={a.addLibrary}
          onSort={p.onSort}
          onNewWorkbookFromSpreadsheet={p.desktop && !p.isMobile ? a.newWorkbookFromSpreadsheet : undefined}
          onNewWorkbookFromService={p.desktop && !p.isMobile && p.actions.newWorkbookFromService ? a.newWorkbookFromService : undefined}
          onNewWorkbook={p.workbooks?.onNewWorkbook}
          workbookDocuments={p.workbooks?.workbookDocuments}
          templates={p.templates?.toolbar}
        />
        <MemoExplorer
          tree={p.tree}
          operations={p.operations}
          menus={p.menus}
          repository={p.repository}
          libraryId={p.activeLibraryId}
          libraryPath={p.libraryPath}
          isDesktopShell={p.desktop}
          filesSort={p.filesSort}
          activeTabId={p.activeTabId}
          tabDirty={p.tabDirty}
          openItem={a.openItem}
          bookmarks={p.bookmarks}
          toggleBookmark={a.toggleBookmark}
          alert={showAlert}
          encryptedItemIds={p.workbooks?.encryptedItemIds}
          onEncrypt={p.workbooks?.onEncrypt}
          onDecrypt={p.workbooks?.onDecrypt}
          workbookItemMenu={p.workbookItemMenu}
          noteTemplates={p.templates?.noteTemplates}
          onNewNoteFromTemplate={p.templates?.onNewNoteFromTemplate}
          onDropNoteOnWorkbook={p.workbooks?.onDropNoteOnWorkbook}
          newWorkbookAction={p.workbooks?.newWorkbookAction}
        />
      </>
    );
  }
  if (p.mode === 'bookmarks') {
    return (
      <MemoBookmarksPanel
        bookmarks={p.bookmarks}
        titleById={p.titleById}
        activeTabId={p.activeTabId}
        onSelect={a.openBookmark}
        onRemove={a.removeBookmark}
        onExport={a.exportBookmarks}
        onImport={a.importBookmarks}
      />
    );
  }
  if (p.mode === 'search') {
    return (
      <MemoSearchPanel
        activeTabId={p.activeTabId}
        isBuilding={p.searchBuilding}
        onEnsureIndex={p.searchIndex.ensureIndex}
        onSearch={p.searchIndex.search}
        onSelect={a.navigateToItem}
      />
    );
  }
  if (p.mode === 'libraries') {
    return (
      <MemoLibrariesPanel
        libraries={p.libraries}
        activeLibraryId={p.activeLibraryId}
        desktopShell={p.desktop}
        onSwitch={a.switchLibraryFromPanel}
        onContextMenu={a.openLibraryMenu}
        onAdd={a.addLibrary}
        onAddSharePoint={p.desktop && !p.isMobile ? a.addSharePointLibrary : undefined}
        onOpenSettings={a.openLibrarySettings}
      />
    );
  }
  if (p.mode === 'settings') {
    return (
      <>
        <div className="pane-toolbar">
          <h3>Settings</h3>
        </div>
        <SettingsTree
          libraries={p.libraries}
          expanded={p.expandedSettings}
          selection={effectiveSelection(p.settingsSelection, p.libraries)}
          onToggle={a.toggleSettingsNode}
          onSelect={a.selectSettings}
        />
      </>
    );
  }
  return <>{p.modePanels[p.mode as keyof LeftPaneProps['modePanels']]}</>;
}
