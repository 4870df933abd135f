// Workbooks in the page: sessions of open `.vorn` files, their documents in the workspace,
// passwords and encryption, and creating workbooks.
export * from './errors';
export { WorkbookSessionManager, reorderById } from './sessionManager';
export type { OpenWorkbookSession, WorkbookManifest, DocumentEntry, HeldChange, SessionNotice } from './sessionManager';
export { WorkbookSessionsState, workbookSaving } from './sessionsState';
export type { DocumentChange } from './sessionsState';
export { WorkbookCreation } from './creation';
export type { NewList, ListLink } from './creation';
export { createWorkbookServices } from './services';
export type { WorkbookServices } from './services';
export type { WorkbookSessions, WorkbookClosing } from './ports';
export { useWorkbookTabs } from './useWorkbookTabs';
export { useWorkbookActions } from './useWorkbookActions';
export type { FilesWorkbookProps } from './useFilesWorkbooks';
export { PasswordDialog } from './PasswordDialog';
export { SessionNoticeBanner } from './SessionNoticeBanner';
export type { PasswordRequest, PasswordMode } from './PasswordDialog';
export { chooseWorkbookDestination, shellDestinationDeps } from './destination';
