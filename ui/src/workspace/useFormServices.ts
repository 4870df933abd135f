// The forms of open workbooks: one controller for the window, and each form's stores found from
// its tab id (the workbook's schema store, a form repository on its session folder, and the save
// of the workbook after a layout write).
import { useCallback, useEffect, useMemo, useState } from 'react';
import { invokeCommand } from '../foundation';
import type { DocumentPayload } from '../libraries';
import type { RelationTargets } from '../lists/model';
import { FormsController } from '../forms/formsController';
import { WorkbookFormsRepository } from '../forms/formsRepository';
import type { WorkbookSessionsState } from '../workbooks/sessionsState';
import type { FormServices } from './FormTab';
import { parseWorkbookTabId, seedDraft, workbookPathOfTab, type TabsData } from '../tabs';

export function useFormServices(
  workbookState: WorkbookSessionsState,
  update: (change: (state: TabsData) => TabsData) => unknown,
  openTabIds: readonly string[],
): FormServices {
  const [controller] = useState(() => new FormsController());
  useEffect(() => controller.retain(openTabIds), [controller, openTabIds]);
  // The lists of a form's workbook, each under its document id there, as the list editor names them.
  const workbookLists = useCallback(
    (tabId: string) => {
      const address = workbookPathOfTab(tabId);
      if (!address) return [];
      return workbookState
        .getNamespacedItems(address)
        .filter((item) => item.kind === 'list')
        .map((item) => ({ key: parseWorkbookTabId(item.id)?.docId ?? item.id, item }));
    },
    [workbookState],
  );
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
      relationTargetChoicesFor: (tabId) => workbookLists(tabId).map(({ key, item }) => ({ documentName: key, label: item.name })),
      relationTargetsFor: async (tabId) => {
        const address = workbookPathOfTab(tabId);
        const repositories = address ? workbookState.getRepositoriesForWorkbook(address) : undefined;
        const targets: RelationTargets = {};
        if (!repositories) return targets;
        await Promise.all(
          workbookLists(tabId).map(async ({ key, item }) => {
            // A list whose schema cannot be read offers no records to link.
            const schema = await repositories.tableSchemaRepository.getForDocument(key).catch(() => null);
            if (schema) targets[key] = { schema, rows: item.document?.rows ?? [] };
          }),
        );
        return targets;
      },
      seedDraft: (tabId: string, document: DocumentPayload) => update((s) => seedDraft(s, tabId, document)),
    }),
    [controller, workbookState, update, workbookLists],
  );
}
