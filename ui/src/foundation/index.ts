// The page's foundation: command calls, shell detection, identifiers, the application directory,
// diagnostics, links, events, the platform adapter, the registry accessors, prompts, stable callbacks
// and the inline editors' pending edits.
export { isDesktopShell, currentBridge, requireBridge, harnessToken, NOT_IN_SHELL } from './transport';
export type { VornBridge, EventHandler, Unlisten } from './transport';
export { invokeCommand, withBridge, errorText, closeEarlyReplies, writesSent } from './invoke';
export type { CommandArgs } from './invoke';
export { ID_ALPHABET, randomId, stableId, randomUuid } from './ids';
export {
  APP_DIR_MISSING,
  getAppDir,
  setAppDir,
  getDefaultAppDir,
  ensureAppDir,
  requireAppDir,
} from './appDir';
export { logDiagnostic, formatDiagnosticDetail } from './diagnostics';
export type { DiagnosticDetail } from './diagnostics';
export {
  ACCESS_DENIED_ALERT,
  normalizeLinkTarget,
  fileUrlToPath,
  openExternalUrl,
  openMailto,
  showAlert,
} from './links';
export { listenEvent, OPEN_WORKBOOK_PATH_EVENT, REMOTE_CHANGE_EVENT, CLOSE_REQUESTED_EVENT } from './events';
export { browserAdapter, shellAdapter, confirmAction } from './platform';
export { holdTitlesOfExpandedControls } from './tooltips';
export type { PlatformAdapter, FolderChooser, ConfirmOptions } from './platform';
export * from './registry';
export * from './wrappers';
export { LongPressTracker, useLongPress, useDelegatedLongPress, LONG_PRESS_MS } from './longPress';
export type { LongPressEvent, LongPressCallback, TouchPoint } from './longPress';
export { PlatformContext, usePlatform } from './platformContext';
export { getAppInfo, UNKNOWN_APP_INFO, BROWSER_APP_INFO } from './appInfo';
export type { AppInfo } from './appInfo';
export { WikiLinkContext, useWikiLinks } from './wikiLinkContext';
export type { WikiLinks } from './wikiLinkContext';
export { PromptQueue, usePrompt } from './prompts';
export type { NamePromptRequest, ListDetailsRequest } from './prompts';
export { useStableCallback, useStableActions } from './stableCallback';
export { afterPaint } from './afterPaint';
export { registerPendingEdit, flushOpenCellEditors, trackPendingChange, pendingChangesSettled } from './pendingEdits';
