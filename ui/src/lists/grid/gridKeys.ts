// The grid's keyboard: moving, extending, editing, clearing, copying and pasting.
import type { KeyboardEvent } from 'react';
import { isComputed, normalizeField, type FieldSchema, type ListSchema } from '../model';
import type { EditEntry } from '../cells';
import type { CellSelection } from './cellOps';
import type { GridRow } from './displayRows';
import type { EditState } from './useCellEditing';
import { isPickerColumn } from './cellEditorFor';

export interface GridKeyContext {
  selection: CellSelection | null;
  edit: EditState | null;
  columns: readonly string[];
  firstField: number;
  displayed: readonly (GridRow | null)[];
  schema: ListSchema;
  openSearch: () => void;
  beginEdit: (rowIndex: number, columnIndex: number, entry: EditEntry) => void;
  endEdit: (commit: boolean) => void;
  select: (rowIndex: number, columnIndex: number, extend?: boolean) => void;
  clearSelection: () => void;
  clearCells: () => void;
  toggleBoolean: (row: GridRow, key: string) => void;
  copy: () => void;
  paste: () => void;
  /** Tab past the last cell: a new row after the row that was active. */
  appendRow: (likeRowId: string | undefined) => void;
}

/** How an edit begun from the keyboard starts: pickers open, a typed character overtypes. */
export function keyboardEntry(field: FieldSchema, typed?: string): EditEntry {
  if (isPickerColumn(field)) return typed === undefined ? { kind: 'open' } : { kind: 'open', text: typed };
  return typed === undefined ? { kind: 'caret-end' } : { kind: 'overtype', text: typed };
}

function textSelectedIn(target: EventTarget | null): boolean {
  const t = target as HTMLInputElement | null;
  return !!t && 'selectionStart' in t && typeof t.selectionStart === 'number' && t.selectionStart !== t.selectionEnd;
}

export function gridKeyDown(e: KeyboardEvent<HTMLDivElement>, ctx: GridKeyContext): void {
  const { selection, edit, columns, firstField, displayed, schema } = ctx;
  if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
    e.preventDefault();
    ctx.openSearch();
    return;
  }
  if (!selection || e.defaultPrevented) return;
  const target = e.target as HTMLElement;
  if (target.closest('.view-bar') || !e.currentTarget.contains(target)) return;
  const { rowIndex, columnIndex } = selection.focus;
  if (e.ctrlKey || e.metaKey) {
    const k = e.key.toLowerCase();
    if (k === 'c' && !textSelectedIn(e.target)) {
      e.preventDefault();
      ctx.copy();
    } else if (k === 'v' && !edit) {
      e.preventDefault();
      ctx.paste();
    }
    return;
  }
  if (e.altKey) return;
  const key = columns[columnIndex];
  const field = key ? schema.properties[key] : undefined;
  const move = (dr: number, dc: number, extend = false) => {
    const r = Math.max(0, Math.min(displayed.length - 1, rowIndex + dr));
    const c = Math.max(firstField, Math.min(columns.length - 1, columnIndex + dc));
    ctx.select(r, c, extend);
  };
  const editingText = !!edit && target.tagName === 'INPUT';
  switch (e.key) {
    case 'Escape':
      e.preventDefault();
      if (edit) ctx.endEdit(false);
      else ctx.clearSelection();
      return;
    case 'Enter':
      e.preventDefault();
      if (edit) {
        ctx.endEdit(true);
        move(e.shiftKey ? -1 : 1, 0);
      } else if (field) ctx.beginEdit(rowIndex, columnIndex, keyboardEntry(field));
      return;
    case 'F2':
      if (!edit && field) {
        e.preventDefault();
        ctx.beginEdit(rowIndex, columnIndex, keyboardEntry(field));
      }
      return;
    case 'Tab': {
      e.preventDefault();
      if (edit) ctx.endEdit(true);
      const forward = !e.shiftKey;
      let r = rowIndex;
      let c = columnIndex + (forward ? 1 : -1);
      if (c < firstField || c >= columns.length) {
        r += forward ? 1 : -1;
        while (r >= 0 && r < displayed.length && !displayed[r]) r += forward ? 1 : -1;
        c = forward ? firstField : columns.length - 1;
        if (r >= displayed.length) {
          ctx.appendRow(displayed[rowIndex]?._id);
          return;
        }
        if (r < 0) return;
      }
      ctx.select(r, c);
      return;
    }
    case 'Backspace':
    case 'Delete':
      if (edit) return;
      e.preventDefault();
      ctx.clearCells();
      return;
    case 'ArrowUp':
    case 'ArrowDown':
      e.preventDefault();
      if (edit) ctx.endEdit(true);
      move(e.key === 'ArrowUp' ? -1 : 1, 0, e.shiftKey && !edit);
      return;
    case 'ArrowLeft':
    case 'ArrowRight': {
      if (edit) {
        if (e.shiftKey) return;
        const t = target as HTMLInputElement;
        const atEdge =
          edit.entry.kind === 'overtype' ||
          !editingText ||
          (t.selectionStart === t.selectionEnd && (e.key === 'ArrowLeft' ? t.selectionStart === 0 : t.selectionEnd === t.value.length));
        if (!atEdge) return;
        e.preventDefault();
        ctx.endEdit(true);
      } else e.preventDefault();
      move(0, e.key === 'ArrowLeft' ? -1 : 1, e.shiftKey && !edit);
      return;
    }
    case ' ':
      if (edit || !field || isComputed(field)) return;
      e.preventDefault();
      if (normalizeField(field).type === 'boolean') {
        const row = displayed[rowIndex];
        if (row) ctx.toggleBoolean(row, key!);
      } else ctx.beginEdit(rowIndex, columnIndex, keyboardEntry(field));
      return;
    default:
      if (edit || !field || e.key.length !== 1 || e.nativeEvent.isComposing) return;
      if (isComputed(field) || normalizeField(field).type === 'boolean') return;
      e.preventDefault();
      ctx.beginEdit(rowIndex, columnIndex, keyboardEntry(field, e.key));
  }
}
