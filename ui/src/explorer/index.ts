// The explorer: the Files mode's tree of the active library, its menus and dialogs, and the file
// operations that keep tabs, bookmarks, the search index and list sidecars in step.
//
// How the application root mounts it (everything the root provides is a prop or a port):
//
//   const tree = useMemo(() => new FileTreeState(repository), []);     // one per root
//   tree.setRepository(repository); await tree.loadLibrary();          // on every library load
//   const menus = useContextMenusState();
//   const { filesSort, setFilesSort } = useFilesSortState();
//   const operations = new FileOperationsController({
//     repository, libraryPath, libraryId, tree,
//     tabs,                 // TabsPort: openTabIds, remapTabIds(mapping), closeTabs(ids, items),
//                           //           ensureTabOpen(id, items), saveActiveDocument()
//     bookmarks: { onBookmarkTargetMoved: store.retargetBookmarks,
//                  onBookmarkTargetDeleted: store.removeBookmarksFor },   // BookmarksStore
//     markStale: searchIndex.markStale,                                  // SearchIndex
//     lists?,               // ListSidecarsPort: the list engine's table/schema/views repositories
//     tasks?,               // TaskRegistriesPort (tasks feature)
//     workbooks?,           // WorkbookSessionsPort (workbooks feature)
//     closeMenus: menus.closeMenus, setLeftMode, alert: showAlert, invokeCommand,
//     writeClipboard: (t) => navigator.clipboard.writeText(t),
//   });
//   <Explorer tree={tree} operations={operations} menus={menus} repository={repository}
//             libraryId libraryPath isDesktopShell filesSort activeTabId tabDirty
//             encryptedItemIds? openItem={(id, { preview }) => navigateToItem(...)}
//             bookmarks={store.bookmarks} toggleBookmark={store.toggleBookmark} alert={showAlert}
//             noteTemplates? onNewNoteFromTemplate? workbookItemMenu? newWorkbookAction?
//             onNewWorkbook? onEncrypt? onDecrypt? onDropNoteOnWorkbook? />
//
// The toolbar above the tree (New menu, filter toggle, sort menu with SORT_OPTIONS, collapse/expand
// through `tree.fileTreeRef`, refresh through `tree.refreshOpenFolders`) stays with the root. The
// workbook, template, spreadsheet, Airtable and Slack flows plug in through the optional props above.
import './explorer.css';

export { Explorer } from './Explorer';
export type { ExplorerProps } from './Explorer';
export { FileTree, KindIcon } from './FileTree';
export type { FileTreeProps, MenuEvent } from './FileTree';
export { FileTreeState, subfolderName } from './fileTreeState';
export type { FileTreeData, FileTreeHandle, TreeLog } from './fileTreeState';
export { useFileTreeData, useFilesSortState } from './hooks';
export { FileOperationsController, remapKeys, remapList } from './fileOperations';
export type {
  BookmarkTargetsPort,
  FileOperationsDeps,
  IdMapping,
  ListSidecarsPort,
  MenuName,
  TabsPort,
  TaskRegistriesPort,
  WorkbookSessionsPort,
} from './fileOperations';
export type { ExplorerRepository } from './repository';
export { useContextMenusState, CLOSED_MENUS } from './contextMenusState';
export type { ContextMenusData, ContextMenusState } from './contextMenusState';
export { FileContextMenu, FolderContextMenu, PaneContextMenu, TabContextMenu, LibraryContextMenu } from './menus';
export type { FileContextMenuProps, FolderContextMenuProps, TabContextMenuProps } from './menus';
export { NewFromTemplateButton, NewDocumentButtons, ImportMenu } from './menuParts';
export type { TemplateChoice, ImportMenuProps, NewDocumentButtonsProps } from './menuParts';
export { MoveToDialog, CopyToDialog, DeleteConfirmDialog } from './dialogs';
export type { MoveToState } from './dialogs';
export {
  copyTargets,
  deleteConfirmText,
  deleteFailureText,
  externalPath,
  moveTargets,
  remapPathPrefix,
  EXTERNAL_API_BASE,
  ROOT_LABEL,
} from './references';
export type { DeleteConfirm, TargetOption } from './references';
export {
  buildFileTree,
  visibleNodes,
  parentFolderOf,
  lastSegment,
  folderAncestors,
  emptyTreeText,
  readExpandedState,
  writeExpandedState,
  readFilesSort,
  writeFilesSort,
  SORT_OPTIONS,
  EMPTY_TREE_TEXT,
  NO_MATCH_TEXT,
  EXPANDED_STATE_KEY,
  FILES_SORT_KEY,
} from './tree';
export type { ExpandedState, FilesSort, TreeNode } from './tree';
