// Resolving tab ids to items: a document of an open workbook, else a loaded library item. The
// resolver keeps its identity; the tabs get one that changes with every workbook change, so that
// a renamed or added workbook document shows in them.
import { useCallback, useMemo } from 'react';
import type { LibraryItem } from '../libraries';
import type { FileTreeState } from '../explorer';
import { isWorkbookTabId, workbookSaving, type WorkbookServices } from '../workbooks';

export function useItemResolver(
  tree: FileTreeState,
  workbooks: WorkbookServices,
  workbookVersion: number,
  ensureLibraryContent: (item: LibraryItem) => Promise<LibraryItem>,
) {
  const { state } = workbooks;
  const resolveItem = useCallback(
    (id: string) => state.resolveWorkbookItem(id) ?? tree.state.items.find((item) => item.id === id),
    [tree, state],
  );
  const resolveTabItem = useCallback((id: string) => resolveItem(id), [resolveItem, workbookVersion]);
  // Workbook documents arrive with their content.
  const ensureContentLoaded = useCallback(
    (item: LibraryItem) => (isWorkbookTabId(item.id) ? Promise.resolve(item) : ensureLibraryContent(item)),
    [ensureLibraryContent],
  );
  const savingWorkbooks = useMemo(() => workbookSaving(state), [state]);
  return { resolveItem, resolveTabItem, ensureContentLoaded, savingWorkbooks };
}
