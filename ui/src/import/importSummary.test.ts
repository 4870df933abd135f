import { describe, expect, it } from 'vitest';
import { importHeading, importSummaryText } from './importSummary';

const state = (rowCount: number, columnCount: number) => ({ fileName: 'Budget 2024.XLSX', rowCount, columnCount, detectedHasHeaders: true });

describe('spreadsheet import summary', () => {
  it.each([
    [3, 3, true, '3 columns, 2 data rows will be imported into a new list.'],
    [3, 3, false, '3 columns, 3 data rows will be imported into a new list.'],
    [2, 1, true, '1 column, 1 data row will be imported into a new list.'],
    // A header-only table announces no data rows rather than a negative count.
    [1, 2, true, '2 columns, 0 data rows will be imported into a new list.'],
    [0, 0, false, '0 columns, 0 data rows will be imported into a new list.'],
  ])('%i rows x %i columns, headers %s', (rows, columns, headers, text) => {
    expect(importSummaryText(state(rows, columns), headers)).toBe(text);
  });

  it('names the file in curly quotes', () => {
    expect(importHeading(state(1, 1))).toBe('Import “Budget 2024.XLSX”');
  });
});
