// Held rows: while a sort, filter, group or search is on, selected and edited rows keep their place
// (sorting, filtering and search see their snapshots) until another row is selected.
import { useCallback, useEffect, useRef, useState, type Dispatch, type MutableRefObject, type SetStateAction } from 'react';
import { SHOWN_NEW, heldReleaseDelay, type GridRow } from './displayRows';
import { selectionRect, type CellSelection } from './cellOps';

export interface HeldRows {
  held: Map<string, GridRow>;
  setHeld: Dispatch<SetStateAction<Map<string, GridRow>>>;
  /** Holds the rows (their current objects as snapshots) unless already held; only while the rule is on. */
  holdRows: (ids: Iterable<string>) => void;
  /**
   * Holds a new row with the values of the row it was placed beside (as that row is seen), or, with
   * no such row, as shown whatever the filters say; kept until it is selected, then held as any row.
   */
  holdLike: (rowId: string, likeRowId?: string) => void;
  /** The new row held by holdLike until it has been inside the selection. */
  keptNew: MutableRefObject<string | null>;
  lastPressAt: MutableRefObject<number | null>;
  /** Notes a pointer press on the grid: a release right after it waits a moment. */
  notePress: () => void;
}

export interface HeldRowsOptions {
  ruleOn: boolean;
  rows: readonly GridRow[];
  /** Changes whenever the sorting, filters, grouping, search or the rule change: every held row goes. */
  releaseKey: string;
}

export function useHeldRows(o: HeldRowsOptions): HeldRows {
  const { ruleOn, rows } = o;
  const [held, setHeld] = useState<Map<string, GridRow>>(() => new Map());
  const lastPressAt = useRef<number | null>(null);
  const keptNew = useRef<string | null>(null);

  useEffect(() => {
    keptNew.current = null;
    setHeld((h) => (h.size ? new Map() : h));
  }, [o.releaseKey]);

  const holdRows = useCallback(
    (ids: Iterable<string>) => {
      if (!ruleOn) return;
      setHeld((h) => {
        let next: Map<string, GridRow> | null = null;
        for (const id of ids) {
          if (h.has(id)) continue;
          const row = rows.find((r) => r._id === id);
          if (!row) continue;
          next ??= new Map(h);
          next.set(id, row);
        }
        return next ?? h;
      });
    },
    [ruleOn, rows],
  );

  return {
    held,
    setHeld,
    holdRows,
    holdLike: (rowId, likeRowId) => {
      if (!ruleOn) return;
      const current = likeRowId === undefined ? undefined : rows.find((r) => r._id === likeRowId);
      if (likeRowId !== undefined && !current) return;
      keptNew.current = rowId;
      setHeld((h) => {
        // The new row shows where the row it was placed beside shows, until it has been selected.
        const like = likeRowId === undefined ? undefined : (h.get(likeRowId) ?? current);
        if (!like) return new Map(h).set(rowId, { _id: rowId, [SHOWN_NEW]: true } as GridRow);
        const { parentId: _parent, ...values } = like;
        return new Map(h).set(rowId, { ...values, _id: rowId });
      });
    },
    keptNew,
    lastPressAt,
    notePress: () => {
      lastPressAt.current = performance.now();
    },
  };
}

export interface HeldReleaseOptions {
  ruleOn: boolean;
  displayed: readonly (GridRow | null)[];
  selection: CellSelection | null;
  /** The running edit, if any: nothing is released while it runs. */
  edit: unknown;
  heldRows: HeldRows;
}

/** Selecting holds the selected span and releases every other held row (not while editing). */
export function useHeldRelease(o: HeldReleaseOptions) {
  const { ruleOn } = o;
  const { holdRows, setHeld, lastPressAt, keptNew } = o.heldRows;
  const releaseTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (!ruleOn) return;
    const span = new Set<string>();
    if (o.selection) {
      const r = selectionRect(o.selection);
      for (let i = r.top; i <= r.bottom; i++) if (o.displayed[i]) span.add(o.displayed[i]!._id);
    }
    holdRows(span);
    if (keptNew.current && span.has(keptNew.current)) keptNew.current = null;
    if (releaseTimer.current) clearTimeout(releaseTimer.current);
    releaseTimer.current = null;
    if (o.edit) return;
    const release = () => {
      releaseTimer.current = null;
      setHeld((h) => {
        const keep = [...h].filter(([id]) => span.has(id) || id === keptNew.current);
        return keep.length === h.size ? h : new Map(keep);
      });
    };
    // Right after a press the row stays put a moment, so a click does not land on a row that just moved.
    const delay = heldReleaseDelay(lastPressAt.current, performance.now());
    if (delay) releaseTimer.current = setTimeout(release, delay);
    else release();
  }, [o.selection, o.edit]);
  useEffect(
    () => () => {
      if (releaseTimer.current) clearTimeout(releaseTimer.current);
    },
    [],
  );
}
