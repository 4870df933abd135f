// The forms of open workbooks: one controller for the window, and each form's stores found from
// its tab id (the workbook's schema store, a form repository on its session folder, and the save
// of the workbook after a layout write).
import { useEffect, useMemo, useState } from 'react';
import { invokeCommand } from '../foundation';
import type { DocumentPayload } from '../libraries';
import { FormsController, WorkbookFormsRepository } from '../forms';
import type { WorkbookSessionsState } from '../workbooks/sessionsState';
import type { FormServices } from './FormTab';
import { parseWorkbookTabId } from '../workbooks/addresses';
import { seedDraft, workbookPathOfTab, type TabsData } from './tabs';

export function useFormServices(
  workbookState: WorkbookSessionsState,
  update: (change: (state: TabsData) => TabsData) => unknown,
  openTabIds: readonly string[],
): FormServices {
  const [controller] = useState(() => new FormsController());
  useEffect(() => controller.retain(openTabIds), [controller, openTabIds]);
  return useMemo<FormServices>(
    () => ({
      controller,
      storesFor: (tabId) => {
        const address = workbookPathOfTab(tabId);
        const repositories = address ? workbookState.getRepositoriesForWorkbook(address) : undefined;
        if (!address || !repositories) return null;
        return {
          schemaRepository: repositories.tableSchemaRepository,
          formsRepository: new WorkbookFormsRepository(invokeCommand, repositories.notesRepository.contentDir),
          onPersist: () => workbookState.persistWorkbookChange(address),
        };
      },
      // A workbook's lists are known by their document id there, as the list editor names them.
      relationTargetChoicesFor: (tabId) => {
        const address = workbookPathOfTab(tabId);
        if (!address) return [];
        return workbookState
          .getNamespacedItems(address)
          .filter((i) => i.kind === 'list')
          .map((i) => ({ documentName: parseWorkbookTabId(i.id)?.docId ?? i.id, label: i.name }));
      },
      seedDraft: (tabId: string, document: DocumentPayload) => update((s) => seedDraft(s, tabId, document)),
    }),
    [controller, workbookState, update],
  );
}
