// Integrations in the page: the settings of the outside services, the Airtable import, and the
// synchronisation of workbook lists with Airtable and Slack.
export * from './services';
export { ExternalInterfaceNotice } from './ExternalInterfaceNotice';
export { INTERFACE_OFF_TITLE, getExternalInterfaceStatus, interfaceOffText } from './interfaceStatus';
export type { ExternalInterfaceStatus } from './interfaceStatus';
export { IntegrationSettingsPage, ClaudeDesktopConnectorPanel } from './settings';
export { AirtableImportWizard } from './airtable/AirtableImportWizard';
export type { ImportReport } from './airtable/conversion';
export type { AirtableImportRequest } from './airtable/importRun';
export { SlackImportDialog } from './slack/SlackImportDialog';
export type { SlackImportRequest, SlackWatchSettings } from './slack/SlackImportDialog';
export { useListSync } from './sync/useListSync';
export type { ListSync } from './sync/useListSync';
export { SyncUpdatesButton, SyncSettingsButton } from './sync/SyncControls';
export {
  createWorkbookFromAirtable,
  importAirtableIntoWorkbook,
  createWorkbookFromSlack,
  importSlackIntoWorkbook,
  proposedWorkbookName,
} from './flows';
export type { IntegrationFlowDeps } from './flows';
export { integrationImportPorts, workbookLists } from './importPorts';
export type { IntegrationImportPorts, IntegrationImportWiring } from './importPorts';
