// Spreadsheet import: the confirmation dialog and what it says.
export { SpreadsheetImportDialog, type SpreadsheetImportDialogProps } from './SpreadsheetImportDialog';
export { importHeading, importSummaryText, type SpreadsheetDialogState } from './importSummary';
