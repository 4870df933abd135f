// Resolving tab ids to items: a template note, a document of an open workbook, else a loaded library item. The
// resolver keeps its identity; the tabs get one that changes with every workbook change, so that
// a renamed or added workbook document shows in them.
import { useCallback, useMemo } from 'react';
import type { LibraryItem } from '../libraries';
import type { FileTreeState } from '../explorer';
import { workbookSaving, type WorkbookServices } from '../workbooks';
import { isWorkbookTabId } from '../tabs';
import { preloadDocumentView } from './DocumentArea';

// Template notes: resolved and loaded by the templates service.
export interface TemplateItems {
  resolve(id: string): LibraryItem | undefined;
  ensureLoaded(item: LibraryItem): Promise<LibraryItem>;
  isTemplateTab(id: string): boolean;
}

export function useItemResolver(
  tree: FileTreeState,
  workbooks: WorkbookServices,
  workbookVersion: number,
  ensureLibraryContent: (item: LibraryItem) => Promise<LibraryItem>,
  templates?: TemplateItems,
  templatesVersion?: unknown,
) {
  const { state } = workbooks;
  const resolveItem = useCallback(
    (id: string) => templates?.resolve(id) ?? state.resolveWorkbookItem(id) ?? tree.state.items.find((item) => item.id === id),
    [tree, state, templates],
  );
  const resolveTabItem = useCallback((id: string) => resolveItem(id), [resolveItem, workbookVersion, templatesVersion]);
  // Workbook documents arrive with their content.
  const ensureContentLoaded = useCallback(
    async (item: LibraryItem) => {
      // The editor's code loads while the document is read.
      const view = preloadDocumentView(item.kind);
      const loaded = await (templates?.isTemplateTab(item.id)
        ? templates.ensureLoaded(item)
        : isWorkbookTabId(item.id)
          ? Promise.resolve(item)
          : ensureLibraryContent(item));
      await view;
      return loaded;
    },
    [ensureLibraryContent, templates],
  );
  const savingWorkbooks = useMemo(() => workbookSaving(state), [state]);
  return { resolveItem, resolveTabItem, ensureContentLoaded, savingWorkbooks };
}
