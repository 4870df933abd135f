// Imports into workbooks: the requests held while their dialogs are open, and the spreadsheet
// confirmation dialog and what it says.
export { SpreadsheetImportDialog, type SpreadsheetImportDialogProps } from './SpreadsheetImportDialog';
export { importHeading, importSummaryText, type SpreadsheetDialogState } from './importSummary';
export * from './importRequests';
