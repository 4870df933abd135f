// The context menu of a tab or a workbook tab group. Entries whose feature is not wired yet
// (templates, forms, Airtable and Slack imports) are left out by not passing their callbacks.
import { TabContextMenu, lastSegment, parentFolderOf, type ContextMenusData, type DeleteConfirm, type TemplateChoice } from '../explorer';
import type { LibraryItem } from '../libraries';
import type { TabMenuTemplates } from '../templates';
import { workbookPathOfTab } from '../tabs';

export type TabMenuState = NonNullable<ContextMenusData['tabContextMenu']>;

// What a workbook offers in the tab menu: documents created or imported into it, and renaming its
// documents.
export interface WorkbookTabActions {
  newNote(address: string): void;
  newList(address: string): void;
  newForm(address: string): void;
  importList(address: string): void;
  importNote(address: string): void;
  renameDocument(tabId: string): void;
  // The outside services' imports into this workbook (desktop shell only).
  importFromAirtable?(address: string): void;
  importFromSlack?(address: string): void;
}

export interface TabMenuProps {
  menu: TabMenuState;
  resolveItem(id: string): LibraryItem | undefined;
  // The library item of a workbook opened at this path, when the library lists it.
  workbookItem(path: string): LibraryItem | undefined;
  workbookExpanded?: boolean;
  onToggleWorkbookCollapse?(path: string): void;
  // Creates a note in a library folder ("" is the root).
  onNewNote(folderPath: string): void;
  // Starts the inline rename of a library item in the tree.
  onRenameItem(id: string): void;
  onAskDelete(confirm: DeleteConfirm): void;
  onClose(): void;
  workbook?: WorkbookTabActions;
  templates?: TabMenuTemplates;
}

export function TabMenu(p: TabMenuProps) {
  const { menu, workbook, templates } = p;
  const act = (run: () => void) => () => {
    p.onClose();
    run();
  };
  const inWorkbook = (address: string) =>
    workbook && {
      onNewNote: act(() => workbook.newNote(address)),
      onNewList: act(() => workbook.newList(address)),
      noteTemplates: templates?.noteTemplates,
      listTemplates: templates?.listTemplates,
      onNewNoteFromTemplate: (t: TemplateChoice) => act(() => templates?.newNoteInWorkbook(address, t))(),
      onNewListFromTemplate: (t: TemplateChoice) => act(() => templates?.newListInWorkbook(address, t))(),
    };

  if (menu.scope === 'workbook') {
    const path = menu.workbookPath;
    const book = p.workbookItem(path);
    const toggle = p.onToggleWorkbookCollapse;
    return (
      <TabContextMenu
        x={menu.x}
        y={menu.y}
        scope="workbook"
        {...inWorkbook(path)}
        onImportList={workbook && act(() => workbook.importList(path))}
        onImportNote={workbook && act(() => workbook.importNote(path))}
        onNewForm={workbook && act(() => workbook.newForm(path))}
        onImportFromAirtable={workbook?.importFromAirtable && act(() => workbook.importFromAirtable?.(path))}
        onImportFromSlack={workbook?.importFromSlack && act(() => workbook.importFromSlack?.(path))}
        workbookExpanded={p.workbookExpanded}
        onToggleWorkbookCollapse={toggle && act(() => toggle(path))}
        onRename={book && act(() => p.onRenameItem(book.id))}
        onDelete={book && act(() => p.onAskDelete({ kind: 'item', id: book.id, label: book.name }))}
      />
    );
  }

  const { tabId } = menu;
  const item = p.resolveItem(tabId);
  const label = item?.name ?? lastSegment(tabId);
  const address = workbookPathOfTab(tabId);
  // A workbook document's tab: new documents go into its workbook; rename and delete are the
  // workbook's own flows.
  if (address !== null) {
    return (
      <TabContextMenu
        x={menu.x}
        y={menu.y}
        scope="standalone"
        {...inWorkbook(address)}
        renameLabel={item?.kind === 'list' ? 'Edit name & description…' : 'Rename'}
        onRename={item && workbook && act(() => workbook.renameDocument(tabId))}
        onDelete={item && act(() => p.onAskDelete({ kind: 'tab', id: tabId, label }))}
      />
    );
  }
  return (
    <TabContextMenu
      x={menu.x}
      y={menu.y}
      scope="standalone"
      onNewNote={act(() => p.onNewNote(parentFolderOf(tabId)))}
      noteTemplates={templates?.noteTemplates}
      onNewNoteFromTemplate={(t) => act(() => templates?.newNoteInFolder(parentFolderOf(tabId), t))()}
      onRename={item && act(() => p.onRenameItem(tabId))}
      onDelete={act(() => p.onAskDelete({ kind: 'tab', id: tabId, label }))}
    />
  );
}
