// What the spreadsheet confirmation says about a table, as the header box changes it.
export interface SpreadsheetDialogState {
  fileName: string;
  rowCount: number;
  columnCount: number;
  detectedHasHeaders: boolean;
}

const counted = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

// "3 columns, 2 data rows will be imported into a new list." A ticked header box takes the first
// row out of the data rows.
export function importSummaryText(state: SpreadsheetDialogState, hasHeaders: boolean): string {
  const dataRows = hasHeaders ? Math.max(0, state.rowCount - 1) : state.rowCount;
  return `${counted(state.columnCount, 'column')}, ${counted(dataRows, 'data row')} will be imported into a new list.`;
}

export function importHeading(state: SpreadsheetDialogState): string {
  return `Import “${state.fileName}”`;
}
