// The column an imported spreadsheet column becomes, keeping what the sheet shows: a date cell
// stays a date, a text cell stays text (leading zeros too), a blank stays blank, and fractions get
// the places the sheet shows them with.
import { normalizeField, parseText } from '../model';
import type { FieldSchema } from '../model';
import { formatAt, type CellFormat, type SheetTable } from './sheetTable';

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

export function readsAsNumber(text: string): boolean {
  return DECIMAL.test(text) && Number.isFinite(Number(text));
}

// "00042" is a code, not the number 42: reading it as one would change what the sheet shows.
const LEADING_ZERO = /^[+-]?0\d/;

export type ImportedType = 'string' | 'number' | 'boolean' | 'date';

/** The type one cell's text and format suggest. */
export function cellType(text: string, format: CellFormat | undefined): ImportedType {
  const t = text.trim();
  if (format?.kind === 'text') return 'string';
  if (format?.kind === 'date') return 'date';
  if (/^(true|false)$/i.test(t)) return 'boolean';
  if (t !== '' && readsAsNumber(t) && !LEADING_ZERO.test(t)) return 'number';
  return 'string';
}

/** The type of a column from some of its cells: one type that all share, else text. */
export function typeOfCells(cells: readonly { text: string; format?: CellFormat }[]): ImportedType {
  if (cells.length === 0) return 'string';
  const first = cellType(cells[0].text, cells[0].format);
  return cells.every((c) => cellType(c.text, c.format) === first) ? first : 'string';
}

interface SampledCell {
  text: string;
  format?: CellFormat;
}

/** The first `limit` non-blank cells of a column, from the row `from` on. */
export function sampleColumn(table: SheetTable, from: number, column: number, limit = 20): SampledCell[] {
  const sample: SampledCell[] = [];
  for (let r = from; r < table.length && sample.length < limit; r++) {
    const text = table[r][column];
    if (text !== undefined && text.trim() !== '') sample.push({ text, format: formatAt(table, r, column) });
  }
  return sample;
}

const MAX_DECIMAL_PLACES = 10;

/** Digits after the point of a number text, its exponent counted; trailing zeros kept or not. */
function writtenPlaces(text: string, keepZeros: boolean): number {
  const m = /^[+-]?\d*(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/.exec(text);
  if (!m) return 0;
  const digits = keepZeros ? (m[1] ?? '') : (m[1] ?? '').replace(/0+$/, '');
  return Math.max(0, digits.length - Number(m[2] ?? 0));
}

/**
 * The places a number text shows: as written ("1.50" two), unless it carries more digits than its
 * value needs ("23.800000000000001" is 23.8, one).
 */
export function shownPlaces(text: string): number {
  const needed = writtenPlaces(String(Number(text)), false);
  return writtenPlaces(text, false) > needed ? needed : writtenPlaces(text, true);
}

function numberField(table: SheetTable, from: number, column: number): Pick<FieldSchema, 'format' | 'decimalPlaces'> {
  let places = 0;
  for (let r = from; r < table.length; r++) {
    const text = (table[r][column] ?? '').trim();
    if (text === '' || !readsAsNumber(text)) continue;
    const format = formatAt(table, r, column);
    const cellPlaces = format?.kind === 'number' && format.places !== null ? format.places : shownPlaces(text);
    places = Math.max(places, cellPlaces);
  }
  places = Math.min(MAX_DECIMAL_PLACES, places);
  return places > 0 ? { format: 'decimal', decimalPlaces: places } : {};
}

function dateField(sample: readonly SampledCell[]): Pick<FieldSchema, 'format'> {
  const shows = (what: 'date' | 'time') => sample.some((c) => c.format?.kind === 'date' && c.format[what]);
  if (!shows('time')) return { format: 'date-only' };
  return { format: shows('date') ? 'date-time' : 'time-only' };
}

/** The field of an imported column, its data starting at row `from`. */
export function importedField(title: string, table: SheetTable, from: number, column: number): FieldSchema {
  const sample = sampleColumn(table, from, column);
  const type = typeOfCells(sample);
  const field: FieldSchema = { type, title };
  if (type === 'number') Object.assign(field, numberField(table, from, column));
  if (type === 'date') Object.assign(field, dateField(sample));
  return field;
}

/** The stored value of an imported cell; undefined for a blank number, which the row leaves out. */
export function importedValue(text: string | undefined, field: FieldSchema): unknown {
  const t = text ?? '';
  if (normalizeField(field).type === 'number' && t.trim() === '') return undefined;
  return parseText(t, field);
}
