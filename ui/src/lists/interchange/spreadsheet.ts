// Spreadsheet files through the back end's file commands, type inference and list conversion.
import { readCsv, writeCsv } from './csv';
import { JSON_SCHEMA_DRAFT_07, newIdentifier, parseText } from '../model';
import type { FieldSchema, InvokeCommand, ListRow, ListSchema } from '../model';

export const SPREADSHEET_FILTER = { name: 'CSV or Excel', extensions: ['csv', 'xlsx'] };

// The .xlsx codec and its zip library load with the first .xlsx file read or written.
const xlsxCodec = () => import('./xlsx');

export function isXlsxPath(path: string): boolean {
  return /\.xlsx$/i.test(path);
}

export async function readSpreadsheetFile(invokeCommand: InvokeCommand, path: string): Promise<string[][]> {
  if (isXlsxPath(path)) {
    const [bytes, { readXlsx }] = await Promise.all([invokeCommand<number[]>('vorn_read_binary_file', { path }), xlsxCodec()]);
    return readXlsx(Uint8Array.from(bytes ?? []));
  }
  const text = await invokeCommand<string>('vorn_read_text_file', { path });
  return readCsv(text ?? '', ',');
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

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

function readsAsNumber(text: string): boolean {
  return DECIMAL.test(text) && Number.isFinite(Number(text));
}

export type InferredType = 'string' | 'number' | 'boolean';

export function inferColumnType(texts: readonly string[]): InferredType {
  if (texts.length === 0) return 'string';
  const trimmed = texts.map((t) => String(t ?? '').trim());
  if (trimmed.every((t) => /^(true|false)$/i.test(t))) return 'boolean';
  if (trimmed.every((t) => t !== '' && readsAsNumber(t))) return 'number';
  return 'string';
}

/** The first 20 non-empty cells of a column. */
export function columnSample(rows: readonly (readonly string[])[], index: number, limit = 20): string[] {
  const sample: string[] = [];
  for (const row of rows) {
    const cell = row[index];
    if (cell !== undefined && cell.trim() !== '') sample.push(cell);
    if (sample.length >= limit) break;
  }
  return sample;
}

const MAX_DECIMAL_PLACES = 10;

/** The digits after the point that a number text needs (1.50 needs 1, 2e-3 needs 3). */
function fractionDigits(text: string): number {
  const m = /^[+-]?\d*(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/.exec(text);
  if (!m) return 0;
  const written = (m[1] ?? '').replace(/0+$/, '').length;
  return Math.max(0, written - Number(m[2] ?? 0));
}

/** The decimal places a column's numbers need to show as written: 0 when none has a fraction. */
export function columnDecimalPlaces(rows: readonly (readonly string[])[], index: number): number {
  let places = 0;
  for (const row of rows) {
    const text = (row[index] ?? '').trim();
    if (text !== '' && readsAsNumber(text)) places = Math.max(places, fractionDigits(text));
  }
  return Math.min(MAX_DECIMAL_PLACES, places);
}

/** The format part of an imported number column: fractions make it decimal, with the places its data needs. */
export function importedNumberFormat(rows: readonly (readonly string[])[], index: number): Pick<FieldSchema, 'format' | 'decimalPlaces'> {
  const places = columnDecimalPlaces(rows, index);
  return places > 0 ? { format: 'decimal', decimalPlaces: places } : {};
}

/** Field of an imported column: a number column with fractions shows them instead of rounding them away. */
export function inferredField(title: string, rows: readonly (readonly string[])[], index: number): FieldSchema {
  const type = inferColumnType(columnSample(rows, index));
  const field: FieldSchema = { type, title };
  if (type === 'number') Object.assign(field, importedNumberFormat(rows, index));
  return field;
}

export function detectHeaderRow(table: readonly (readonly string[])[]): boolean {
  if (table.length < 2) return false;
  const [first, ...rest] = table;
  let headerVotes = 0;
  let dataVotes = 0;
  for (let c = 0; c < first.length; c++) {
    const cells = rest.map((r) => r[c]).filter((v): v is string => v !== undefined && v.trim() !== '');
    if (cells.length === 0) continue;
    const dataType = inferColumnType(cells);
    const headerType = inferColumnType([first[c]]);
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

export function uniqueKey(base: string, taken: ReadonlySet<string> | readonly string[]): string {
  const has = (k: string) => (Array.isArray(taken) ? taken.includes(k) : (taken as ReadonlySet<string>).has(k));
  if (!has(base)) return base;
  for (let n = 1; ; n++) {
    const candidate = `${base}_${n}`;
    if (!has(candidate)) return candidate;
  }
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
  table: readonly (readonly string[])[],
  path: string,
  hasHeader: boolean,
  makeId: () => string = () => newIdentifier(8),
): ImportedList {
  if (table.length === 0) throw new Error('The spreadsheet is empty.');
  const header = hasHeader ? table[0] : table[0].map((_c, i) => `Column ${i + 1}`);
  const dataRows = hasHeader ? table.slice(1) : table.slice();
  if (dataRows.length === 0) throw new Error('The spreadsheet has no data rows.');
  const name = listNameFromPath(path);
  const properties: Record<string, FieldSchema> = { id: { type: 'string', title: 'Id' } };
  const keys: string[] = [];
  header.forEach((cell, i) => {
    const title = String(cell ?? '').trim() || `Column ${i + 1}`;
    const key = uniqueKey(keyFromTitle(title), Object.keys(properties));
    properties[key] = inferredField(title, dataRows, i);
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
      row[key] = parseText(cells[i] ?? '', properties[key]);
    });
    return row;
  });
  return { name, schema, rows, markdown: '' };
}
