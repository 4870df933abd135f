// The clipboard form of list cells: TAB-separated text plus an HTML table carrying the stored values.
import { readCsv, writeCsv } from '../interchange';
import {
  coerceValue,
  displayText,
  normalizeField,
  optionsOf,
  parseText,
  relationTargetKey,
  type FieldSchema,
  type RelationTargets,
} from '../model';
import { readNumberInput } from '../cells/commitRules';

export interface ClipboardCells {
  columns: FieldSchema[];
  values: unknown[][];
}

export interface ClipboardFlavours {
  text: string;
  html: string;
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** Percent-encoding as a URI component: only letters, digits and - _ . ! ~ * ' ( ) stay. */
function encodeCells(cells: ClipboardCells): string {
  return encodeURIComponent(JSON.stringify({ columns: cells.columns, values: cells.values }));
}

export function buildClipboard(
  fields: readonly FieldSchema[],
  values: readonly (readonly unknown[])[],
  relationTargets?: RelationTargets | null,
): ClipboardFlavours {
  const texts = values.map((row) => row.map((v, j) => displayText(v, fields[j], relationTargets)));
  const text = writeCsv([], texts, '\t');
  const body = texts.map((row) => `<tr>${row.map((t) => `<td>${escapeHtml(t)}</td>`).join('')}</tr>`).join('');
  const encoded = encodeCells({ columns: [...fields], values: values.map((r) => [...r]) });
  const html = `<table><tbody>${body}</tbody></table><span data-vorn-cells="${encoded}" style="display:none"></span>`;
  return { text, html };
}

export function readClipboardHtml(html: string | null | undefined): ClipboardCells | null {
  if (!html) return null;
  const m = /data-vorn-cells="([^"]*)"/.exec(html);
  if (!m) return null;
  try {
    const parsed = JSON.parse(decodeURIComponent(m[1])) as Partial<ClipboardCells>;
    if (!Array.isArray(parsed.columns) || !Array.isArray(parsed.values)) return null;
    return { columns: parsed.columns, values: parsed.values as unknown[][] };
  } catch {
    return null;
  }
}

/** What a paste reads: the hidden cells when the HTML has them, else the TAB-separated text. */
export type PasteSource = { kind: 'cells'; cells: ClipboardCells } | { kind: 'text'; rows: string[][] };

export function readPasteSource(html: string | null | undefined, text: string | null | undefined): PasteSource | null {
  const cells = readClipboardHtml(html);
  if (cells && cells.values.length > 0 && Array.isArray(cells.values[0]) && cells.values[0].length > 0) {
    return { kind: 'cells', cells };
  }
  const rows = readCsv(text ?? '', '\t');
  if (rows.length === 0 || rows[0].length === 0) return null;
  return { kind: 'text', rows };
}

function sameOptionSet(a: FieldSchema, b: FieldSchema): boolean {
  const x = new Set(optionsOf(a).map((o) => o.value));
  const y = new Set(optionsOf(b).map((o) => o.value));
  return x.size === y.size && [...x].every((v) => y.has(v));
}

export function compatibleColumns(source: FieldSchema, target: FieldSchema): boolean {
  const s = normalizeField(source);
  const t = normalizeField(target);
  if (s.type !== t.type) return false;
  switch (t.type) {
    case 'array':
      return s.format === t.format && sameOptionSet(s, t);
    case 'relation':
      return relationTargetKey(s) === relationTargetKey(t) && (s.relation?.cardinality ?? 'many') === (t.relation?.cardinality ?? 'many');
    case 'date':
      return s.format === t.format;
    case 'number':
      return s.format === 'duration' || t.format === 'duration' ? s.format === t.format : true;
    default:
      return true;
  }
}

/** A pasted cell that leaves its target as it is: text that is no number, pasted into a number column. */
export const KEEP_CELL: unique symbol = Symbol('keep cell');

/** A cell text read for the target column; a number column reads it as its cells show numbers. */
function readPastedText(text: string, target: FieldSchema): unknown {
  const f = normalizeField(target);
  if (f.type !== 'number' || f.format === 'duration') return parseText(text, target);
  const n = readNumberInput(text, target);
  if (n === null) return KEEP_CELL;
  return coerceValue(n, target);
}

/** The stored value a pasted cell gets in the target column, or KEEP_CELL. */
export function convertPastedCell(source: PasteSource, i: number, j: number, target: FieldSchema): unknown {
  if (source.kind === 'text') return readPastedText(source.rows[i][j], target);
  const column = source.cells.columns[j];
  const value = source.cells.values[i][j];
  if (column && compatibleColumns(column, target)) return coerceValue(value, target);
  if (column) return readPastedText(displayText(value, column), target);
  return readPastedText(typeof value === 'string' ? value : String(value ?? ''), target);
}

export function sourceRows(source: PasteSource): number {
  return source.kind === 'cells' ? source.cells.values.length : source.rows.length;
}

export function sourceCells(source: PasteSource, i: number): number {
  return source.kind === 'cells' ? (source.cells.values[i]?.length ?? 0) : (source.rows[i]?.length ?? 0);
}
