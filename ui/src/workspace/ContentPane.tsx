// The content pane: the settings page in the Settings mode; otherwise the tabs row (tabs, "Report an
// issue", the theme toggle) over the document area.
import { memo, type MouseEvent as ReactMouseEvent } from 'react';
import { ActionIcon, Tooltip } from '@mantine/core';
import { IconLayoutSidebarLeftExpand, IconMoon, IconSun } from '@tabler/icons-react';
import type { Library } from '../foundation';
import type { DocumentPayload, LibraryItem } from '../libraries';
import type { NoteTitle } from '../notes';
import { TabsBar } from './TabsBar';
import { DocumentArea, type DocumentAreaProps, type DocumentTools } from './DocumentArea';
import type { ListServices } from './ListSurface';
import type { FormServices } from './FormTab';
import { ReportIssueButton } from './feedback';
import {
  SettingsPage,
  effectiveSelection,
  type LibrarySettingsCallbacks,
  type SettingsPages,
  type SettingsSelection,
} from './settings';
import { useStableActions } from './stableCallback';
import type { TabsData } from './tabs';
import type { DocumentExtras } from './useDocumentPeople';

const MemoTabsBar = memo(TabsBar);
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

// Everything the tabs row and the document area hand back.
export interface ContentActions {
  showFileList(): void;
  hideSidebar(): void;
  selectTab(id: string): void;
  pinTab(id: string): void;
  closeTab(id: string): void;
  closeWorkbook(path: string): void;
  tabContextMenu(e: ReactMouseEvent, id: string): void;
  workbookContextMenu(e: ReactMouseEvent, path: string): void;
  reorderTabs(dragged: string, target: string): void;
  toggleWorkbookCollapse(path: string): void;
  groupLabelForTab(id: string): string | null;
  descriptionForTab(id: string): string | null;
  reportIssue(): void;
  toggleTheme(): void;
  toggleAutosave(): void;
  save(): void;
  print(): void;
  draftChange(doc: DocumentPayload): void;
  markdownChange(markdown: string, id?: string): void;
  renameItem(id: string, name: string): void;
  toggleReadingMode(): void;
  navigateToItem(id: string): void;
  createNoteFromLink(title: string): void;
}

export interface ContentPaneProps {
  settingsMode: boolean;
  settingsSelection: SettingsSelection;
  libraries: readonly Library[];
  activeLibraryId: string | null;
  libraryCallbacks: (libraryId: string) => LibrarySettingsCallbacks;
  tabs: TabsData;
  resolveItem: (id: string) => LibraryItem | undefined;
  groupKeyForTab: (id: string) => string | null;
  expandedWorkbookPaths: ReadonlySet<string>;
  theme: 'light' | 'dark';
  activeItem: LibraryItem | undefined;
  draft: DocumentPayload | undefined;
  listPrintMode: boolean;
  noteTitles: readonly NoteTitle[];
  autosaveEnabled: boolean;
  attachmentBaseDir: string | null;
  isMobile: boolean;
  lists: ListServices;
  forms?: FormServices;
  actions: ContentActions;
  extras?: DocumentExtras;
  tools?: DocumentTools;
  settingsPages: SettingsPages;
  listHeader?: DocumentAreaProps['listHeader'];
  listRegistrations?: DocumentAreaProps['listRegistrations'];
  revealRow?: DocumentAreaProps['revealRow'];
}

export function ContentPane(p: ContentPaneProps) {
  const a = useStableActions(p.actions);
  const activeId = p.tabs.activeTabId;
  const showFileList = (event: ReactMouseEvent) => {
    // Inside the content pane, whose clicks hide the list again.
    event.stopPropagation();
    a.showFileList();
  };
  return (
    <main className="content-pane" onClick={a.hideSidebar}>
      {p.settingsMode ? (
        <>
          <div className="narrow-bar narrow-only">
            <ShowFileListButton onClick={showFileList} />
          </div>
          <SettingsPage
            selection={effectiveSelection(p.settingsSelection, p.libraries)}
            libraries={p.libraries}
            activeLibraryId={p.activeLibraryId}
            libraryCallbacks={p.libraryCallbacks}
            pages={p.settingsPages}
          />
        </>
      ) : (
        <>
          <div className="tabs-row">
            <ShowFileListButton onClick={showFileList} />
            <MemoTabsBar
              openTabIds={p.tabs.openTabIds}
              activeTabId={activeId}
              resolveItem={p.resolveItem}
              tabDirty={p.tabs.tabDirty}
              previewTabIds={p.tabs.previewTabIds}
              groupKeyForTab={p.groupKeyForTab}
              groupLabelForTab={a.groupLabelForTab}
              expandedWorkbookPaths={p.expandedWorkbookPaths}
              onToggleWorkbookCollapse={a.toggleWorkbookCollapse}
              descriptionForTab={a.descriptionForTab}
              onSelectTab={a.selectTab}
              onDoubleClickTab={a.pinTab}
              onCloseTab={a.closeTab}
              onCloseWorkbook={a.closeWorkbook}
              onTabContextMenu={a.tabContextMenu}
              onWorkbookContextMenu={a.workbookContextMenu}
              onReorderTabs={a.reorderTabs}
            />
            <ReportIssueButton onOpen={a.reportIssue} />
            <ThemeToggle theme={p.theme} onToggle={a.toggleTheme} />
          </div>
          <div className="document-area">
            <MemoDocumentArea
              item={p.activeItem}
              draft={p.draft}
              dirty={activeId ? p.tabs.tabDirty[activeId] === true : false}
              readingMode={activeId ? p.tabs.tabReading[activeId] === true : false}
              listPrintMode={p.listPrintMode}
              titles={p.noteTitles}
              autosaveEnabled={p.autosaveEnabled}
              attachmentBaseDir={p.attachmentBaseDir}
              isMobile={p.isMobile}
              lists={p.lists}
              forms={p.forms}
              onToggleAutosave={a.toggleAutosave}
              onSave={a.save}
              onPrint={a.print}
              onDraftChange={a.draftChange}
              onMarkdownChange={a.markdownChange}
              onRename={a.renameItem}
              onToggleReadingMode={a.toggleReadingMode}
              onNavigateToItem={a.navigateToItem}
              onCreateNoteFromLink={a.createNoteFromLink}
              extras={p.extras}
              listHeader={p.listHeader}
              listRegistrations={p.listRegistrations}
              revealRow={p.revealRow}
              tools={p.tools}
            />
          </div>
        </>
      )}
    </main>
  );
}
