// The Files mode's tree section with its menus and dialogs. The toolbar above it (library switcher,
// New menu, filter, sort, collapse/expand, refresh) belongs to the application root.
import { useCallback, useMemo, useState } from 'react';
import type { DragEvent, ReactNode } from 'react';
import type { Bookmark } from '../foundation';
import type { LibraryItem } from '../libraries/types';
import { FileTree } from './FileTree';
import type { MenuEvent } from './FileTree';
import type { ContextMenusState } from './contextMenusState';
import { CopyToDialog, DeleteConfirmDialog, MoveToDialog } from './dialogs';
import type { FileOperationsController } from './fileOperations';
import type { FileTreeHandle, FileTreeState } from './fileTreeState';
import { useFileTreeData } from './hooks';
import { FileContextMenu, FolderContextMenu, PaneContextMenu } from './menus';
import type { TemplateChoice } from './menuParts';
import { deleteFailureText } from './references';
import type { DeleteConfirm } from './references';
import { emptyTreeText, lastSegment, treeIsEmpty } from './tree';
import type { FilesSort } from './tree';
import type { ExplorerRepository } from './repository';

export interface ExplorerProps {
  tree: FileTreeState;
  operations: FileOperationsController;
  menus: ContextMenusState;
  repository: ExplorerRepository | null;
  libraryId: string | null;
  libraryPath: string | null;
  isDesktopShell: boolean;
  filesSort: FilesSort;
  activeTabId: string | null;
  tabDirty: Readonly<Record<string, boolean>>;
  encryptedItemIds?: ReadonlySet<string>;
  // Tabs (navigateToItem): a click opens a preview tab, a double click or Enter a permanent one.
  openItem(id: string, options: { preview: boolean }): void;
  bookmarks: readonly Bookmark[];
  toggleBookmark(targetPath: string, name: string, kind: 'document' | 'folder'): Promise<void>;
  alert(text: string): void;
  // Seams for later features; entries whose callback is absent are not offered.
  noteTemplates?: readonly TemplateChoice[];
  onNewNoteFromTemplate?(template: TemplateChoice, folderPath: string): void;
  workbookItemMenu?: {
    listTemplates?: readonly TemplateChoice[];
    onNewNote(workbookItemId: string): void;
    onNewNoteFromTemplate?(workbookItemId: string, t: TemplateChoice): void;
    onNewList(workbookItemId: string): void;
    onNewListFromTemplate?(workbookItemId: string, t: TemplateChoice): void;
  };
  newWorkbookAction?(folderPath: string): ReactNode;
  onNewWorkbook?(folderPath: string): void;
  onEncrypt?(workbookItemId: string): void;
  onDecrypt?(workbookItemId: string): void;
  onDropNoteOnWorkbook?(noteId: string, workbookItemId: string): void;
}

export function Explorer(p: ExplorerProps) {
  const data = useFileTreeData(p.tree);
  const { tree, operations: ops, menus } = p;
  const itemsById = useMemo(() => new Map(data.items.map((i) => [i.id, i])), [data.items]);
  const bookmarkSet = useMemo(() => {
    const active = p.libraryId;
    return new Set(
      p.bookmarks
        .filter((b) => (b.libraryId ?? active) === active)
        .map((b) => `${b.targetKind ?? 'document'}:${b.targetPath}`),
    );
  }, [p.bookmarks, p.libraryId]);
  const [rootDragOver, setRootDragOver] = useState(false);
  const treeRef = useCallback(
    (handle: FileTreeHandle | null) => {
      tree.fileTreeRef = handle;
    },
    [tree],
  );
  const isRemote = p.repository?.isRemoteBacked ?? false;
  const dragged = data.draggingItemId ? itemsById.get(data.draggingItemId) : undefined;

  const askDeleteItem = (id: string) => {
    const item = itemsById.get(id);
    menus.setDeleteConfirm({ kind: 'item', id, label: item?.name ?? lastSegment(id) });
  };
  const askDeleteFolder = async (path: string) => {
    menus.closeMenus(['folder']);
    try {
      const childCounts = await p.repository!.countFolderChildren(path);
      menus.setDeleteConfirm({ kind: 'folder', id: path, label: lastSegment(path), childCounts });
    } catch (error) {
      p.alert(`Unable to inspect folder contents: ${error instanceof Error ? error.message : String(error)}`);
    }
  };
  const runDelete = async (confirm: DeleteConfirm) => {
    try {
      if (confirm.kind === 'folder') await ops.handleDeleteFolder(confirm.id);
      else await ops.handleDelete(confirm.id);
    } catch (error) {
      p.alert(deleteFailureText(confirm.id, error instanceof Error ? error.message : String(error)));
    }
  };

  const dropOnto = (target: string, event: DragEvent) => {
    const folder = event.dataTransfer?.getData('application/x-folder-path') || data.draggingFolderPath;
    const id = event.dataTransfer?.getData('text/plain') || data.draggingItemId;
    if (folder) void ops.handleMoveFolder(folder, target);
    else if (id) void ops.handleMoveDocument(id, target);
    tree.clearDrag();
    setRootDragOver(false);
  };

  const fileMenu = menus.contextMenu;
  const fileItem: LibraryItem | undefined = fileMenu ? itemsById.get(fileMenu.itemId) : undefined;
  const folderMenu = menus.folderContextMenu;
  const empty = treeIsEmpty(data.items, data.folderInfos);

  return (
    <div
      className={`files-tree-group${rootDragOver ? ' drag-over' : ''}`}
      onContextMenu={(e) => {
        if (e.target === e.currentTarget || (e.target as HTMLElement).classList?.contains('file-tree')) {
          menus.openPaneContextMenu(e);
        }
      }}
      onDragOver={(e) => {
        if (!data.draggingItemId && !data.draggingFolderPath) return;
        e.preventDefault();
        setRootDragOver(true);
        tree.setDragOverFolder('');
      }}
      onDragLeave={(e) => {
        if (e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)) return;
        setRootDragOver(false);
        tree.setDragOverFolder(null);
      }}
      onDrop={(e) => {
        e.preventDefault();
        dropOnto('', e);
      }}
    >
      {data.loadError !== null && empty ? (
        <div className="file-tree-empty file-tree-load-error" role="status">
          {data.loadError}
        </div>
      ) : empty ? (
        <div className="file-tree-empty">{emptyTreeText(data.filterText)}</div>
      ) : (
        <FileTree
          ref={treeRef}
          items={data.items}
          folders={data.folderInfos}
          filesSort={p.filesSort}
          activeTabId={p.activeTabId}
          titleById={data.titleById}
          tabDirty={p.tabDirty}
          encryptedItemIds={p.encryptedItemIds}
          renamingId={data.renamingId}
          renamingFolderPath={data.renamingFolderPath}
          draggingItemId={data.draggingItemId}
          draggingFolderPath={data.draggingFolderPath}
          dragOverFolder={data.dragOverFolder}
          expandFolderPath={data.expandFolderPath}
          expandFolderRequestId={data.expandFolderRequestId}
          filterText={data.filterText}
          menuTarget={fileMenu ? fileMenu.itemId : folderMenu ? `folder:${folderMenu.folderPath}` : null}
          initialExpandedState={data.treeExpandedState}
          onExpandedStateChange={tree.handleTreeExpandedStateChange}
          onSelectItem={(id) => p.openItem(id, { preview: true })}
          onOpenItem={(id) => p.openItem(id, { preview: false })}
          onContextMenu={(e: MenuEvent, id) => menus.openContextMenu(e, id)}
          onFolderContextMenu={(e: MenuEvent, path) => menus.openFolderContextMenu(e, path)}
          onDragStart={(id, e) => {
            e.dataTransfer.setData('text/plain', id);
            e.dataTransfer.effectAllowed = 'move';
            tree.setDraggingItemId(id);
          }}
          onFolderDragStart={(path, e) => {
            e.dataTransfer.setData('application/x-folder-path', path);
            e.dataTransfer.effectAllowed = 'move';
            tree.setDraggingFolderPath(path);
          }}
          onDragEnd={() => {
            tree.clearDrag();
            setRootDragOver(false);
          }}
          onDragOver={(target) => {
            setRootDragOver(false);
            tree.setDragOverFolder(target);
          }}
          onDragLeave={() => tree.setDragOverFolder(null)}
          onDrop={dropOnto}
          canDropOnWorkbook={p.isDesktopShell && dragged?.kind === 'note'}
          onDropOnWorkbook={
            p.onDropNoteOnWorkbook
              ? (workbookId) => {
                  if (data.draggingItemId) p.onDropNoteOnWorkbook!(data.draggingItemId, workbookId);
                  tree.clearDrag();
                }
              : undefined
          }
          onRenameSubmit={(text) => void ops.commitRename(text)}
          onRenameCancel={() => tree.setRenamingId(null)}
          onFolderRenameSubmit={(text) => void ops.commitFolderRename(text)}
          onFolderRenameCancel={() => tree.setRenamingFolderPath(null)}
          onStartRename={(id) => tree.startRename({ id })}
          onStartFolderRename={tree.startFolderRename}
          onDeleteItem={askDeleteItem}
          onDeleteFolder={(path) => void askDeleteFolder(path)}
        />
      )}

      {fileMenu && (
        <FileContextMenu
          x={fileMenu.x}
          y={fileMenu.y}
          canShowInExplorer={p.isDesktopShell && Boolean(p.libraryPath)}
          isBookmarked={bookmarkSet.has(`document:${fileMenu.itemId}`)}
          canCopyExternalPath={Boolean(p.libraryId) && fileItem?.kind !== 'workbook'}
          encryptionState={
            fileItem?.kind === 'workbook' && !isRemote && (p.onEncrypt || p.onDecrypt)
              ? p.encryptedItemIds?.has(fileItem.id)
                ? 'encrypted'
                : 'plain'
              : undefined
          }
          onNewNote={
            fileItem?.kind === 'workbook'
              ? p.workbookItemMenu && (() => p.workbookItemMenu!.onNewNote(fileItem.id))
              : () => void ops.handleCreate(parentOf(fileMenu.itemId))
          }
          noteTemplates={p.noteTemplates}
          onNewNoteFromTemplate={(t) =>
            fileItem?.kind === 'workbook'
              ? p.workbookItemMenu?.onNewNoteFromTemplate?.(fileItem.id, t)
              : p.onNewNoteFromTemplate?.(t, parentOf(fileMenu.itemId))
          }
          onNewList={fileItem?.kind === 'workbook' && p.workbookItemMenu ? () => p.workbookItemMenu!.onNewList(fileItem.id) : undefined}
          listTemplates={p.workbookItemMenu?.listTemplates}
          onNewListFromTemplate={(t) => fileItem && p.workbookItemMenu?.onNewListFromTemplate?.(fileItem.id, t)}
          onShowInExplorer={() => void ops.handleShowInExplorer(fileMenu.itemId)}
          onToggleBookmark={() => {
            menus.closeMenus(['file']);
            void p.toggleBookmark(fileMenu.itemId, fileItem?.name ?? lastSegment(fileMenu.itemId), 'document').catch(() => {});
          }}
          onCopyExternalPath={() => void ops.copyExternalPath(fileMenu.itemId)}
          onRename={() => {
            menus.closeMenus(['file']);
            tree.startRename({ id: fileMenu.itemId });
          }}
          onMoveTo={() => menus.patch({ contextMenu: null, moveToDialog: { itemId: fileMenu.itemId, itemType: 'file' } })}
          onCopyTo={() => menus.patch({ contextMenu: null, copyToDialog: { itemId: fileMenu.itemId } })}
          onEncrypt={() => (menus.closeMenus(['file']), p.onEncrypt?.(fileMenu.itemId))}
          onDecrypt={() => (menus.closeMenus(['file']), p.onDecrypt?.(fileMenu.itemId))}
          onDelete={() => {
            menus.closeMenus(['file']);
            askDeleteItem(fileMenu.itemId);
          }}
        />
      )}

      {folderMenu && (
        <FolderContextMenu
          x={folderMenu.x}
          y={folderMenu.y}
          canCreateWorkbook={Boolean(p.onNewWorkbook)}
          newWorkbookAction={p.newWorkbookAction?.(folderMenu.folderPath)}
          isBookmarked={bookmarkSet.has(`folder:${folderMenu.folderPath}`)}
          onNewNote={() => void ops.handleCreate(folderMenu.folderPath)}
          noteTemplates={p.noteTemplates}
          onNewNoteFromTemplate={(t) => p.onNewNoteFromTemplate?.(t, folderMenu.folderPath)}
          onNewWorkbook={() => p.onNewWorkbook?.(folderMenu.folderPath)}
          onNewSubfolder={() => void ops.handleCreateFolder(folderMenu.folderPath)}
          onToggleBookmark={() => {
            menus.closeMenus(['folder']);
            void p.toggleBookmark(folderMenu.folderPath, lastSegment(folderMenu.folderPath), 'folder').catch(() => {});
          }}
          onRename={() => {
            menus.closeMenus(['folder']);
            tree.startFolderRename(folderMenu.folderPath);
          }}
          onMoveTo={() =>
            menus.patch({ folderContextMenu: null, moveToDialog: { itemId: folderMenu.folderPath, itemType: 'folder' } })
          }
          onDelete={() => void askDeleteFolder(folderMenu.folderPath)}
        />
      )}

      {menus.paneContextMenu && (
        <PaneContextMenu
          x={menus.paneContextMenu.x}
          y={menus.paneContextMenu.y}
          onNewFolder={() => void ops.handleCreateFolder('')}
        />
      )}

      {menus.moveToDialog && (
        <MoveToDialog
          state={menus.moveToDialog}
          folderInfos={data.folderInfos}
          onMoveFolder={(path, target) => void ops.handleMoveFolder(path, target)}
          onMoveDocument={(id, target) => void ops.handleMoveDocument(id, target)}
          onClose={() => menus.setMoveToDialog(null)}
        />
      )}
      {menus.copyToDialog && (
        <CopyToDialog
          state={menus.copyToDialog}
          folderInfos={data.folderInfos}
          onCopyDocument={(id, target) => void ops.handleCopyDocument(id, target)}
          onClose={() => menus.setCopyToDialog(null)}
        />
      )}
      {menus.deleteConfirm && menus.deleteConfirm.kind !== 'tab' && (
        <DeleteConfirmDialog
          confirm={menus.deleteConfirm}
          onDelete={runDelete}
          onClose={() => menus.setDeleteConfirm(null)}
        />
      )}
    </div>
  );
}

function parentOf(id: string): string {
  return id.replace(/\\/g, '/').split('/').filter(Boolean).slice(0, -1).join('/');
}
