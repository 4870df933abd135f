// Rows the grid is asked to show: a new row to edit, the owner's focus and reveal requests, and the
// owner's signal to clear the selection.
import { useEffect, useLayoutEffect, useRef, type Dispatch, type SetStateAction } from 'react';
import type { Virtualizer } from '@tanstack/react-virtual';
import type { EditEntry } from '../cells';
import type { CellSelection } from './cellOps';

export interface FocusRowRequest {
  rowId: string;
  nonce: number;
  likeRowId?: string;
}

export interface FocusRequestOptions {
  focusRow?: FocusRowRequest | null;
  revealRow?: { rowId: string; [extra: string]: unknown } | null;
  clearSelectionSignal?: unknown;
  /** The views are loaded: a reveal waits for them. */
  ready: boolean;
  positionOf: { get: (id: string | undefined) => number | undefined };
  columns: readonly string[];
  firstField: number;
  primaryField?: string;
  virtual: Virtualizer<HTMLDivElement, Element>;
  beginEdit: (rowIndex: number, columnIndex: number, entry: EditEntry) => void;
  select: (rowIndex: number, columnIndex: number) => void;
  focusCell: (rowIndex: number, columnIndex: number, align?: 'auto' | 'center') => void;
  setSelection: Dispatch<SetStateAction<CellSelection | null>>;
  endEdit: (commit: boolean) => void;
  editing: boolean;
  /** Holds a new row with the values of the row it was placed beside (while the held-row rule is on). */
  holdLike: (rowId: string, likeRowId: string) => void;
}

export function useFocusRequests(o: FocusRequestOptions) {
  const pending = useRef<{ rowId: string; edit: boolean } | null>(null);
  const seenNonce = useRef<number | undefined>(undefined);
  const pendingReveal = useRef<string | null>(null);

  // One effect takes new requests and serves them, in that order: a request that arrives together
  // with its row (the row menu's insert and duplicate) is served in the same pass.
  const nonce = o.focusRow?.nonce;
  useEffect(() => {
    const request = o.focusRow;
    if (request && request.nonce !== seenNonce.current) {
      seenNonce.current = request.nonce;
      pending.current = { rowId: request.rowId, edit: true };
      if (request.likeRowId) o.holdLike(request.rowId, request.likeRowId);
    }
    const want = pending.current;
    if (!want) return;
    const index = o.positionOf.get(want.rowId);
    if (index === undefined) return;
    pending.current = null;
    const primary = o.primaryField ? o.columns.indexOf(o.primaryField) : -1;
    const col = want.edit && primary >= o.firstField ? primary : o.firstField;
    if (col < 0 || col >= o.columns.length) return;
    if (want.edit) {
      o.virtual.scrollToIndex(index, { align: 'center' });
      o.beginEdit(index, col, { kind: 'caret-end' });
    } else o.select(index, col);
  }, [o.positionOf, nonce]);

  useEffect(() => {
    if (o.revealRow?.rowId) pendingReveal.current = o.revealRow.rowId;
  }, [o.revealRow]);
  // A reveal waits until the views are loaded and the row is displayed.
  useEffect(() => {
    const id = pendingReveal.current;
    if (!id || !o.ready) return;
    const index = o.positionOf.get(id);
    if (index === undefined) return;
    pendingReveal.current = null;
    const col = o.columns.findIndex((k) => !k.startsWith('__'));
    if (col < 0) return;
    o.setSelection({ anchor: { rowIndex: index, columnIndex: col }, focus: { rowIndex: index, columnIndex: col } });
    o.focusCell(index, col, 'center');
  }, [o.positionOf, o.revealRow, o.ready]);

  // Before the page paints: the owner's own change (its chip leaving) and the dropped selection
  // show together.
  useLayoutEffect(() => {
    if (o.clearSelectionSignal) {
      if (o.editing) o.endEdit(true);
      o.setSelection(null);
    }
  }, [o.clearSelectionSignal]);

  /** Selects the row's cell once it is displayed: its primary cell with an edit, else its first field cell. */
  return {
    want: (rowId: string, edit: boolean) => {
      pending.current = { rowId, edit };
    },
  };
}
