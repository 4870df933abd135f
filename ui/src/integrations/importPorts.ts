// Where the import dialogs hand their requests: a new workbook (after the save dialog) or the open
// workbook they were asked for.
import { invokeCommand } from '../foundation';
import type { DestinationDeps } from '../workbooks/destination';
import type { WorkbookServices } from '../workbooks/services';
import type { WorkbookSessionsState } from '../workbooks/sessionsState';
import { parseWorkbookTabId } from '../tabs';
import type { ImportPorts } from '../import';
import { getAirtableRecords } from './services';
import type { AirtableImportRequest } from './airtable/importRun';
import type { AirtableRecord } from './sync/airtableValues';
import type { SlackImportRequest } from './slack/SlackImportDialog';
import { getAirtableRecordsScoped } from './sync/syncConfig';
import { syncEnvironment } from './sync/useListSync';
import {
  createWorkbookFromAirtable,
  createWorkbookFromSlack,
  importAirtableIntoWorkbook,
  importSlackIntoWorkbook,
  type IntegrationFlowDeps,
} from './flows';

export interface IntegrationImportWiring {
  services: WorkbookServices;
  // Asked at each import: the workbook actions are set up after the ports.
  destination(): DestinationDeps;
  // Refreshes the tree and shows the new workbook in the Files mode.
  afterCreation(): Promise<void>;
}

export type IntegrationImportPorts = Required<Pick<ImportPorts, 'importAirtable' | 'importSlack'>>;

export function integrationImportPorts(w: IntegrationImportWiring): IntegrationImportPorts {
  const env = syncEnvironment(w.services.sessions);
  const deps = (): IntegrationFlowDeps => ({
    invoke: invokeCommand,
    ...w.services,
    destination: w.destination(),
    records: {
      records: (baseId, tableId) => getAirtableRecords<AirtableRecord>(baseId, tableId),
      recordsInView: (baseId, tableId, viewId) => getAirtableRecordsScoped(env, baseId, tableId, viewId, null),
    },
    afterCreation: async (created) => {
      if (created) await w.afterCreation();
    },
  });
  return {
    importAirtable: (selection, target, onProgress) => {
      const request = selection as AirtableImportRequest;
      return target ? importAirtableIntoWorkbook(deps(), target, request, onProgress) : createWorkbookFromAirtable(deps(), request, onProgress);
    },
    importSlack: (selection, target) => {
      const request = selection as SlackImportRequest;
      return target ? importSlackIntoWorkbook(deps(), target, request) : createWorkbookFromSlack(deps(), request);
    },
  };
}

// The lists of an open workbook by document id, for the Slack dialog's "into an existing list".
export function workbookLists(state: WorkbookSessionsState, address: string): { id: string; name: string }[] {
  return state.getNamespacedItems(address).flatMap((item) => {
    const docId = item.kind === 'list' ? parseWorkbookTabId(item.id)?.docId : undefined;
    return docId ? [{ id: docId, name: item.name }] : [];
  });
}
