// Copy, paste and clear over a rectangle of displayed cells.
import { coerceValue, defaultValue, isComputed, normalizeField, type FieldSchema, type ListSchema, type RelationTargets } from '../model';
import { KEEP_CELL, buildClipboard, convertPastedCell, sourceCells, sourceRows, type ClipboardFlavours, type PasteSource } from './clipboard';
import type { GridRow } from './displayRows';

export interface CellPos {
  rowIndex: number;
  columnIndex: number;
}
export interface CellSelection {
  anchor: CellPos;
  focus: CellPos;
}
export interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export function selectionRect(sel: CellSelection): Rect {
  return {
    top: Math.min(sel.anchor.rowIndex, sel.focus.rowIndex),
    bottom: Math.max(sel.anchor.rowIndex, sel.focus.rowIndex),
    left: Math.min(sel.anchor.columnIndex, sel.focus.columnIndex),
    right: Math.max(sel.anchor.columnIndex, sel.focus.columnIndex),
  };
}

/** `displayed[i]` is null for group rows. `columns` are the visible column ids, leading ones included. */
export function copyBlock(
  displayed: readonly (GridRow | null)[],
  columns: readonly string[],
  schema: ListSchema,
  sel: CellSelection,
  targets?: RelationTargets | null,
): ClipboardFlavours | null {
  const r = selectionRect(sel);
  const keys = columns.slice(r.left, r.right + 1).filter((k) => k !== 'id' && schema.properties[k]);
  if (!keys.length) return null;
  const rows = displayed.slice(r.top, r.bottom + 1).filter((x): x is GridRow => x !== null);
  const fields = keys.map((k) => schema.properties[k]);
  return buildClipboard(
    fields,
    rows.map((row) => keys.map((k, j) => storedForm(row[k], fields[j]))),
    targets,
  );
}

/** A grid row shows a multi-select as one joined text; the clipboard carries the stored list. */
function storedForm(value: unknown, field: FieldSchema): unknown {
  const f = normalizeField(field);
  if (f.type === 'array' && f.format === 'multi-select' && !isComputed(field) && !Array.isArray(value)) return coerceValue(value, field);
  return value;
}

export interface PasteResult {
  rows: GridRow[];
  changedIds: string[];
  newRows: GridRow[];
  block: CellSelection;
}

function sameCell(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => x === b[i]);
  return a === b;
}

export function applyPaste(
  allRows: readonly GridRow[],
  displayed: readonly (GridRow | null)[],
  columns: readonly string[],
  schema: ListSchema,
  sel: CellSelection,
  source: PasteSource,
  makeRow: () => GridRow,
): PasteResult | null {
  const r = selectionRect(sel);
  const isField = (k: string | undefined) => k !== undefined && k !== 'id' && !!schema.properties[k];
  const writes = new Map<string, Record<string, unknown>>();
  const newRows: GridRow[] = [];
  const put = (row: GridRow, key: string, value: unknown) => {
    if (isComputed(schema.properties[key]) || value === KEEP_CELL) return;
    const w = writes.get(row._id) ?? {};
    w[key] = value;
    writes.set(row._id, w);
  };
  let block: CellSelection;
  if (sourceRows(source) === 1 && sourceCells(source, 0) === 1) {
    for (let i = r.top; i <= r.bottom; i++) {
      const row = displayed[i];
      if (!row) continue;
      for (let c = r.left; c <= r.right; c++) {
        const key = columns[c];
        if (isField(key)) put(row, key, convertPastedCell(source, 0, 0, schema.properties[key]));
      }
    }
    block = { anchor: { rowIndex: r.top, columnIndex: r.left }, focus: { rowIndex: r.bottom, columnIndex: r.right } };
  } else {
    const nRows = sourceRows(source);
    const width = sourceCells(source, 0);
    const targetCols = columns.slice(r.left, r.left + width).map((k) => (isField(k) ? k : null));
    const targets: GridRow[] = [];
    for (let i = 0; i < nRows; i++) {
      const row = displayed[r.top + i];
      if (row) targets.push(row);
      else if (r.top + i >= displayed.length) {
        const fresh = makeRow();
        newRows.push(fresh);
        targets.push(fresh);
      } else targets.push(null as unknown as GridRow);
    }
    targets.forEach((row, i) => {
      if (!row) return;
      targetCols.forEach((key, j) => {
        if (!key || j >= sourceCells(source, i)) return;
        put(row, key, convertPastedCell(source, i, j, schema.properties[key]));
      });
    });
    block = {
      anchor: { rowIndex: r.top, columnIndex: r.left },
      focus: { rowIndex: r.top + nRows - 1, columnIndex: r.left + targetCols.length - 1 },
    };
  }
  const changedIds: string[] = [];
  const rows = allRows.map((row) => {
    const w = writes.get(row._id);
    if (!w) return row;
    if (Object.entries(w).every(([k, v]) => sameCell(row[k], v))) return row;
    changedIds.push(row._id);
    return { ...row, ...w };
  });
  if (!changedIds.length && !newRows.length) return null;
  const appended = newRows.map((row) => ({ ...row, ...(writes.get(row._id) ?? {}) }));
  return { rows: [...rows, ...appended], changedIds, newRows, block };
}

/** Every selected cell of a non-computed field column back to its column's default. */
export function clearCells(
  allRows: readonly GridRow[],
  displayed: readonly (GridRow | null)[],
  columns: readonly string[],
  schema: ListSchema,
  sel: CellSelection,
): { rows: GridRow[]; changedIds: string[] } | null {
  const r = selectionRect(sel);
  const keys = columns.slice(r.left, r.right + 1).filter((k) => k !== 'id' && schema.properties[k] && !isComputed(schema.properties[k]));
  const ids = new Set(displayed.slice(r.top, r.bottom + 1).filter((x): x is GridRow => !!x).map((x) => x._id));
  const changedIds: string[] = [];
  const rows = allRows.map((row) => {
    if (!ids.has(row._id)) return row;
    const patch: Record<string, unknown> = {};
    for (const k of keys) {
      const d = defaultValue(schema.properties[k]);
      if (!sameCell(row[k], d)) patch[k] = d;
    }
    if (!Object.keys(patch).length) return row;
    changedIds.push(row._id);
    return { ...row, ...patch };
  });
  return changedIds.length ? { rows, changedIds } : null;
}
