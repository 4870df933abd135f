// Editing one cell at a time: begin, commit or cancel, writing a cell, and moving the focus to a cell.
import { useCallback, useEffect, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from 'react';
import type { Virtualizer } from '@tanstack/react-virtual';
import { isComputed, normalizeField, type ListSchema } from '../model';
import type { EditControl, EditEntry } from '../cells';
import type { CellSelection } from './cellOps';
import { RowPositions, type GridRow } from './displayRows';
import { useStableCallback } from '../../foundation';

export interface EditState {
  rowIndex: number;
  columnIndex: number;
  rowId: string;
  columnKey: string;
  entry: EditEntry;
  /** The cell's value when the edit began, written back on cancel. */
  before: unknown;
}

export interface CellEditingOptions {
  rows: readonly GridRow[];
  onChange: (rows: GridRow[]) => void;
  /** One cell written: the owner updates that row alone (else `onChange` gets every row). */
  onCellChange?: (rowId: string, columnKey: string, value: unknown) => void;
  holdRows: (ids: Iterable<string>) => void;
  displayed: readonly (GridRow | null)[];
  columns: readonly string[];
  schema: ListSchema;
  positionOf: { get: (id: string | undefined) => number | undefined };
  virtual: Virtualizer<HTMLDivElement, Element>;
  containerRef: RefObject<HTMLDivElement | null>;
  setSelection: Dispatch<SetStateAction<CellSelection | null>>;
}

const FOCUS_TRIES = 7;

function sameValue(a: unknown, b: unknown): boolean {
  return a === b || (Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => x === b[i]));
}

export function useCellEditing(o: CellEditingOptions) {
  const { rows, onChange, holdRows, displayed, columns, schema, virtual, setSelection } = o;
  const [edit, setEdit] = useState<EditState | null>(null);
  const controlRef = useRef<EditControl | null>(null);
  // Grows with every edit begun; focus retries stop once an edit has begun.
  const editSerial = useRef(0);

  const positions = useRef(new RowPositions<GridRow>((r) => r._id));
  // Found ahead in idle time, so that the first write after opening a long list looks up at once.
  useEffect(() => {
    if (!rows.length || typeof requestIdleCallback !== 'function') return;
    const handle = requestIdleCallback(() => positions.current.indexOf(rows, rows[rows.length - 1]._id), { timeout: 1000 });
    return () => cancelIdleCallback(handle);
  }, [rows]);
  const rowById = (rowId: string) => {
    const at = positions.current.indexOf(rows, rowId);
    return at < 0 ? undefined : rows[at];
  };
  const onCellChange = o.onCellChange;
  // One function for the grid's life: every visible cell is handed it, and a new one would render
  // them all again on each edit.
  const writeCell = useStableCallback((rowId: string, columnKey: string, value: unknown) => {
    const row = rowById(rowId);
    if (!row || sameValue(row[columnKey], value)) return;
    holdRows([rowId]);
    if (onCellChange) onCellChange(rowId, columnKey, value);
    else onChange(rows.map((r) => (r._id === rowId ? { ...r, [columnKey]: value } : r)));
  });

  // The cell may not be rendered yet after a scroll: try again on later frames, a few times.
  const focusCell = useCallback(
    (rowIndex: number, columnIndex: number, align: 'auto' | 'center' = 'auto') => {
      virtual.scrollToIndex(rowIndex, { align });
      let tries = 0;
      const serial = editSerial.current;
      const find = () => o.containerRef.current?.querySelector<HTMLElement>(`[data-row-index="${rowIndex}"][data-col-index="${columnIndex}"]`);
      const attempt = () => {
        if (editSerial.current !== serial) return;
        const el = find();
        if (el) el.focus({ preventScroll: true });
        else if (++tries < FOCUS_TRIES) requestAnimationFrame(attempt);
      };
      // At once as well as after the render: an ending edit's input is about to go, and the keys
      // typed before the next frame would otherwise land on the page instead of the grid.
      find()?.focus({ preventScroll: true });
      requestAnimationFrame(attempt);
    },
    [virtual],
  );

  // Cancel puts the kept value back only when the cell holds something else now.
  const writeBack = (rowId: string, key: string, value: unknown) => {
    const row = rowById(rowId);
    if (!row || row[key] === value) return;
    if (onCellChange) onCellChange(rowId, key, value);
    else onChange(rows.map((r) => (r._id === rowId ? { ...r, [key]: value } : r)));
  };

  const endEdit = useCallback(
    (commit: boolean) => {
      if (!edit) return;
      const control = controlRef.current;
      if (commit) control?.commit();
      else {
        control?.cancel();
        // Picks of the picker cells are taken back; an inline editor's saved writes stay.
        if (!control?.keepsWrites) writeBack(edit.rowId, edit.columnKey, edit.before);
      }
      controlRef.current = null;
      setEdit(null);
      focusCell(edit.rowIndex, edit.columnIndex);
    },
    [edit, focusCell, rows, onChange],
  );
  const endEditRef = useRef(endEdit);
  endEditRef.current = endEdit;
  const commitEdit = useCallback(() => endEditRef.current(true), []);

  const beginEdit = useCallback(
    (rowIndex: number, columnIndex: number, entry: EditEntry) => {
      const row = displayed[rowIndex];
      const key = columns[columnIndex];
      const field = key ? schema.properties[key] : undefined;
      if (!row || !field || isComputed(field) || normalizeField(field).type === 'boolean') return;
      if (edit && edit.rowIndex === rowIndex && edit.columnIndex === columnIndex) return;
      if (edit) controlRef.current?.commit();
      controlRef.current = null;
      editSerial.current++;
      setEdit({ rowIndex, columnIndex, rowId: row._id, columnKey: key, entry, before: row[key] });
      setSelection({ anchor: { rowIndex, columnIndex }, focus: { rowIndex, columnIndex } });
    },
    [displayed, columns, schema, edit],
  );

  // Select and recurrence cells ask for an "open" edit of their own cell.
  const requestOpenRef = useRef<(rowId: string, key: string) => void>(() => {});
  requestOpenRef.current = (rowId, key) => {
    const r = o.positionOf.get(rowId);
    const c = columns.indexOf(key);
    if (r !== undefined && c >= 0) beginEdit(r, c, { kind: 'open' });
  };
  const requestOpen = useCallback((rowId: string, key: string) => requestOpenRef.current(rowId, key), []);

  /** Makes the cell the single active cell (or extends the selection to it) and focuses it. */
  const select = (rowIndex: number, columnIndex: number, extend = false) => {
    setSelection((s) =>
      extend && s ? { anchor: s.anchor, focus: { rowIndex, columnIndex } } : { anchor: { rowIndex, columnIndex }, focus: { rowIndex, columnIndex } },
    );
    focusCell(rowIndex, columnIndex);
  };

  return { edit, controlRef, writeCell, focusCell, endEdit, commitEdit, beginEdit, requestOpen, select };
}

export type CellEditing = ReturnType<typeof useCellEditing>;
