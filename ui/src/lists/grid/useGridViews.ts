// The views document and the active view's live state: loaded once, following the schema's columns.
import { useEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import type { ListSchema } from '../model';
import type { ListViews, ViewDefinition } from '../schema';
import {
  gridStateFromView,
  loadedViews,
  orderViewFields,
  placeColumnsInViews,
  viewFromGridState,
  LEADING_COLUMNS,
  type GridViewState,
} from '../views/viewState';
import { placeAfter } from './columns';

export interface GridViews {
  views: ListViews | null;
  activeId: string;
  /** The live state as the user left it; `liveState` is it after the schema's column changes. */
  setState: Dispatch<SetStateAction<GridViewState | null>>;
  liveState: GridViewState | null;
  snapshot: ViewDefinition | null;
  setSnapshot: (view: ViewDefinition) => void;
  /** Makes a view the active one, its state live and its snapshot the saved state. */
  applyView: (view: ViewDefinition) => void;
  /** Keeps the document and writes it through the owner. */
  saveViews: (doc: ListViews) => void;
  /** The fields' order, live and, when the list has stored views, in the active one at once. */
  keepFieldOrder: (fields: string[]) => void;
}

export interface GridViewsOptions {
  schema: ListSchema;
  keys: readonly string[];
  onLoadViews?: () => Promise<ListViews | null>;
  onSaveViews?: (views: ListViews) => Promise<void> | void;
  insertColumnAfterKey?: string | null;
  onColumnInserted?: () => void;
  onColumnOrderChange?: (order: string[], visibility: Record<string, boolean>) => void;
  /** Changes when the owner wrote the views document itself (new columns hidden in every view). */
  viewsRevision?: number;
}

export function useGridViews(o: GridViewsOptions): GridViews {
  const { schema, keys } = o;
  const [views, setViews] = useState<ListViews | null>(null);
  const [activeId, setActiveId] = useState('default');
  const [state, setState] = useState<GridViewState | null>(null);
  const [snapshot, setSnapshot] = useState<ViewDefinition | null>(null);
  // Whether the document is stored (loaded from the store or written since): only then do column
  // places go into it; a list without stored views keeps them in its schema's order.
  const stored = useRef(false);

  const applyView = (view: ViewDefinition) => {
    const s = gridStateFromView(view, keys, schema);
    setActiveId(view.id);
    setState(s);
    setSnapshot(viewFromGridState(keys, s, view.id, view.name, schema));
  };

  // Views load once; nothing renders until then.
  useEffect(() => {
    let alive = true;
    const apply = (document: ListViews | null) => {
      if (!alive) return;
      const loaded = loadedViews(document);
      stored.current = loaded.stored;
      setViews(loaded.document);
      applyView(loaded.document.views.find((v) => v.id === loaded.activeId)!);
    };
    (o.onLoadViews ? o.onLoadViews() : Promise.resolve(null)).then(apply, () => apply(null));
    return () => {
      alive = false;
    };
  }, []);

  // The owner wrote the document: columns the live state has not met yet take their place and
  // visibility from it; the rest of the live state stays as the user left it.
  const revision = useRef(o.viewsRevision);
  useEffect(() => {
    if (revision.current === o.viewsRevision || !o.onLoadViews) return;
    revision.current = o.viewsRevision;
    let alive = true;
    void o.onLoadViews().then((doc) => {
      if (!alive || !doc || !Array.isArray(doc.views) || doc.views.length === 0) return;
      const view = doc.views.find((v) => v.id === activeId) ?? doc.views.find((v) => v.id === doc.defaultViewId) ?? doc.views[0];
      const fresh = gridStateFromView(view, keys, schema);
      stored.current = true;
      setViews(doc);
      setState((s) => {
        if (!s) return s;
        const met = new Set(s.columnOrder);
        const unmet = keys.filter((k) => !met.has(k));
        if (!unmet.length) return s;
        const columnVisibility = { ...s.columnVisibility };
        for (const k of unmet) columnVisibility[k] = fresh.columnVisibility[k] !== false;
        return { ...s, columnOrder: [...s.columnOrder, ...unmet], columnVisibility };
      });
      if (view.id === activeId) setSnapshot((snap) => (snap ? { ...snap, columns: viewFromGridState(keys, fresh, view.id, view.name, schema).columns } : snap));
    });
    return () => {
      alive = false;
    };
  }, [o.viewsRevision]);

  // The live state follows the schema: removed keys vanish, new keys arrive at the end, visible.
  const liveState = useMemo(() => {
    if (!state) return null;
    const known = new Set(keys);
    const order = state.columnOrder.filter((k) => (LEADING_COLUMNS as readonly string[]).includes(k) || known.has(k));
    for (const k of keys) if (!order.includes(k)) order.push(k);
    return {
      ...state,
      columnOrder: order,
      sorting: state.sorting.filter((s) => known.has(s.id)),
      columnFilters: state.columnFilters.filter((f) => known.has(f.id)),
      grouping: state.grouping.filter((g) => known.has(g)),
    };
  }, [state, keys]);

  // Keys that join the schema land after the chosen column when the owner asked for that.
  const knownKeys = useRef<readonly string[] | null>(null);
  useEffect(() => {
    const before = knownKeys.current;
    knownKeys.current = keys;
    if (!before || !state) return;
    const added = keys.filter((k) => !before.includes(k));
    const after = o.insertColumnAfterKey;
    if (!added.length || !after) return;
    setState((s) => {
      if (!s) return s;
      const order = [...s.columnOrder];
      for (const k of added) if (!order.includes(k)) order.push(k);
      return { ...s, columnOrder: placeAfter(order, added, after) };
    });
    if (stored.current && views) keepStored(placeColumnsInViews(views, keys, added, after));
    o.onColumnInserted?.();
  }, [keys, state !== null]);

  // The stored document changed by a column command: written at once, the active view's saved state following it.
  const keepStored = (doc: ListViews) => {
    const view = doc.views.find((v) => v.id === activeId);
    if (view && snapshot) {
      const saved = viewFromGridState(keys, gridStateFromView(view, keys, schema), view.id, view.name, schema);
      setSnapshot({ ...snapshot, columns: saved.columns });
    }
    setViews(doc);
    void o.onSaveViews?.(doc);
  };

  // The order a view loads with and every change of the order or visibility are reported, so the
  // record dialog lists the fields as the grid shows them.
  const lastOrderReport = useRef('');
  useEffect(() => {
    if (!liveState || !o.onColumnOrderChange) return;
    const order = liveState.columnOrder.filter((k) => keys.includes(k));
    const report = JSON.stringify([order, liveState.columnVisibility]);
    if (report === lastOrderReport.current) return;
    lastOrderReport.current = report;
    o.onColumnOrderChange(order, liveState.columnVisibility);
  }, [liveState, keys]);

  // The saved state follows the schema's columns as the live state does: a list without stored
  // views shows its columns in the schema's order, and a new column is no unsaved change of a view.
  const followed = useMemo(() => {
    if (!snapshot) return null;
    const base = stored.current ? snapshot : (views?.views.find((v) => v.id === snapshot.id) ?? snapshot);
    return { ...snapshot, columns: viewFromGridState(keys, gridStateFromView(base, keys, schema), snapshot.id, snapshot.name, schema).columns };
  }, [snapshot, views, keys, schema]);

  return {
    views,
    activeId,
    setState,
    liveState,
    snapshot: followed,
    setSnapshot,
    applyView,
    saveViews: (doc) => {
      stored.current = true;
      setViews(doc);
      void o.onSaveViews?.(doc);
    },
    keepFieldOrder: (fields) => {
      setState((s) => (s ? { ...s, columnOrder: [...LEADING_COLUMNS, ...fields] } : s));
      if (stored.current && views) keepStored(orderViewFields(views, activeId, keys, fields));
    },
  };
}
