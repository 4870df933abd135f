// The context menu of a tab or a workbook tab group. Entries whose feature is not wired yet
// (workbook documents, templates, imports, forms) are left out by not passing their callbacks.
import { TabContextMenu, lastSegment, parentFolderOf, type ContextMenusData, type DeleteConfirm } from '../explorer';
import type { LibraryItem } from '../libraries';
import { isWorkbookTabId } from './tabs';

export type TabMenuState = NonNullable<ContextMenusData['tabContextMenu']>;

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
}

export function TabMenu(p: TabMenuProps) {
  const { menu } = p;
  const act = (run: () => void) => () => {
    p.onClose();
    run();
  };

  if (menu.scope === 'workbook') {
    const book = p.workbookItem(menu.workbookPath);
    const toggle = p.onToggleWorkbookCollapse;
    return (
      <TabContextMenu
        x={menu.x}
        y={menu.y}
        scope="workbook"
        workbookExpanded={p.workbookExpanded}
        onToggleWorkbookCollapse={toggle && act(() => toggle(menu.workbookPath))}
        onRename={book && act(() => p.onRenameItem(book.id))}
        onDelete={book && act(() => p.onAskDelete({ kind: 'item', id: book.id, label: book.name }))}
      />
    );
  }

  const { tabId } = menu;
  // A workbook document's tab: its note, list, rename and delete flows belong to the workbook.
  if (isWorkbookTabId(tabId)) return <TabContextMenu x={menu.x} y={menu.y} scope="standalone" />;
  const item = p.resolveItem(tabId);
  const label = item?.name ?? lastSegment(tabId);
  return (
    <TabContextMenu
      x={menu.x}
      y={menu.y}
      scope="standalone"
      onNewNote={act(() => p.onNewNote(parentFolderOf(tabId)))}
      onRename={item && act(() => p.onRenameItem(tabId))}
      onDelete={act(() => p.onAskDelete({ kind: 'tab', id: tabId, label }))}
    />
  );
}
