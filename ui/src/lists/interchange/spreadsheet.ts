// Spreadsheet files through the back end's file commands, type inference and list conversion.
import { detectSeparator, readCsv, writeCsv } from './csv';
import { JSON_SCHEMA_DRAFT_07, newIdentifier } from '../model';
import type { FieldSchema, InvokeCommand, ListRow, ListSchema } from '../model';
import { cellType, importedField, importedValue, sampleColumn, typeOfCells } from './importColumns';
import { formatAt, type SheetTable } from './sheetTable';

export const SPREADSHEET_FILTER = { name: 'CSV or Excel', extensions: ['csv', 'xlsx'] };

// The .xlsx codec and its zip library load with the first .xlsx file read or written.
const xlsxCodec = () => import('./xlsx');

export function isXlsxPath(path: string): boolean {
  return /\.xlsx$/i.test(path);
}

/** The table of a spreadsheet file: an .xlsx file's first worksheet, else CSV text with the separator its first lines use. */
export async function readSpreadsheetFile(invokeCommand: InvokeCommand, path: string): Promise<SheetTable> {
  if (isXlsxPath(path)) {
    const [bytes, { readXlsx }] = await Promise.all([invokeCommand<number[]>('vorn_read_binary_file', { path }), xlsxCodec()]);
    return readXlsx(Uint8Array.from(bytes ?? []));
  }
  const text = (await invokeCommand<string>('vorn_read_text_file', { path })) ?? '';
  return readCsv(text, detectSeparator(text));
}

export async function writeSpreadsheetFile(
  invokeCommand: InvokeCommand,
  path: string,
  header: readonly string[],
  rows: readonly (readonly string[])[],
): Promise<void> {
  if (isXlsxPath(path)) {
    const { writeXlsx } = await xlsxCodec();
    await invokeCommand('vorn_write_binary_file', { path, bytes: Array.from(writeXlsx(header, rows)) });
  } else {
    await invokeCommand('vorn_write_text_file', { path, contents: writeCsv(header, rows) });
  }
}

export type InferredType = 'string' | 'number' | 'boolean';

/** The type of a column from the texts of some of its cells (callers pass the first 20 non-empty). */
export function inferColumnType(texts: readonly string[]): InferredType {
  const type = typeOfCells(texts.map((text) => ({ text: String(text ?? '') })));
  return type === 'date' ? 'string' : type;
}

/** Whether the first row reads as column titles over the rows below it. */
export function detectHeaderRow(table: SheetTable): boolean {
  if (table.length < 2) return false;
  const first = table[0];
  let headerVotes = 0;
  let dataVotes = 0;
  for (let c = 0; c < first.length; c++) {
    const cells = sampleColumn(table, 1, c, Infinity);
    if (cells.length === 0) continue;
    const dataType = typeOfCells(cells);
    const headerType = cellType(first[c], formatAt(table, 0, c));
    if (dataType !== 'string' && headerType === 'string') headerVotes++;
    else if (dataType === headerType && dataType !== 'string') dataVotes++;
  }
  return headerVotes >= dataVotes;
}

/** A column key from a title: lower case, runs of other characters as "_", "column" when empty. */
export function keyFromTitle(title: string): string {
  const base = title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_/, '')
    .replace(/_$/, '');
  // Object keys made only of digits are ordered before all others, which would move the column.
  if (/^\d+$/.test(base)) return `column_${base}`;
  return base || 'column';
}

/**
 * Makes keys unique in the order asked: a taken key gets "_1", "_2", … appended. Each base remembers
 * its last suffix, so that thousands of equal titles cost no more than distinct ones.
 */
export function uniqueKeys(taken: Iterable<string>): (base: string) => string {
  const used = new Set(taken);
  const nextSuffix = new Map<string, number>();
  return (base) => {
    let key = base;
    for (let n = nextSuffix.get(base) ?? 1; used.has(key); n++) {
      key = `${base}_${n}`;
      nextSuffix.set(base, n + 1);
    }
    used.add(key);
    return key;
  };
}

export interface ImportedList {
  name: string;
  schema: ListSchema;
  rows: ListRow[];
  markdown: string;
}

export function listNameFromPath(path: string): string {
  const segments = path.split(/[/\\]/);
  const last = segments[segments.length - 1] ?? '';
  const name = last.replace(/\.(csv|xlsx)$/i, '').trim();
  return name || 'Imported List';
}

export function spreadsheetToList(
  table: SheetTable,
  path: string,
  hasHeader: boolean,
  makeId: () => string = () => newIdentifier(8),
): ImportedList {
  if (table.length === 0) throw new Error('The spreadsheet is empty.');
  const header = hasHeader ? table[0] : table[0].map((_c, i) => `Column ${i + 1}`);
  const dataRows = hasHeader ? table.slice(1) : table.slice();
  if (dataRows.length === 0) throw new Error('The spreadsheet has no data rows.');
  const name = listNameFromPath(path);
  const from = hasHeader ? 1 : 0;
  const properties: Record<string, FieldSchema> = { id: { type: 'string', title: 'Id' } };
  const keys: string[] = [];
  const uniqueKey = uniqueKeys(['id']);
  header.forEach((cell, i) => {
    const title = String(cell ?? '').trim() || `Column ${i + 1}`;
    const key = uniqueKey(keyFromTitle(title));
    properties[key] = importedField(title, table, from, i);
    keys.push(key);
  });
  const schema: ListSchema = {
    $schema: JSON_SCHEMA_DRAFT_07,
    title: name,
    type: 'object',
    properties,
    additionalProperties: true,
  };
  const rows = dataRows.map((cells) => {
    const row: ListRow = { id: makeId() };
    keys.forEach((key, i) => {
      const value = importedValue(cells[i], properties[key]);
      if (value !== undefined) row[key] = value;
    });
    return row;
  });
  return { name, schema, rows, markdown: '' };
}
