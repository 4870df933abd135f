// Where Airtable and Slack imports land: a new workbook (chosen with the save dialog) or an open
// one. The synchronisations they set up are recorded as agreed on this machine.
import type { WorkbookCreation } from '../workbooks/creation';
import type { WorkbookSessionManager } from '../workbooks/sessionManager';
import type { WorkbookSessionsState } from '../workbooks/sessionsState';
import { chooseWorkbookDestination, type DestinationDeps } from '../workbooks/destination';
import { workbookNameOf } from '../import';
import type { ImportReport } from './airtable/conversion';
import type { AirtableImportRequest, AirtableProgress, AirtableRecordSource } from './airtable/importRun';
import type { SlackImportRequest } from './slack/SlackImportDialog';
import { consentKeyFor, grantConsent, workbookIdOf } from './sync/consent';
import { buildSlackSyncConfig } from './sync/slackSync';
import type { Invoke, SyncConfig } from './sync/syncConfig';

export interface IntegrationFlowDeps {
  invoke: Invoke;
  creation: WorkbookCreation;
  sessions: WorkbookSessionManager;
  state: WorkbookSessionsState;
  destination: DestinationDeps;
  records: AirtableRecordSource;
  // Refreshes the tree and shows the Files mode; `newMenus` also closes the folder and pane menus.
  afterCreation(newMenus: boolean): Promise<void>;
}

// A file name proposed from a title: characters files cannot carry become "_".
export function proposedWorkbookName(title: string): string {
  // eslint-disable-next-line no-control-regex
  const name = title.replace(/[\u0000-\u001f\u007f"<>:/\\|?*]/g, '_').trim();
  return name || 'Workbook';
}

// The Airtable conversion and its formula language load with the first import.
const airtable = () => Promise.all([import('./airtable/conversion'), import('./airtable/importRun')]);

function grantAll(workbookId: string, ids: ReadonlyMap<string, string>, lists: readonly { name: string; sync?: unknown }[]): void {
  for (const list of lists) {
    const docId = ids.get(list.name);
    if (docId && list.sync) grantConsent(consentKeyFor(workbookId, docId, list.sync as SyncConfig));
  }
}

export async function createWorkbookFromAirtable(
  deps: IntegrationFlowDeps,
  request: AirtableImportRequest,
  progress: (p: AirtableProgress) => void,
  folder?: string,
): Promise<ImportReport | null> {
  const destination = await chooseWorkbookDestination(deps.destination, proposedWorkbookName(request.base.name), folder);
  if (!destination) return null;
  const [{ airtableImportReportMarkdown }, { importAirtableBase }] = await airtable();
  const imported = await importAirtableBase(request, progress, deps.records);
  const report: ImportReport = {
    workbookName: destination.name,
    listCount: imported.lists.length,
    recordCount: imported.recordCount,
    skipped: imported.skipped,
    warnings: imported.warnings,
  };
  await deps.creation.createWorkbookFromLists(
    destination.destPath,
    destination.name,
    imported.lists,
    airtableImportReportMarkdown(request.base.name, report),
    async (contentDir, ids) => grantAll(await workbookIdOf(deps.invoke, contentDir), ids, imported.lists),
  );
  await deps.afterCreation(true);
  return report;
}

export async function importAirtableIntoWorkbook(
  deps: IntegrationFlowDeps,
  workbookPath: string,
  request: AirtableImportRequest,
  progress: (p: AirtableProgress) => void,
): Promise<ImportReport> {
  const [{ airtableImportReportMarkdown }, { importAirtableBase }] = await airtable();
  const imported = await importAirtableBase(request, progress, deps.records);
  const report: ImportReport = {
    workbookName: workbookNameOf(workbookPath),
    listCount: imported.lists.length,
    recordCount: imported.recordCount,
    skipped: imported.skipped,
    warnings: imported.warnings,
  };
  const ids = await deps.creation.importListsIntoWorkbook(workbookPath, imported.lists, airtableImportReportMarkdown(request.base.name, report));
  grantAll(deps.sessions.findSession(workbookPath)?.manifest.id ?? '', ids, imported.lists);
  deps.state.refreshDocuments(workbookPath);
  await deps.afterCreation(false);
  return report;
}

function slackConfig(request: SlackImportRequest) {
  return buildSlackSyncConfig(
    { channelId: request.channel.id, channelName: request.channel.name || request.channel.id, isDirectMessage: request.isDirectMessage },
    { senderIds: request.senderIds, recipientIds: request.recipientIds },
    request.domainObject,
    request.historyHours,
    request.keepInSync,
  );
}

export async function createWorkbookFromSlack(
  deps: IntegrationFlowDeps,
  request: SlackImportRequest,
  folder?: string,
): Promise<{ workbookPath: string; docId: string } | null> {
  const destination = await chooseWorkbookDestination(deps.destination, proposedWorkbookName(request.newListName), folder);
  if (!destination) return null;
  const config = slackConfig(request);
  const created = await deps.creation.createWorkbookWithSyncedList(
    destination.destPath,
    destination.name,
    request.newListName,
    config,
    async (contentDir, ids) => grantAll(await workbookIdOf(deps.invoke, contentDir), ids, [{ name: request.newListName, sync: config }]),
  );
  await deps.afterCreation(true);
  return created;
}

export async function importSlackIntoWorkbook(deps: IntegrationFlowDeps, workbookPath: string, request: SlackImportRequest): Promise<string> {
  const config = slackConfig(request);
  let docId: string;
  if (request.targetListId) {
    await deps.creation.setListSyncConfig(workbookPath, request.targetListId, config);
    docId = request.targetListId;
  } else {
    docId = await deps.creation.createSyncedList(workbookPath, request.newListName, config);
  }
  grantConsent(consentKeyFor(deps.sessions.findSession(workbookPath)?.manifest.id ?? '', docId, config));
  deps.state.refreshDocuments(workbookPath);
  await deps.afterCreation(false);
  return docId;
}
