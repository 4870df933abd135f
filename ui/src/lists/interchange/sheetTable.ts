// A read spreadsheet: its cell texts, and for .xlsx files what the sheet says of each cell beyond its
// text, so that an import keeps what the sheet shows.

/** What a sheet says of a cell: a text cell, a truth value, a number with the places its format shows
 * (null: no number format, the shortest exact form), or a date or time with what its format shows. */
export type CellFormat =
  | { kind: 'text' }
  | { kind: 'boolean' }
  | { kind: 'number'; places: number | null }
  | { kind: 'date'; date: boolean; time: boolean; seconds: boolean };

/** Rows of cell texts; tables read from .xlsx files also carry each cell's format, row by row. */
export type SheetTable = string[][] & { formats?: (CellFormat | undefined)[][] };

/** The table with its cells' formats attached, out of sight of comparisons and copies of the rows. */
export function withFormats(rows: string[][], formats: (CellFormat | undefined)[][]): SheetTable {
  return Object.defineProperty(rows, 'formats', { value: formats, enumerable: false });
}

export function formatAt(table: SheetTable, row: number, column: number): CellFormat | undefined {
  return table.formats?.[row]?.[column];
}

// One object per distinct format: a large sheet holds references, not copies.
export const TEXT_FORMAT: CellFormat = { kind: 'text' };
export const BOOLEAN_FORMAT: CellFormat = { kind: 'boolean' };
const numberFormats = new Map<number | null, CellFormat>();
const dateFormats = new Map<string, CellFormat>();

export function numberFormat(places: number | null): CellFormat {
  let format = numberFormats.get(places);
  if (!format) numberFormats.set(places, (format = { kind: 'number', places }));
  return format;
}

export function dateFormat(date: boolean, time: boolean, seconds: boolean): CellFormat {
  const key = `${date}${time}${seconds}`;
  let format = dateFormats.get(key);
  if (!format) dateFormats.set(key, (format = { kind: 'date', date, time, seconds }));
  return format;
}
