// Which explorer menu or dialog is open; one per application root.
import { useCallback, useMemo, useState } from 'react';
import type { MouseEvent } from 'react';
import type { LongPressEvent } from '../foundation';
import type { DeleteConfirm } from './references';
import type { MoveToState } from './dialogs';
import type { MenuName } from './fileOperations';

type PointerLike = MouseEvent | LongPressEvent;

export interface ContextMenusData {
  contextMenu: { itemId: string; x: number; y: number } | null;
  folderContextMenu: { folderPath: string; x: number; y: number } | null;
  paneContextMenu: { x: number; y: number } | null;
  tabContextMenu:
    | { scope: 'standalone'; tabId: string; x: number; y: number }
    | { scope: 'workbook'; workbookPath: string; x: number; y: number }
    | null;
  libraryContextMenu: { libraryId: string; x: number; y: number } | null;
  moveToDialog: MoveToState | null;
  copyToDialog: { itemId: string } | null;
  newMenuOpen: boolean;
  deleteConfirm: DeleteConfirm | null;
}

export const CLOSED_MENUS: ContextMenusData = {
  contextMenu: null,
  folderContextMenu: null,
  paneContextMenu: null,
  tabContextMenu: null,
  libraryContextMenu: null,
  moveToDialog: null,
  copyToDialog: null,
  newMenuOpen: false,
  deleteConfirm: null,
};

function point(event: PointerLike): { x: number; y: number } {
  event.preventDefault();
  event.stopPropagation();
  return { x: event.clientX, y: event.clientY };
}

export function useContextMenusState() {
  const [state, setState] = useState<ContextMenusData>(CLOSED_MENUS);
  const patch = useCallback((fields: Partial<ContextMenusData>) => setState((s) => ({ ...s, ...fields })), []);
  const closeMenus = useCallback(
    (names: readonly MenuName[]) => {
      const fields: Partial<ContextMenusData> = {};
      for (const n of names) {
        if (n === 'new') fields.newMenuOpen = false;
        if (n === 'file') fields.contextMenu = null;
        if (n === 'folder') fields.folderContextMenu = null;
        if (n === 'pane') fields.paneContextMenu = null;
        if (n === 'move') fields.moveToDialog = null;
        if (n === 'copy') fields.copyToDialog = null;
      }
      patch(fields);
    },
    [patch],
  );
  return useMemo(
    () => ({
      ...state,
      patch,
      closeMenus,
      // The root closes every open menu on an outside mouse down, Escape, resize or scroll.
      closeAllMenus: () =>
        patch({ contextMenu: null, folderContextMenu: null, paneContextMenu: null, tabContextMenu: null, libraryContextMenu: null, newMenuOpen: false }),
      openContextMenu: (event: PointerLike, itemId: string) => patch({ contextMenu: { itemId, ...point(event) } }),
      openFolderContextMenu: (event: PointerLike, folderPath: string) =>
        patch({ folderContextMenu: { folderPath, ...point(event) } }),
      openPaneContextMenu: (event: PointerLike) => patch({ paneContextMenu: point(event) }),
      openTabContextMenu: (event: PointerLike, tabId: string) =>
        patch({ tabContextMenu: { scope: 'standalone', tabId, ...point(event) } }),
      openWorkbookContextMenu: (event: PointerLike, workbookPath: string) =>
        patch({ tabContextMenu: { scope: 'workbook', workbookPath, ...point(event) } }),
      openLibraryContextMenu: (event: PointerLike, libraryId: string) =>
        patch({ libraryContextMenu: { libraryId, ...point(event) } }),
      setMoveToDialog: (moveToDialog: MoveToState | null) => patch({ moveToDialog }),
      setCopyToDialog: (copyToDialog: { itemId: string } | null) => patch({ copyToDialog }),
      setNewMenuOpen: (newMenuOpen: boolean) => patch({ newMenuOpen }),
      setDeleteConfirm: (deleteConfirm: DeleteConfirm | null) => patch({ deleteConfirm }),
    }),
    [state, patch, closeMenus],
  );
}

export type ContextMenusState = ReturnType<typeof useContextMenusState>;
