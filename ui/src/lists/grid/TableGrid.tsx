// The list grid: virtualised rows, cell selection, keyboard, editing, held rows, clipboard and views.
import { forwardRef, memo, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent, type ReactElement } from 'react';
import { getCoreRowModel, useReactTable, type ColumnDef } from '@tanstack/react-table';
import { useVirtualizer } from '@tanstack/react-virtual';
import { columnKeys, defaultValue, displayText, isComputed, normalizeField, newIdentifier, primaryFieldKey, type FieldSchema, type ListSchema, type Participant, type RelationTargets } from '../model';
import type { ListViews } from '../schema';
import type { EditControl, EditEntry } from '../cells';
import { SummaryCell, groupSummaryText, type SummaryFunction } from '../summaries';
import {
  createView,
  deleteView,
  duplicateView,
  gridStateFromView,
  loadedViews,
  renameView,
  saveActiveView,
  viewFromGridState,
  viewsEqual,
  LEADING_COLUMNS,
  type GridViewState,
} from '../views/viewState';
import { ViewBar } from '../views/ViewBar';
import { ViewKindBody, viewOfKind } from './ViewKindBody';
import { cycleSort } from '../views/panels';
import { fittedWidth, hierarchyColumn, isNumberColumn, placeAfter, sortDirectionOf } from './columns';
import { HeaderCell } from './HeaderCell';
import { applyPaste, clearCells, copyBlock, selectionRect, type CellSelection } from './cellOps';
import { readPasteSource } from './clipboard';
import { HELD_NOTICES, heldReason, heldReleaseDelay, type GridRow } from './displayRows';
import { runPipeline, type DisplayItem } from './pipeline';
import { GridCell, isPickerColumn } from './cellEditorFor';
import type { DropPosition } from './rowOperations';
import { dropClass, dropTargetFor, type RowDropTarget } from './rowDrag';
import { commentCountBadge, commentTooltipLines, commentsLabel, type RowComment } from './comments';
import { HoverTooltip } from './HoverTooltip';
import { rowFolderPath } from '../cells';
import './grid.css';

export interface FocusRowRequest {
  rowId: string;
  nonce: number;
  likeRowId?: string;
}

export interface TableGridProps {
  schema: ListSchema;
  rows: GridRow[];
  onChange: (rows: GridRow[]) => void;
  onLoadViews?: () => Promise<ListViews | null>;
  onSaveViews?: (views: ListViews) => Promise<void> | void;
  participants?: Participant[];
  relationTargets?: RelationTargets | null;
  onExpandRow?: (row: GridRow) => void;
  onRowClick?: (row: GridRow) => void;
  onRowContextMenu?: (row: GridRow, x: number, y: number, selectedRowIds: string[]) => void;
  onRowDrop?: (draggedRowId: string, targetRowId: string, position: DropPosition) => void;
  onSelectedRowIdsChange?: (ids: string[]) => void;
  onAddColumn?: () => void;
  focusRow?: FocusRowRequest | null;
  clearSelectionSignal?: unknown;
  disableVirtualization?: boolean;
  /** The list's comments by row id; without them no row shows a comment bubble. */
  commentsByRowId?: Record<string, RowComment[]>;
  /** The list's attachments folder, the base of the default folder of folder cells. */
  attachmentsFolder?: string | null;
  newIdentifier?: () => string;
  /** Import and export actions of the open list; their buttons show only when given. */
  onImport?: () => void;
  onExport?: () => void;
  /** Asks before a view is deleted; without it the view is deleted at once. */
  confirm?: (message: string) => Promise<boolean>;
  mobile?: boolean;
  /** Opens the column menu; toggleSort cycles the column's sort. */
  onColumnHeaderContextMenu?: (
    key: string,
    field: FieldSchema | undefined,
    x: number,
    y: number,
    sortDirection: 'asc' | 'desc' | undefined,
    toggleSort: () => void,
  ) => void;
  /** Select, centre and focus a row, once per request. */
  revealRow?: { rowId: string; [extra: string]: unknown } | null;
  /** Columns added while this is set are placed after that column; then onColumnInserted is called. */
  insertColumnAfterKey?: string | null;
  onColumnInserted?: () => void;
  onColumnOrderChange?: (order: string[], visibility: Record<string, boolean>) => void;
}

export interface TableGridHandle {
  copySelection: () => Promise<void>;
  pasteSelection: () => Promise<void>;
  setFieldOrder: (keys: string[]) => void;
  fitColumn: (key: string) => void;
}

interface EditState {
  rowIndex: number;
  columnIndex: number;
  rowId: string;
  columnKey: string;
  entry: EditEntry;
  before: unknown;
}

const ROW_HEIGHT = 32;
const FOCUS_TRIES = 7;
const ADD_COLUMN_WIDTH = 40;
const NO_ITEMS: DisplayItem[] = [];
const NO_VALUES: unknown[] = [];
const NO_NUMBERS: number[] = [];

const LEADING_WIDTHS: Record<string, number> = { __drag: 18, __rowNumber: 32, __expand: 28, __actions: 28 };

/** The grid's own columns in front of the fields: row number and expander only when the schema asks for them. */
export function leadingColumns(showRowNumbers: boolean, showExpander: boolean): string[] {
  return ['__drag', ...(showRowNumbers ? ['__rowNumber'] : []), ...(showExpander ? ['__expand'] : []), '__actions'];
}

function defaultWidth(key: string): number {
  return key === 'label' ? 300 : 150;
}

/**
 * A part of the grid that renders again only when one of its inputs changed. Scrolling renders the
 * grid on every frame; rows, header, footer and view bar depend only on `deps` (everything their
 * output and their handlers read), so only rows that scroll into view render then.
 */
const Part = memo(
  function Part(props: { render: () => ReactElement; deps: readonly unknown[] }) {
    return props.render();
  },
  (a, b) => a.deps.length === b.deps.length && a.deps.every((d, i) => Object.is(d, b.deps[i])),
);

/** The previous props object while every prop is the same one (a ref-forwarding component gets a new props object on every render). */
function useSameProps<T extends object>(props: T): T {
  const kept = useRef(props);
  const before = kept.current as Record<string, unknown>;
  const now = props as Record<string, unknown>;
  const keys = Object.keys(now);
  if (keys.length !== Object.keys(before).length || keys.some((k) => !Object.is(before[k], now[k]))) kept.current = props;
  return kept.current;
}

export const TableGrid = forwardRef<TableGridHandle, TableGridProps>(function TableGrid(props, ref) {
  const { schema, rows, onChange } = props;
  const sameProps = useSameProps(props);
  const keys = useMemo(() => columnKeys(schema).filter((k) => k !== 'id'), [schema]);
  const [views, setViews] = useState<ListViews | null>(null);
  const [activeId, setActiveId] = useState('default');
  const [state, setState] = useState<GridViewState | null>(null);
  const [snapshot, setSnapshot] = useState<ReturnType<typeof viewFromGridState> | null>(null);
  const [search, setSearch] = useState('');
  const [searchSignal, setSearchSignal] = useState(0);
  const [debounced, setDebounced] = useState('');
  const [selection, setSelection] = useState<CellSelection | null>(null);
  const [edit, setEdit] = useState<EditState | null>(null);
  const [held, setHeld] = useState<Map<string, GridRow>>(() => new Map());
  const controlRef = useRef<EditControl | null>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const pendingFocus = useRef<{ rowId: string; edit: boolean } | null>(null);
  const pressedActive = useRef<string | null>(null);
  const lastPressAt = useRef<number | null>(null);
  const releaseTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pendingReveal = useRef<string | null>(null);
  // Grows with every edit begun; focus retries stop once an edit has begun.
  const editSerial = useRef(0);
  // Row dragging: the dragged row and the current drop target (the ref is read when the drop lands).
  const dragged = useRef<string | null>(null);
  const [dragRowId, setDragRowId] = useState<string | null>(null);
  const [dropTarget, setDropTargetState] = useState<RowDropTarget | null>(null);
  const dropRef = useRef<RowDropTarget | null>(null);
  const setDropTarget = (t: RowDropTarget | null) => {
    const cur = dropRef.current;
    if (cur === t || (cur && t && cur.rowId === t.rowId && cur.position === t.position)) return;
    dropRef.current = t;
    setDropTargetState(t);
  };

  // Views load once; nothing renders until then.
  useEffect(() => {
    let alive = true;
    const apply = (stored: ListViews | null) => {
      if (!alive) return;
      const loaded = loadedViews(stored);
      const view = loaded.document.views.find((v) => v.id === loaded.activeId)!;
      const s = gridStateFromView(view, keys, schema);
      setViews(loaded.document);
      setActiveId(loaded.activeId);
      setState(s);
      setSnapshot(viewFromGridState(keys, s, view.id, view.name, schema));
    };
    (props.onLoadViews ? props.onLoadViews() : Promise.resolve(null)).then(apply, () => apply(null));
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    const t = setTimeout(() => setDebounced(search), 150);
    return () => clearTimeout(t);
  }, [search]);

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
  const knownKeys = useRef<string[] | null>(null);
  useEffect(() => {
    const before = knownKeys.current;
    knownKeys.current = keys;
    if (!before || !state) return;
    const added = keys.filter((k) => !before.includes(k));
    const after = props.insertColumnAfterKey;
    if (!added.length || !after) return;
    setState((s) => {
      if (!s) return s;
      const order = [...s.columnOrder];
      for (const k of added) if (!order.includes(k)) order.push(k);
      return { ...s, columnOrder: placeAfter(order, added, after) };
    });
    props.onColumnInserted?.();
  }, [keys, state !== null]);

  const visibleKeys = useMemo(
    () => (liveState ? liveState.columnOrder.filter((k) => keys.includes(k) && liveState.columnVisibility[k] !== false) : []),
    [liveState, keys],
  );
  const lastOrderReport = useRef('');
  useEffect(() => {
    if (!liveState || !props.onColumnOrderChange) return;
    const order = liveState.columnOrder.filter((k) => keys.includes(k));
    const report = JSON.stringify([order, liveState.columnVisibility]);
    if (report === lastOrderReport.current) return;
    const first = lastOrderReport.current === '';
    lastOrderReport.current = report;
    if (!first) props.onColumnOrderChange(order, liveState.columnVisibility);
  }, [liveState, keys]);
  const groupKey = liveState?.grouping[0];
  const fieldOrder = useMemo(() => (groupKey ? [groupKey, ...visibleKeys.filter((k) => k !== groupKey)] : visibleKeys), [visibleKeys, groupKey]);
  const showRowNumbers = schema.showRowNumbers === true;
  const showExpander = schema.showRowExpandColumn === true;
  const columns = useMemo(() => [...leadingColumns(showRowNumbers, showExpander), ...fieldOrder], [showRowNumbers, showExpander, fieldOrder]);
  const firstField = columns.length - fieldOrder.length;
  const treeColumn = useMemo(() => {
    const key = hierarchyColumn(fieldOrder, schema.properties, keys);
    const at = key ? columns.indexOf(key) : -1;
    return at >= 0 ? at : firstField;
  }, [fieldOrder, schema.properties, keys, columns, firstField]);

  const ruleOn = !!liveState && (liveState.sorting.length > 0 || liveState.columnFilters.some((f) => f.value !== '' && f.value != null) || !!groupKey || debounced.trim() !== '');

  const pipeline = useMemo(() => {
    if (!liveState) return { items: [] as DisplayItem[], topRows: [] as GridRow[] };
    return runPipeline({
      rows,
      schema,
      search: debounced,
      visibleKeys,
      filters: liveState.columnFilters,
      sorting: liveState.sorting,
      groupBy: groupKey,
      expanded: liveState.expanded,
      summaries: liveState.summaries,
      held,
      relationTargets: props.relationTargets,
    });
  }, [rows, schema, debounced, visibleKeys, liveState, groupKey, held, props.relationTargets]);
  const items = pipeline.items;
  // Only columns with a chosen summary need their values.
  const summaries = liveState?.summaries;
  const summaryValues = useMemo(() => {
    const out: Record<string, unknown[]> = {};
    for (const key of fieldOrder) {
      const f = schema.properties[key];
      if (f && summaries?.[key] && normalizeField(f).type === 'number') out[key] = pipeline.topRows.map((r) => r[key]);
    }
    return out;
  }, [pipeline.topRows, fieldOrder, schema, summaries]);
  // Row numbers follow the displayed order of the rows; group rows take no number.
  const rowNumbers = useMemo(() => {
    let n = 0;
    return showRowNumbers ? items.map((it) => (it.kind === 'row' ? ++n : 0)) : NO_NUMBERS;
  }, [items, showRowNumbers]);
  const displayed = useMemo(() => items.map((it) => (it.kind === 'row' ? it.row : null)), [items]);
  // Built on first use: most changes of the displayed rows never look a row up.
  const positionOf = useMemo(() => lazyPositions(displayed), [displayed]);

  // Held rows are released when the sort, filters, grouping or search change, or the rule turns off.
  const releaseKey = JSON.stringify([liveState?.sorting, liveState?.columnFilters, groupKey, debounced, ruleOn]);
  useEffect(() => {
    setHeld((h) => (h.size ? new Map() : h));
  }, [releaseKey]);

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

  // Selecting holds the selected span and releases every other held row (not while editing).
  useEffect(() => {
    if (!ruleOn) return;
    const span = new Set<string>();
    if (selection) {
      const r = selectionRect(selection);
      for (let i = r.top; i <= r.bottom; i++) if (displayed[i]) span.add(displayed[i]!._id);
    }
    holdRows(span);
    if (releaseTimer.current) clearTimeout(releaseTimer.current);
    releaseTimer.current = null;
    if (edit) return;
    const release = () => {
      releaseTimer.current = null;
      setHeld((h) => {
        const keep = [...h].filter(([id]) => span.has(id));
        return keep.length === h.size ? h : new Map(keep);
      });
    };
    // Right after a press the row stays put a moment, so a click does not land on a row that just moved.
    const delay = heldReleaseDelay(lastPressAt.current, performance.now());
    if (delay) releaseTimer.current = setTimeout(release, delay);
    else release();
  }, [selection, edit]);
  useEffect(
    () => () => {
      if (releaseTimer.current) clearTimeout(releaseTimer.current);
    },
    [],
  );

  // The table model carries the columns (sizes, visibility); the rows come from our own pipeline,
  // since sorting, filtering and grouping must read held rows through their snapshots.
  const table = useReactTable<DisplayItem>({
    data: NO_ITEMS,
    columns: useMemo<ColumnDef<DisplayItem>[]>(
      () => columns.map((id) => ({ id, size: LEADING_WIDTHS[id] ?? liveState?.columnSizing[id] ?? defaultWidth(id) })),
      [columns, liveState?.columnSizing],
    ),
    getCoreRowModel: getCoreRowModel(),
    getRowId: (it, i) => (it.kind === 'row' ? it.row._id : it.kind === 'group' ? it.id : String(i)),
  });
  const headerColumns = table.getVisibleLeafColumns();

  const virtual = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
    paddingEnd: 28,
  });

  const writeCell = useCallback(
    (rowId: string, columnKey: string, value: unknown) => {
      const row = rows.find((r) => r._id === rowId);
      if (!row) return;
      const cur = row[columnKey];
      if (cur === value || (Array.isArray(cur) && Array.isArray(value) && cur.length === value.length && cur.every((x, i) => x === value[i]))) return;
      holdRows([rowId]);
      onChange(rows.map((r) => (r._id === rowId ? { ...r, [columnKey]: value } : r)));
    },
    [rows, onChange, holdRows],
  );

  // The cell may not be rendered yet after a scroll: try again on later frames, a few times.
  const focusCell = useCallback(
    (rowIndex: number, columnIndex: number, align: 'auto' | 'center' = 'auto') => {
      virtual.scrollToIndex(rowIndex, { align });
      let tries = 0;
      const serial = editSerial.current;
      const find = () => containerRef.current?.querySelector<HTMLElement>(`[data-row-index="${rowIndex}"][data-col-index="${columnIndex}"]`);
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

  const endEdit = useCallback(
    (commit: boolean) => {
      if (!edit) return;
      const control = controlRef.current;
      if (commit) control?.commit();
      else {
        control?.cancel();
        writeCellRaw(edit.rowId, edit.columnKey, edit.before);
      }
      controlRef.current = null;
      setEdit(null);
      focusCell(edit.rowIndex, edit.columnIndex);
    },
    [edit, focusCell],
  );
  const endEditRef = useRef(endEdit);
  endEditRef.current = endEdit;
  const commitEdit = useCallback(() => endEditRef.current(true), []);
  // Select and recurrence cells ask for an "open" edit of their own cell.
  const requestOpenRef = useRef<(rowId: string, key: string) => void>(() => {});
  const requestOpen = useCallback((rowId: string, key: string) => requestOpenRef.current(rowId, key), []);
  // Cancel puts the kept value back only when the cell holds something else now.
  const writeCellRaw = (rowId: string, key: string, value: unknown) => {
    const row = rows.find((r) => r._id === rowId);
    if (row && row[key] !== value) onChange(rows.map((r) => (r._id === rowId ? { ...r, [key]: value } : r)));
  };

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

  requestOpenRef.current = (rowId, key) => {
    const r = positionOf.get(rowId);
    const c = columns.indexOf(key);
    if (r !== undefined && c >= 0) beginEdit(r, c, { kind: 'open' });
  };

  const select = (rowIndex: number, columnIndex: number, extend = false) => {
    setSelection((s) => (extend && s ? { anchor: s.anchor, focus: { rowIndex, columnIndex } } : { anchor: { rowIndex, columnIndex }, focus: { rowIndex, columnIndex } }));
    focusCell(rowIndex, columnIndex);
  };

  // Cells are selected, copied and typed into only in the grid presentation.
  const presentation = state?.kind ?? 'grid';
  useEffect(() => {
    if (presentation !== 'grid') setSelection(null);
  }, [presentation]);

  const makeRow = useCallback((): GridRow => {
    const row: GridRow = { _id: (props.newIdentifier ?? newIdentifier)() };
    for (const [k, f] of Object.entries(schema.properties)) if (k !== 'id') row[k] = defaultValue(f);
    return row;
  }, [schema, props.newIdentifier]);

  const appendRow = (edit: boolean, atTop = false) => {
    const row = makeRow();
    pendingFocus.current = { rowId: row._id, edit };
    if (atTop) setSearch('');
    onChange(atTop ? [row, ...rows] : [...rows, row]);
  };

  // Once a requested row is displayed, select (and maybe edit) its first cell.
  useEffect(() => {
    const want = pendingFocus.current;
    if (!want) return;
    const index = positionOf.get(want.rowId);
    if (index === undefined) return;
    pendingFocus.current = null;
    const primary = typeof schema.primaryField === 'string' ? columns.indexOf(schema.primaryField) : -1;
    const col = want.edit && primary >= firstField ? primary : firstField;
    if (want.edit) beginEdit(index, col, { kind: 'caret-end' });
    else select(index, col);
  }, [positionOf]);

  useEffect(() => {
    if (props.revealRow?.rowId) pendingReveal.current = props.revealRow.rowId;
  }, [props.revealRow]);
  // A reveal waits until the views are loaded and the row is displayed.
  useEffect(() => {
    const id = pendingReveal.current;
    if (!id || !liveState) return;
    const index = positionOf.get(id);
    if (index === undefined) return;
    pendingReveal.current = null;
    const col = columns.findIndex((k) => !k.startsWith('__'));
    if (col < 0) return;
    setSelection({ anchor: { rowIndex: index, columnIndex: col }, focus: { rowIndex: index, columnIndex: col } });
    focusCell(index, col, 'center');
  }, [positionOf, props.revealRow, liveState !== null]);

  useEffect(() => {
    if (props.focusRow) {
      pendingFocus.current = { rowId: props.focusRow.rowId, edit: true };
      if (props.focusRow.likeRowId) holdRows([props.focusRow.rowId]);
    }
  }, [props.focusRow?.nonce]);

  useEffect(() => {
    if (props.clearSelectionSignal) {
      if (edit) endEdit(true);
      setSelection(null);
    }
  }, [props.clearSelectionSignal]);

  const lastSelectedIds = useRef<string>('');
  useEffect(() => {
    const ids: string[] = [];
    if (selection) {
      const r = selectionRect(selection);
      for (let i = r.top; i <= r.bottom; i++) if (displayed[i]) ids.push(displayed[i]!._id);
    }
    const key = ids.join('\n');
    if (key !== lastSelectedIds.current) {
      lastSelectedIds.current = key;
      props.onSelectedRowIdsChange?.(ids);
    }
  }, [selection, displayed, props]);

  const copySelection = useCallback(async () => {
    if (!selection) return;
    const flavours = copyBlock(displayed, columns, schema, selection, props.relationTargets);
    if (!flavours) return;
    try {
      if (typeof ClipboardItem !== 'undefined' && navigator.clipboard?.write) {
        await navigator.clipboard.write([
          new ClipboardItem({
            'text/plain': new Blob([flavours.text], { type: 'text/plain' }),
            'text/html': new Blob([flavours.html], { type: 'text/html' }),
          }),
        ]);
      } else await navigator.clipboard?.writeText(flavours.text);
    } catch {
      // a refused clipboard write is not the user's concern
    }
  }, [selection, displayed, columns, schema, props.relationTargets]);

  const pasteFrom = useCallback(
    (html: string | null, text: string | null) => {
      if (!selection) return false;
      const source = readPasteSource(html, text);
      if (!source) return false;
      const result = applyPaste(rows, displayed, columns, schema, selection, source, makeRow);
      if (!result) return true;
      if (ruleOn) {
        holdRows(result.changedIds);
        setHeld((h) => {
          const next = new Map(h);
          for (const r of result.newRows) next.set(r._id, r);
          return next;
        });
      }
      onChange(result.rows);
      setSelection(result.block);
      return true;
    },
    [selection, rows, displayed, columns, schema, makeRow, onChange, ruleOn, holdRows],
  );

  const pasteSelection = useCallback(async () => {
    let html: string | null = null;
    let text: string | null = null;
    try {
      if (navigator.clipboard?.read) {
        for (const item of await navigator.clipboard.read()) {
          if (item.types.includes('text/html')) html = await (await item.getType('text/html')).text();
          if (item.types.includes('text/plain')) text = await (await item.getType('text/plain')).text();
        }
      } else text = (await navigator.clipboard?.readText()) ?? null;
    } catch {
      return;
    }
    pasteFrom(html, text);
  }, [pasteFrom]);

  // Each rendered body cell's children at their natural width, plus the cell's padding.
  const fitColumnWidth = (key: string) => {
    const index = columns.indexOf(key);
    if (index < 0) return;
    const widths: number[] = [];
    containerRef.current?.querySelectorAll<HTMLElement>(`[data-col-index="${index}"]`).forEach((cell) => {
      const style = getComputedStyle(cell);
      const pad = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
      for (const child of Array.from(cell.children)) widths.push((child as HTMLElement).scrollWidth + pad);
    });
    const w = fittedWidth(widths);
    setState((s) => (s ? { ...s, columnSizing: { ...s.columnSizing, [key]: w } } : s));
  };

  useImperativeHandle(
    ref,
    () => ({
      copySelection,
      pasteSelection,
      setFieldOrder: (order: string[]) => setState((s) => (s ? { ...s, columnOrder: [...LEADING_COLUMNS, ...order] } : s)),
      fitColumn: (key: string) => fitColumnWidth(key),
    }),
    [copySelection, pasteSelection, columns],
  );

  const isFieldIndex = (c: number) => c >= firstField && c < columns.length;
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
      e.preventDefault();
      setSearchSignal((n) => n + 1);
      return;
    }
    if (!selection || e.defaultPrevented) return;
    if ((e.target as HTMLElement).closest('.view-bar')) return;
    const { rowIndex, columnIndex } = selection.focus;
    const textSelected = (() => {
      const t = e.target as HTMLInputElement;
      return t && 'selectionStart' in t && typeof t.selectionStart === 'number' && t.selectionStart !== t.selectionEnd;
    })();
    if (e.ctrlKey || e.metaKey) {
      const k = e.key.toLowerCase();
      if (k === 'c' && !textSelected) {
        e.preventDefault();
        void copySelection();
      } else if (k === 'v' && !edit) {
        e.preventDefault();
        void pasteSelection();
      }
      return;
    }
    if (e.altKey) return;
    const key = columns[columnIndex];
    const field = key ? schema.properties[key] : undefined;
    const move = (dr: number, dc: number, extend = false) => {
      const r = Math.max(0, Math.min(displayed.length - 1, rowIndex + dr));
      const c = Math.max(firstField, Math.min(columns.length - 1, columnIndex + dc));
      select(r, c, extend);
    };
    const editingText = edit && (e.target as HTMLElement).tagName === 'INPUT';
    switch (e.key) {
      case 'Escape':
        e.preventDefault();
        if (edit) endEdit(false);
        else setSelection(null);
        return;
      case 'Enter':
        e.preventDefault();
        if (edit) {
          endEdit(true);
          move(e.shiftKey ? -1 : 1, 0);
        } else if (field) beginEdit(rowIndex, columnIndex, { kind: isPickerColumn(field) ? 'open' : 'caret-end' });
        return;
      case 'F2':
        if (!edit && field) {
          e.preventDefault();
          beginEdit(rowIndex, columnIndex, { kind: isPickerColumn(field) ? 'open' : 'caret-end' });
        }
        return;
      case 'Tab': {
        e.preventDefault();
        if (edit) endEdit(true);
        const forward = !e.shiftKey;
        let r = rowIndex;
        let c = columnIndex + (forward ? 1 : -1);
        if (!isFieldIndex(c)) {
          r += forward ? 1 : -1;
          while (r >= 0 && r < displayed.length && !displayed[r]) r += forward ? 1 : -1;
          c = forward ? firstField : columns.length - 1;
          if (r >= displayed.length) {
            appendRow(false);
            return;
          }
          if (r < 0) return;
        }
        select(r, c);
        return;
      }
      case 'Backspace':
      case 'Delete':
        if (edit) return;
        e.preventDefault();
        {
          const result = clearCells(rows, displayed, columns, schema, selection);
          if (result) {
            holdRows(result.changedIds);
            onChange(result.rows);
          }
        }
        return;
      case 'ArrowUp':
      case 'ArrowDown':
        e.preventDefault();
        if (edit) endEdit(true);
        move(e.key === 'ArrowUp' ? -1 : 1, 0, e.shiftKey && !edit);
        return;
      case 'ArrowLeft':
      case 'ArrowRight': {
        if (edit) {
          if (e.shiftKey) return;
          const t = e.target as HTMLInputElement;
          const atEdge =
            edit.entry.kind === 'overtype' ||
            !editingText ||
            (t.selectionStart === t.selectionEnd && (e.key === 'ArrowLeft' ? t.selectionStart === 0 : t.selectionEnd === t.value.length));
          if (!atEdge) return;
          e.preventDefault();
          endEdit(true);
        } else e.preventDefault();
        move(0, e.key === 'ArrowLeft' ? -1 : 1, e.shiftKey && !edit);
        return;
      }
      case ' ':
        if (edit || !field || isComputed(field)) return;
        e.preventDefault();
        if (normalizeField(field).type === 'boolean') {
          const row = displayed[rowIndex];
          if (row) writeCell(row._id, key!, !row[key!]);
        } else beginEdit(rowIndex, columnIndex, { kind: isPickerColumn(field) ? 'open' : 'caret-end' });
        return;
      default:
        if (edit || !field || e.key.length !== 1 || e.nativeEvent.isComposing) return;
        if (isComputed(field) || normalizeField(field).type === 'boolean') return;
        e.preventDefault();
        beginEdit(rowIndex, columnIndex, isPickerColumn(field) ? { kind: 'open', text: e.key } : { kind: 'overtype', text: e.key });
    }
  };

  if (!liveState || !views || !snapshot) return <div className="table-grid-container table-grid-container--loading" />;

  const captured = viewFromGridState(keys, liveState, snapshot.id, snapshot.name, schema);
  const dirty = !viewsEqual(captured, snapshot);
  const saveViews = (doc: ListViews) => {
    setViews(doc);
    void props.onSaveViews?.(doc);
  };
  const applyView = (view: ListViews['views'][number]) => {
    const s = gridStateFromView(view, keys, schema);
    setActiveId(view.id);
    setState(s);
    setSnapshot(viewFromGridState(keys, s, view.id, view.name, schema));
  };
  const rect = selection ? selectionRect(selection) : null;
  const single = rect && rect.top === rect.bottom && rect.left === rect.right;
  const heldCtx = {
    search: debounced,
    schema,
    visibleKeys,
    filters: liveState.columnFilters,
    sortKeys: liveState.sorting.map((s) => s.id),
    groupKey,
    targets: props.relationTargets,
  };
  const width = headerColumns.reduce((a, c) => a + c.getSize(), 0) + (schema.showAddColumn === true ? ADD_COLUMN_WIDTH : 0);
  const primaryKey = primaryFieldKey(schema);
  const detailKey = typeof schema.detailField === 'string' && schema.detailField !== primaryKey && schema.properties[schema.detailField] ? schema.detailField : undefined;
  const folderKeys = new Set(fieldOrder.filter((k) => schema.properties[k] && normalizeField(schema.properties[k]).format === 'folder'));
  const firstVisibleField = columns.findIndex((k) => !k.startsWith('__'));

  const finishDrag = (drop: boolean) => {
    const from = dragged.current;
    const target = dropRef.current;
    dragged.current = null;
    setDragRowId(null);
    setDropTarget(null);
    if (drop && from && target) props.onRowDrop?.(from, target.rowId, target.position);
  };
  const dragOver = (e: DragEvent<HTMLDivElement>, item: DisplayItem) => {
    if (!dragged.current) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    const box = e.currentTarget.getBoundingClientRect();
    setDropTarget(dropTargetFor(item, e.clientY - box.top, box.height));
  };
  const dragLeave = (e: DragEvent<HTMLDivElement>, rowId: string) => {
    if (!dragged.current) return;
    const to = e.relatedTarget as Node | null;
    if (to && e.currentTarget.contains(to)) return;
    if (dropRef.current?.rowId === rowId) setDropTarget(null);
  };
  const dropHandlers = (item: DisplayItem, rowId: string) => ({
    onDragOver: (e: DragEvent<HTMLDivElement>) => dragOver(e, item),
    onDragLeave: (e: DragEvent<HTMLDivElement>) => dragLeave(e, rowId),
    onDrop: (e: DragEvent<HTMLDivElement>) => {
      if (!dragged.current) return;
      e.preventDefault();
      finishDrag(true);
    },
  });
  // The row-actions buttons select the row's first visible field cell and open the row.
  const openRow = (e: MouseEvent, index: number, row: GridRow) => {
    e.stopPropagation();
    if (firstVisibleField >= 0) setSelection({ anchor: { rowIndex: index, columnIndex: firstVisibleField }, focus: { rowIndex: index, columnIndex: firstVisibleField } });
    props.onExpandRow?.(row);
  };

  const virtualItems = props.disableVirtualization
    ? items.map((_, index) => ({ index, start: index * ROW_HEIGHT, key: index }))
    : virtual.getVirtualItems();
  // What the rows, header and footer read besides their own position (see Part).
  const widthsKey = headerColumns.map((c) => c.getSize()).join(',');
  const rowDeps = [
    sameProps,
    schema,
    keys,
    liveState,
    items,
    positionOf,
    dropTarget,
    dragRowId,
    held,
    debounced,
    visibleKeys,
    groupKey,
    fieldOrder,
    width,
    columns,
    widthsKey,
    firstField,
    treeColumn,
    firstVisibleField,
    rowNumbers,
    displayed,
    selection,
    edit,
    endEdit,
    beginEdit,
    writeCell,
  ];

  const renderRow = (index: number, start: number) => {
    const item = items[index];
    if (item.kind === 'group') {
      return (
        <div
          key={item.id}
          className={['table-grid-row table-grid-row--group', dropTarget && item.rows[0] && dropTarget.rowId === item.rows[0]._id && !positionOf.has(item.rows[0]._id) ? dropClass(dropTarget, item.rows[0]._id) : ''].filter(Boolean).join(' ')}
          style={{ position: 'absolute', top: start, height: ROW_HEIGHT, width, display: 'flex' }}
          {...dropHandlers(item, item.rows[0]?._id ?? '')}
        >
          {columns.map((key, c) => {
            const w = headerColumns[c]?.getSize() ?? 150;
            if (c < firstField) return <div key={key} style={{ width: w, flex: 'none' }} />;
            if (c === firstField) {
              return (
                <div key={key} className="table-grouped-cell" style={{ width: w, flex: 'none', whiteSpace: 'nowrap', overflow: 'visible' }}>
                  <button
                    type="button"
                    aria-label={item.expanded ? 'Collapse row' : 'Expand row'}
                    onClick={() => setState((s) => s && { ...s, expanded: toggleExpanded(s.expanded, item.id, items) })}
                  >
                    {item.expanded ? '▾' : '▸'}
                  </button>
                  <span className="table-grouped-cell-label">{`${item.label} (${item.count})`}</span>
                </div>
              );
            }
            const fn = liveState.summaries[key];
            const field = schema.properties[key];
            const text = fn && field && isNumberColumn(field) ? groupSummaryText(fn, item.rows.map((r) => r[key]), field) : '';
            return (
              <div key={key} style={{ width: w, flex: 'none', textAlign: 'right' }}>
                {text && (
                  <span className="summary-aggregate" style={{ fontSize: 11 }}>
                    {text}
                  </span>
                )}
              </div>
            );
          })}
        </div>
      );
    }
    const row = item.row;
    const snap = held.get(row._id);
    const reason = snap ? heldReason(row, snap, heldCtx) : null;
    const className = [
      'table-grid-row',
      reason ? `row-held row-held--${reason}` : '',
      dropClass(dropTarget, row._id),
      dragRowId === row._id ? 'table-grid-row--dragging' : '',
    ]
      .filter(Boolean)
      .join(' ');
    return (
      <div
        key={row._id}
        data-row-id={row._id}
        className={className}
        title={reason ? HELD_NOTICES[reason] : undefined}
        style={{ position: 'absolute', top: start, height: ROW_HEIGHT, width, display: 'flex' }}
        onClick={(e) => {
          props.onRowClick?.(row);
          // Outside the field cells (drag handle, row number) a click picks the row for the details panel.
          if (schema.showDetailsPanel === true && firstVisibleField >= 0 && !(e.target as HTMLElement).closest('[data-col-index]')) {
            setSelection({ anchor: { rowIndex: index, columnIndex: firstVisibleField }, focus: { rowIndex: index, columnIndex: firstVisibleField } });
          }
        }}
        {...dropHandlers(item, row._id)}
        onContextMenu={(e) => {
          e.preventDefault();
          const ids = rect ? displayed.slice(rect.top, rect.bottom + 1).filter((r): r is GridRow => !!r).map((r) => r._id) : [row._id];
          props.onRowContextMenu?.(row, e.clientX, e.clientY, ids.length ? ids : [row._id]);
        }}
      >
        {columns.map((key, c) => {
          if (key === '__drag') {
            return (
              <div key={key} className="table-grid-cell table-grid-cell--drag" style={{ width: LEADING_WIDTHS[key] }}>
                <button
                  type="button"
                  className="row-drag-handle"
                  aria-label="Drag row"
                  title="Drag row"
                  draggable
                  tabIndex={-1}
                  onMouseDown={(e) => e.stopPropagation()}
                  onDragStart={(e) => {
                    dragged.current = row._id;
                    setDragRowId(row._id);
                    e.dataTransfer.effectAllowed = 'move';
                    e.dataTransfer.setData('text/plain', row._id);
                    const rowEl = e.currentTarget.closest('.table-grid-row');
                    if (rowEl) e.dataTransfer.setDragImage(rowEl, 9, ROW_HEIGHT / 2);
                  }}
                  onDragEnd={() => finishDrag(false)}
                >
                  <span aria-hidden="true">⋮⋮</span>
                </button>
              </div>
            );
          }
          if (key === '__rowNumber') {
            return (
              <div key={key} className="table-grid-cell table-grid-cell--row-number" style={{ width: LEADING_WIDTHS[key] }}>
                {rowNumbers[index]}
              </div>
            );
          }
          if (key === '__expand') {
            return (
              <div key={key} className="table-grid-cell table-grid-cell--expander" style={{ width: LEADING_WIDTHS[key] }}>
                {item.hasChildren && (
                  <button
                    type="button"
                    aria-label={item.expanded ? 'Collapse row' : 'Expand row'}
                    onClick={() => setState((s) => s && { ...s, expanded: toggleExpanded(s.expanded, row._id, items) })}
                  >
                    {item.expanded ? '▾' : '▸'}
                  </button>
                )}
              </div>
            );
          }
          if (key === '__actions') {
            const comments = props.commentsByRowId?.[row._id];
            return (
              <div key={key} className="table-grid-cell table-grid-cell--actions" style={{ width: LEADING_WIDTHS[key] }}>
                {comments && comments.length > 0 ? (
                  <HoverTooltip label={commentTooltipLines(comments, props.participants).join('\n')} delay={200} placement="right">
                    <button type="button" className="comment-bubble" title="Comments" aria-label={commentsLabel(comments.length)} onClick={(e) => openRow(e, index, row)}>
                      <span aria-hidden="true">💬</span>
                      <span className="comment-bubble-count" aria-hidden="true">
                        {commentCountBadge(comments.length)}
                      </span>
                    </button>
                  </HoverTooltip>
                ) : (
                  <button type="button" className="row-details-button" title="Edit row details" aria-label="Edit row details" onClick={(e) => openRow(e, index, row)}>
                    ⤢
                  </button>
                )}
              </div>
            );
          }
          const field = schema.properties[key];
          const inRect = rect && index >= rect.top && index <= rect.bottom && c >= rect.left && c <= rect.right;
          const isEditing = edit && edit.rowIndex === index && edit.columnIndex === c;
          const cls = [
            'table-grid-cell',
            inRect && !single ? 'cell-range-selected' : '',
            inRect && single && !isEditing ? 'cell-active' : '',
            isEditing ? 'cell-editing' : '',
          ]
            .filter(Boolean)
            .join(' ');
          const tabStop = selection ? single && inRect : index === 0 && c === firstField;
          return (
            <div
              key={key}
              className={cls}
              data-row-index={index}
              data-col-index={c}
              tabIndex={tabStop ? 0 : -1}
              style={{ width: headerColumns[c]?.getSize() ?? 150, paddingLeft: c === treeColumn ? 8 + item.depth * 16 : 8 }}
              onMouseDown={(e) => {
                if (e.button !== 0) return;
                if (e.shiftKey) {
                  e.preventDefault();
                  if (edit) endEdit(true);
                  setSelection((s) => ({ anchor: s?.anchor ?? { rowIndex: index, columnIndex: c }, focus: { rowIndex: index, columnIndex: c } }));
                  return;
                }
                if (edit && !isEditing) endEdit(true);
                // The click that follows edits a cell that already was the single active cell.
                pressedActive.current = single && inRect && !edit ? `${index}:${c}` : null;
                if (!pressedActive.current && !isEditing) {
                  setSelection({ anchor: { rowIndex: index, columnIndex: c }, focus: { rowIndex: index, columnIndex: c } });
                }
              }}
              onClick={() => {
                if (pressedActive.current === `${index}:${c}`) beginEdit(index, c, { kind: isPickerColumn(field) ? 'open' : 'caret-end' });
                pressedActive.current = null;
              }}
              onDoubleClick={() => beginEdit(index, c, { kind: isPickerColumn(field) ? 'open' : 'caret-end' })}
            >
              {c === treeColumn && item.hasChildren && (
                <button
                  type="button"
                  aria-label={item.expanded ? 'Collapse row' : 'Expand row'}
                  onMouseDown={(e) => e.stopPropagation()}
                  onClick={() => setState((s) => s && { ...s, expanded: toggleExpanded(s.expanded, row._id, items) })}
                >
                  {item.expanded ? '▾' : '▸'}
                </button>
              )}
              {withDetailTooltip(
                key === primaryKey && detailKey && !isEditing ? row[detailKey] : undefined,
                <GridCell
                  rowId={row._id}
                  columnKey={key}
                  field={field}
                  value={row[key]}
                  editing={isEditing ? edit.entry : null}
                  selected={!!(single && inRect)}
                  participants={props.participants}
                  relationTargets={props.relationTargets}
                  onUpdate={writeCell}
                  onEndEdit={commitEdit}
                  onRequestOpen={requestOpen}
                  controlRef={controlRef}
                  defaultFolder={folderKeys.has(key) ? rowFolderPath(props.attachmentsFolder, primaryKey ? row[primaryKey] : undefined, row._id) : null}
                />,
                detailKey ? schema.properties[detailKey] : undefined,
              )}
            </div>
          );
        })}
      </div>
    );
  };

  return (
    <div
      ref={containerRef}
      className="table-grid-container"
      onKeyDown={onKeyDown}
      onPointerDownCapture={() => {
        lastPressAt.current = performance.now();
      }}
      onCopy={(e) => {
        if (!selection || (e.target as HTMLElement).closest('.view-bar')) return;
        const flavours = copyBlock(displayed, columns, schema, selection, props.relationTargets);
        if (!flavours) return;
        e.clipboardData.setData('text/plain', flavours.text);
        e.clipboardData.setData('text/html', flavours.html);
        e.preventDefault();
      }}
      onPaste={(e) => {
        if (!selection || edit || (e.target as HTMLElement).closest('.view-bar')) return;
        if (pasteFrom(e.clipboardData.getData('text/html'), e.clipboardData.getData('text/plain'))) e.preventDefault();
      }}
      style={{ ['--footer-band' as string]: '19px' }}
    >
      <Part
        deps={[views, activeId, dirty, liveState, snapshot, search, searchSignal, sameProps, keys, schema]}
        render={() => (
          <ViewBar
            schema={schema}
            views={views}
            activeId={activeId}
            dirty={dirty}
            state={liveState}
            search={search}
            onSearch={setSearch}
            onState={(s) => setState(s)}
            onSwitch={(id) => {
              const view = views.views.find((v) => v.id === id);
              if (!view) return;
              const s = gridStateFromView(view, keys, schema);
              setActiveId(id);
              setState(s);
              setSnapshot(viewFromGridState(keys, s, view.id, view.name, schema));
              if (views.defaultViewId !== id) saveViews({ ...views, defaultViewId: id });
            }}
            onSave={() => {
              saveViews(saveActiveView(views, captured));
              setSnapshot(captured);
            }}
            participants={props.participants}
            searchOpenSignal={searchSignal}
            onImport={props.onImport}
            onExport={props.onExport}
            mobile={props.mobile}
            confirm={props.confirm}
            onRename={(id, name) => {
              saveViews(renameView(views, id, name));
              // The snapshot carries the name that "Save view" writes back.
              if (id === activeId) setSnapshot({ ...snapshot, name });
            }}
            onDuplicate={(id) => {
              const doc = duplicateView(views, id, Date.now());
              const copy = doc.views[doc.views.length - 1];
              if (copy.id === id) return;
              saveViews(doc);
              applyView(copy);
            }}
            onDelete={(id) => {
              const result = deleteView(views, id, activeId);
              if (!result) return;
              saveViews(result.document);
              if (result.activeId !== activeId) applyView(result.document.views.find((v) => v.id === result.activeId)!);
            }}
            onSaveAs={(name, kind) => {
              const doc = createView(views, viewOfKind(schema, captured, liveState, kind), name, Date.now());
              saveViews(doc);
              applyView(doc.views[doc.views.length - 1]);
            }}
          />
        )}
      />
      {liveState.kind !== 'grid' ? (
        <ViewKindBody
          kind={liveState.kind}
          settings={liveState.kind === 'calendar' ? liveState.calendar : liveState.crosstab}
          schema={schema}
          rows={rows}
          search={debounced}
          visibleKeys={visibleKeys}
          filters={liveState.columnFilters}
          participants={props.participants}
          relationTargets={props.relationTargets}
          onOpenRow={(id) => {
            const row = rows.find((r) => r._id === id);
            if (row) props.onExpandRow?.(row);
          }}
          onCreateRow={(dateField, value) => {
            const row = { ...makeRow(), [dateField]: value };
            setSearch('');
            onChange([row, ...rows]);
            props.onExpandRow?.(row);
          }}
          onMoveRow={(id, dateField, value) => writeCell(id, dateField, value)}
        />
      ) : (
        <>
      <div ref={scrollRef} className="table-grid-inner" style={{ overflow: 'auto', position: 'relative', flex: 1, minHeight: 0, height: '100%' }}>
        <Part
          deps={[columns, widthsKey, schema, sameProps, liveState, width]}
          render={() => (
            <div className="table-grid-header" style={{ display: 'flex', position: 'sticky', top: 0, zIndex: 2, width }}>
              {columns.map((key) => {
                const w = headerColumns.find((h) => h.id === key)?.getSize() ?? 150;
                if (key.startsWith('__')) return <div key={key} className="table-grid-header-cell" style={{ width: w }} />;
                const field = schema.properties[key];
                const menu = props.onColumnHeaderContextMenu;
                return (
                  <HeaderCell
                    key={key}
                    columnKey={key}
                    field={field}
                    width={w}
                    mobile={props.mobile}
                    onMenu={
                      menu &&
                      ((x, y) =>
                        menu(key, field, x, y, sortDirectionOf(liveState.sorting, key), () =>
                          setState((st) => st && { ...st, sorting: cycleSort(st.sorting, key) }),
                        ))
                    }
                    onResize={(width) => setState((st) => st && { ...st, columnSizing: { ...st.columnSizing, [key]: width } })}
                    onFit={() => fitColumnWidth(key)}
                  />
                );
              })}
              {schema.showAddColumn === true && (
                <div className="table-grid-header-cell table-grid-add-column" style={{ width: ADD_COLUMN_WIDTH, flex: 'none' }}>
                  <button type="button" title="Add column" aria-label="Add column" onClick={() => props.onAddColumn?.()}>
                    +
                  </button>
                </div>
              )}
            </div>
          )}
        />
        <div style={{ height: props.disableVirtualization ? items.length * ROW_HEIGHT : virtual.getTotalSize(), position: 'relative', width }}>
          {virtualItems.map((v) => {
            const item = items[v.index];
            return <Part key={item.kind === 'group' ? item.id : item.row._id} render={() => renderRow(v.index, v.start)} deps={[...rowDeps, v.index, v.start]} />;
          })}
        </div>
        {!props.disableVirtualization && (
          <button type="button" className="table-grid-add-row-end" style={{ height: 28, width: '100%' }} onClick={() => appendRow(true)}>
            Add row at end
          </button>
        )}
        <Part
          deps={[columns, widthsKey, schema, liveState, summaryValues, width]}
          render={() => (
            <div className="table-grid-footer" style={{ display: 'flex', position: 'sticky', bottom: 0, width }}>
              {columns.map((key) => {
                const field = schema.properties[key];
                const w = headerColumns.find((h) => h.id === key)?.getSize() ?? 150;
                if (!field || normalizeField(field).type !== 'number') return <div key={key} style={{ width: w }} />;
                return (
                  <div key={key} style={{ width: w }}>
                    <SummaryCell
                      columnKey={key}
                      field={field}
                      fn={liveState.summaries[key]}
                      values={summaryValues[key] ?? NO_VALUES}
                      onChange={(k, fn) => setState((s) => s && { ...s, summaries: withSummary(s.summaries, k, fn) })}
                    />
                  </div>
                );
              })}
            </div>
          )}
        />
      </div>
      <button type="button" className="table-grid-add-row" onClick={() => appendRow(true, true)}>
        Add row
      </button>
        </>
      )}
    </div>
  );
});

/** The primary cell shows the detail field's text as a tooltip when that value is not empty. */
function withDetailTooltip(detail: unknown, cell: ReactElement, detailField: FieldSchema | undefined) {
  if (!detailField || detail === undefined || detail === null || detail === '' || (Array.isArray(detail) && detail.length === 0)) return cell;
  const text = displayText(detail, detailField);
  if (!text) return cell;
  return (
    <HoverTooltip label={text} delay={300} className="detail-tooltip-anchor">
      {cell}
    </HoverTooltip>
  );
}

function lazyPositions(displayed: readonly (GridRow | null)[]): Pick<Map<string | undefined, number>, 'get' | 'has'> {
  let map: Map<string | undefined, number> | null = null;
  const built = () => (map ??= new Map(displayed.map((r, i) => [r?._id, i])));
  return { get: (id) => built().get(id), has: (id) => built().has(id) };
}

function withSummary(s: Record<string, SummaryFunction>, key: string, fn: SummaryFunction | undefined) {
  const next = { ...s };
  if (fn) next[key] = fn;
  else delete next[key];
  return next;
}

function toggleExpanded(expanded: true | Record<string, boolean>, id: string, items: readonly DisplayItem[]): Record<string, boolean> {
  const base: Record<string, boolean> =
    expanded === true
      ? Object.fromEntries(items.flatMap((it) => (it.kind === 'group' ? [[it.id, true]] : it.hasChildren ? [[it.row._id, true]] : [])))
      : { ...expanded };
  base[id] = !base[id];
  return base;
}
