// Selecting with the pointer: a press selects a cell (Shift extends the range), a second click or a
// double click edits it, the row-actions buttons open the row, and focus leaving an edited cell ends the edit.
import type { Dispatch, FocusEvent, MouseEvent, MutableRefObject, SetStateAction } from 'react';
import type { EditEntry } from '../cells';
import type { FieldSchema } from '../model';
import type { CellSelection, Rect } from './cellOps';
import type { GridRow } from './displayRows';
import { isPickerColumn } from './cellEditorFor';
import type { EditState } from './useCellEditing';

export interface CellPointerInput {
  rect: Rect | null;
  single: boolean;
  edit: EditState | null;
  /** The cell a press found already active ("row:column"), so that its click edits it. */
  pressedActive: MutableRefObject<string | null>;
  firstVisibleField: number;
  setSelection: Dispatch<SetStateAction<CellSelection | null>>;
  beginEdit: (rowIndex: number, columnIndex: number, entry: EditEntry) => void;
  endEdit: (commit: boolean) => void;
  commitEdit: () => void;
  onExpandRow?: (row: GridRow) => void;
}

const pointerEntry = (field: FieldSchema): EditEntry => ({ kind: isPickerColumn(field) ? 'open' : 'caret-end' });

export function cellPointerHandlers(o: CellPointerInput) {
  const { rect, single, edit } = o;
  const selectAt = (rowIndex: number, columnIndex: number) => o.setSelection({ anchor: { rowIndex, columnIndex }, focus: { rowIndex, columnIndex } });
  return {
    // The row-actions buttons select the row's first visible field cell and open the row.
    openRow: (e: MouseEvent, index: number, row: GridRow) => {
      e.stopPropagation();
      if (o.firstVisibleField >= 0) selectAt(index, o.firstVisibleField);
      o.onExpandRow?.(row);
    },
    selectFirstField: (index: number) => {
      if (o.firstVisibleField >= 0) selectAt(index, o.firstVisibleField);
    },
    cellPress: (e: MouseEvent, index: number, c: number) => {
      if (e.button !== 0) return;
      const isEditing = !!edit && edit.rowIndex === index && edit.columnIndex === c;
      if (e.shiftKey) {
        e.preventDefault();
        if (edit) o.endEdit(true);
        o.setSelection((s) => ({ anchor: s?.anchor ?? { rowIndex: index, columnIndex: c }, focus: { rowIndex: index, columnIndex: c } }));
        return;
      }
      if (edit && !isEditing) o.endEdit(true);
      const inRect = !!rect && index >= rect.top && index <= rect.bottom && c >= rect.left && c <= rect.right;
      o.pressedActive.current = single && inRect && !edit ? `${index}:${c}` : null;
      if (!o.pressedActive.current && !isEditing) selectAt(index, c);
    },
    cellClick: (index: number, c: number, field: FieldSchema) => {
      if (o.pressedActive.current === `${index}:${c}`) o.beginEdit(index, c, pointerEntry(field));
      o.pressedActive.current = null;
    },
    cellDoubleClick: (index: number, c: number, field: FieldSchema) => o.beginEdit(index, c, pointerEntry(field)),
    // Focus leaving the edited cell for another place on the page (not a floating layer of its editor) ends the edit.
    cellBlur: (e: FocusEvent<HTMLDivElement>) => {
      const next = e.relatedTarget as HTMLElement | null;
      if (next && (e.currentTarget.contains(next) || !next.isConnected || next.closest('[data-portal]'))) return;
      o.commitEdit();
    },
  };
}
