// Feedback: the session's console error log and the problem report sent to the feedback service.
export { installErrorCapture, errorLogEntries, formatAppDetails, clearErrorLog, recordConsoleEntry, ERROR_LOG_LIMIT } from './errorLog';
export type { ErrorLogEntry } from './errorLog';
export { FeedbackDialog, DefinitionStore, sessionDefinitions, FEEDBACK_DEFAULT_TITLE } from './FeedbackDialog';
export { FeedbackForm } from './FeedbackForm';
export { feedbackTransport, FEEDBACK_BRIDGE_URL, FEEDBACK_CONFIG_URL } from './transport';
export * from './form';
