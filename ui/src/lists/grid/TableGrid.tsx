// The list grid: the view bar, then the rows of the active view (or its calendar or cross-tab).
// Selection and keys, editing, clipboard, held rows, row dragging and focus requests live in hooks
// of their own; the rows, header and footer render in GridRows and GridHeader.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { IconPlus } from '@tabler/icons-react';
import { columnKeys, defaultValue, newIdentifier, normalizeField, primaryFieldKey, type FieldSchema, type ListSchema, type Participant, type RelationTargets } from '../model';
import type { ListViews } from '../schema';
import type { SummaryFunction } from '../summaries';
import { viewFromGridState, viewsEqual, LEADING_COLUMNS } from '../views/viewState';
import { cycleSort } from '../views/panels';
import { ViewKindBody } from './ViewKindBody';
import { fittedWidth, isNumberColumn, sortDirectionOf } from './columns';
import { clearCells, selectionRect, type CellSelection } from './cellOps';
import type { GridRow } from './displayRows';
import type { DisplayItem } from './pipeline';
import type { DropPosition } from './rowOperations';
import type { RowComment } from './comments';
import { Part, useSameProps } from './Part';
import { useGridViews } from './useGridViews';
import { useGridColumns } from './useGridColumns';
import { afterPaint } from '../../foundation';
import { useDisplayedRows } from './useDisplayedRows';
import { GridViewBar } from './GridViewBar';
import { useHeldRelease, useHeldRows } from './useHeldRows';
import { useCellEditing } from './useCellEditing';
import { useFocusRequests, type FocusRowRequest } from './useFocusRequests';
import { useGridClipboard } from './useGridClipboard';
import { useRowDrag } from './useRowDrag';
import { gridKeyDown } from './gridKeys';
import { cellPointerHandlers } from './cellPointer';
import { ColumnLines, ROW_HEIGHT, renderDataRow, renderGroupRow, type RowContext } from './GridRows';
import { GridFooter, GridHeader } from './GridHeader';
import { CellNotice, useCellNotice } from './CellNotice';
import '../cells/options.css';
import '../cells/cells.css';
import './grid.css';

export type { FocusRowRequest } from './useFocusRequests';

export interface TableGridProps {
  schema: ListSchema;
  rows: GridRow[];
  onChange: (rows: GridRow[]) => void;
  /** One cell written (typed, picked, cleared in its editor): the owner may update that row alone. */
  onCellChange?: (rowId: string, columnKey: string, value: unknown) => void;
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
  /**
   * Only the list's first rows are given yet, the rest follow in a moment: the grid shows them where
   * they are the first rows of its view (no sort, filter, group, search or summary), else nothing
   * yet, and takes no input meanwhile.
   */
  rowsPending?: boolean;
  /** Asked once the given first rows are on screen (or cannot be shown alone), while rows are pending. */
  onMoreRows?: () => void;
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
  /** Changes when the owner wrote the views document itself: the grid reads it again. */
  viewsRevision?: number;
  /** Shown at the right end of the view bar. */
  viewBarExtra?: React.ReactNode;
}

export interface TableGridHandle {
  copySelection: () => Promise<void>;
  pasteSelection: () => Promise<void>;
  /** With `keep`, the order also goes into the active stored view at once. */
  setFieldOrder: (keys: string[], options?: { keep?: boolean }) => void;
  fitColumn: (key: string) => void;
  /** Gives the keyboard back to the grid's active cell (after the row menu closed). */
  focusSelection: () => void;
}

const END_STRIP = 28;

function useDebounced<T>(value: T, ms: number): T {
  const [debounced, setDebounced] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setDebounced(value), ms);
    return () => clearTimeout(t);
  }, [value]);
  return debounced;
}

export const TableGrid = forwardRef<TableGridHandle, TableGridProps>(function TableGrid(props, ref) {
  const { schema, rows, onChange } = props;
  const sameProps = useSameProps(props);
  const keys = useMemo(() => columnKeys(schema).filter((k) => k !== 'id'), [schema]);
  const grid = useGridViews({
    schema,
    keys,
    onLoadViews: props.onLoadViews,
    onSaveViews: props.onSaveViews,
    insertColumnAfterKey: props.insertColumnAfterKey,
    onColumnInserted: props.onColumnInserted,
    onColumnOrderChange: props.onColumnOrderChange,
    viewsRevision: props.viewsRevision,
  });
  const { liveState, setState } = grid;
  const [search, setSearch] = useState('');
  const [searchSignal, setSearchSignal] = useState(0);
  const debounced = useDebounced(search, 150);
  const [selection, setSelection] = useState<CellSelection | null>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const pressedActive = useRef<string | null>(null);

  const layout = useGridColumns(schema, keys, liveState);
  const { visibleKeys, groupKey, fieldOrder, columns, firstField, treeColumn, widths, widthsKey, width, wrapRows, pins } = layout;

  // Held rows keep their place while a sort, filter, group or search is on (the held-row rule).
  const ruleOn = !!liveState && (liveState.sorting.length > 0 || liveState.columnFilters.some((f) => f.value !== '' && f.value != null) || !!groupKey || debounced.trim() !== '');
  const releaseKey = JSON.stringify([liveState?.sorting, liveState?.columnFilters, groupKey, debounced, ruleOn]);
  const heldRows = useHeldRows({ ruleOn, rows, releaseKey });
  const { held, holdRows } = heldRows;
  const { items, hierarchy, summaryValues, rowNumbers, displayed, positionOf } = useDisplayedRows({
    rows,
    schema,
    liveState,
    search: debounced,
    visibleKeys,
    fieldOrder,
    groupKey,
    held,
    showRowNumbers: layout.showRowNumbers,
    relationTargets: props.relationTargets,
  });

  // Measured heights (rows with wrapped text) belong to rows, not to positions: a sort moves them
  // along. Rows of one height need no keys (a new key function makes the virtualiser rebuild its
  // list of every row's place, which an edit of a long list would pay for).
  const itemKey = useCallback(
    (i: number) => {
      const it = items[i];
      return it ? (it.kind === 'row' ? it.row._id : it.id) : i;
    },
    [items],
  );
  const virtual = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    getItemKey: wrapRows ? itemKey : undefined,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
    paddingEnd: END_STRIP,
  });

  // The first rows alone are shown only where they are the first rows of the view.
  const headShown = !props.rowsPending || (liveState?.kind === 'grid' && !ruleOn && Object.keys(liveState.summaries ?? {}).length === 0);
  const viewsIn = !!liveState && !!grid.views && !!grid.snapshot;
  const onMoreRows = props.onMoreRows;
  useEffect(() => {
    if (!props.rowsPending || !viewsIn || !onMoreRows) return;
    if (!headShown) {
      onMoreRows();
      return;
    }
    return afterPaint(onMoreRows);
  }, [props.rowsPending, viewsIn, headShown, onMoreRows]);

  // ---- editing, held rows, focus ----
  const editing = useCellEditing({ rows, onChange, onCellChange: props.onCellChange, holdRows, displayed, columns, schema, positionOf, virtual, containerRef, setSelection });
  const { edit, beginEdit, endEdit, select, writeCell, focusCell } = editing;
  const cellNotice = useCellNotice();
  useHeldRelease({ ruleOn, displayed, selection, edit, heldRows });

  // Cells are selected, copied and typed into only in the grid presentation.
  const presentation = liveState?.kind ?? 'grid';
  useEffect(() => {
    if (presentation !== 'grid') setSelection(null);
  }, [presentation]);

  const makeRow = useCallback((): GridRow => {
    const row: GridRow = { _id: (props.newIdentifier ?? newIdentifier)() };
    for (const [k, f] of Object.entries(schema.properties)) if (k !== 'id') row[k] = defaultValue(f);
    return row;
  }, [schema, props.newIdentifier]);

  const primaryKey = primaryFieldKey(schema);
  const focusRequests = useFocusRequests({
    focusRow: props.focusRow,
    revealRow: props.revealRow,
    clearSelectionSignal: props.clearSelectionSignal,
    ready: liveState !== null && !props.rowsPending,
    positionOf,
    columns,
    firstField,
    primaryField: typeof schema.primaryField === 'string' ? schema.primaryField : undefined,
    virtual,
    beginEdit,
    select,
    focusCell,
    setSelection,
    endEdit,
    editing: !!edit,
    holdLike: heldRows.holdLike,
  });

  /**
   * A new row at the end, selected once displayed. The "Add row" button and the end strip clear the
   * search; while a sort, filter or group is on, the row is held beside the row it follows (Tab) or
   * the last row shown, so it stays in sight until the user leaves it.
   */
  const appendRow = (editIt: boolean, fromTab?: { likeRowId?: string }) => {
    const row = makeRow();
    focusRequests.want(row._id, editIt);
    if (!fromTab) setSearch('');
    let like = fromTab?.likeRowId;
    for (let i = displayed.length - 1; !fromTab && like === undefined && i >= 0; i--) like = displayed[i]?._id;
    heldRows.holdLike(row._id, like);
    onChange([...rows, row]);
  };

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

  const clipboard = useGridClipboard({
    selection,
    editing: !!edit,
    rows,
    displayed,
    columns,
    schema,
    relationTargets: props.relationTargets,
    makeRow,
    onChange,
    ruleOn,
    holdRows,
    setHeld: heldRows.setHeld,
    setSelection,
  });
  const { copySelection, pasteSelection } = clipboard;

  // Each rendered body cell's children at their natural width, plus the cell's padding.
  const fitColumnWidth = (key: string) => {
    const index = columns.indexOf(key);
    if (index < 0) return;
    const natural: number[] = [];
    containerRef.current?.querySelectorAll<HTMLElement>(`[data-col-index="${index}"]`).forEach((cell) => {
      const style = getComputedStyle(cell);
      const pad = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
      for (const child of Array.from(cell.children)) natural.push((child as HTMLElement).scrollWidth + pad);
    });
    const w = fittedWidth(natural);
    setState((s) => (s ? { ...s, columnSizing: { ...s.columnSizing, [key]: w } } : s));
  };

  useImperativeHandle(
    ref,
    () => ({
      copySelection,
      pasteSelection,
      setFieldOrder: (order: string[], options?: { keep?: boolean }) =>
        options?.keep ? grid.keepFieldOrder(order) : setState((s) => (s ? { ...s, columnOrder: [...LEADING_COLUMNS, ...order] } : s)),
      fitColumn: (key: string) => fitColumnWidth(key),
      focusSelection: () => {
        if (selection) focusCell(selection.focus.rowIndex, selection.focus.columnIndex);
      },
    }),
    [copySelection, pasteSelection, columns, selection, focusCell, grid],
  );

  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) =>
    gridKeyDown(e, {
      selection,
      edit,
      columns,
      firstField,
      displayed,
      schema,
      openSearch: () => setSearchSignal((n) => n + 1),
      beginEdit,
      endEdit,
      select,
      clearSelection: () => setSelection(null),
      clearCells: () => {
        if (!selection) return;
        const result = clearCells(rows, displayed, columns, schema, selection);
        if (result) {
          holdRows(result.changedIds);
          onChange(result.rows);
        }
      },
      toggleBoolean: (row, key) => writeCell(row._id, key, !row[key]),
      copy: () => void copySelection(),
      paste: () => void pasteSelection(),
      appendRow: (likeRowId) => appendRow(false, { likeRowId }),
    });

  // The "Add row" button floats above the horizontal scroll bar, whatever its height.
  useLayoutEffect(() => {
    const area = scrollRef.current;
    const box = containerRef.current;
    if (!area || !box || typeof ResizeObserver === 'undefined') return;
    const measure = () => box.style.setProperty('--grid-hscrollbar', `${Math.max(0, area.offsetHeight - area.clientHeight)}px`);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    return () => observer.disconnect();
  }, [presentation, liveState !== null]);

  // ---- rows ----
  const drag = useRowDrag(props.onRowDrop);
  const toggleExpanded = useCallback(
    (id: string) => setState((s) => s && { ...s, expanded: toggleExpandedSet(s.expanded, id, items) }),
    [items],
  );
  const detailKey = typeof schema.detailField === 'string' && schema.detailField !== primaryKey && schema.properties[schema.detailField] ? schema.detailField : undefined;
  const firstVisibleField = columns.findIndex((k) => !k.startsWith('__'));
  const rowCtx = useMemo((): RowContext | null => {
    if (!liveState) return null;
    const rect = selection ? selectionRect(selection) : null;
    const single = !!rect && rect.top === rect.bottom && rect.left === rect.right;
    return {
      schema,
      items,
      columns,
      numeric: columns.map((k) => isNumberColumn(schema.properties[k])),
      relations: columns.map((k) => !!schema.properties[k] && normalizeField(schema.properties[k]).type === 'relation'),
      widths,
      width,
      pins,
      firstField,
      treeColumn,
      hierarchy,
      wrapRows,
      flow: !!props.disableVirtualization,
      measure: wrapRows && !props.disableVirtualization ? virtual.measureElement : undefined,
      rowNumbers,
      positionOf,
      selection: rect ? { rect, single } : null,
      edit,
      held,
      heldCtx: {
        search: debounced,
        schema,
        visibleKeys,
        filters: liveState.columnFilters,
        sortKeys: liveState.sorting.map((s) => s.id),
        groupKey,
        targets: props.relationTargets,
      },
      summaries: liveState.summaries,
      primaryKey,
      detailKey,
      folderKeys: new Set(fieldOrder.filter((k) => schema.properties[k] && normalizeField(schema.properties[k]).format === 'folder')),
      attachmentsFolder: props.attachmentsFolder,
      participants: props.participants,
      relationTargets: props.relationTargets,
      commentsByRowId: props.commentsByRowId,
      drag,
      controlRef: editing.controlRef,
      writeCell,
      refuseCell: cellNotice.refuse,
      commitEdit: editing.commitEdit,
      requestOpen: editing.requestOpen,
      toggleExpanded,
      onRowClick: props.onRowClick,
      onRowContextMenu: (row, x, y) => {
        const ids = rect ? displayed.slice(rect.top, rect.bottom + 1).filter((r): r is GridRow => !!r).map((r) => r._id) : [row._id];
        props.onRowContextMenu?.(row, x, y, ids.length ? ids : [row._id]);
      },
      ...cellPointerHandlers({
        rect,
        single,
        edit,
        pressedActive,
        firstVisibleField,
        setSelection,
        beginEdit,
        endEdit,
        commitEdit: editing.commitEdit,
        onExpandRow: props.onExpandRow,
      }),
    };
  }, [
    sameProps,
    schema,
    liveState,
    items,
    positionOf,
    drag.dropTarget,
    drag.dragRowId,
    held,
    debounced,
    visibleKeys,
    groupKey,
    fieldOrder,
    width,
    columns,
    widthsKey,
    pins,
    firstField,
    treeColumn,
    hierarchy,
    wrapRows,
    rowNumbers,
    displayed,
    selection,
    edit,
    endEdit,
    beginEdit,
    writeCell,
  ]);

  if (!liveState || !grid.views || !grid.snapshot || !rowCtx || !headShown) return <div className="table-grid-container table-grid-container--loading" />;

  const captured = viewFromGridState(keys, liveState, grid.snapshot.id, grid.snapshot.name, schema);
  const dirty = !viewsEqual(captured, grid.snapshot);
  const flow = !!props.disableVirtualization;
  const virtualItems = flow ? items.map((_, index) => ({ index, start: 0 })) : virtual.getVirtualItems();
  const total = flow ? undefined : virtual.getTotalSize();
  const viewBarGrid = { ...grid, views: grid.views, liveState, snapshot: grid.snapshot };

  return (
    <div
      ref={containerRef}
      className={['table-grid-container', props.mobile ? 'table-grid-container--mobile' : ''].filter(Boolean).join(' ')}
      inert={props.rowsPending}
      aria-busy={props.rowsPending || undefined}
      onKeyDown={onKeyDown}
      onPointerDownCapture={heldRows.notePress}
      onCopy={clipboard.onCopy}
      onPaste={clipboard.onPaste}
    >
      <CellNotice notice={cellNotice.notice} container={containerRef} columnIndex={cellNotice.notice ? columns.indexOf(cellNotice.notice.columnKey) : -1} />
      <Part
        deps={[grid.views, grid.activeId, dirty, liveState, grid.snapshot, search, searchSignal, sameProps, keys, schema]}
        render={() => (
          <GridViewBar
            schema={schema}
            grid={viewBarGrid}
            captured={captured}
            dirty={dirty}
            search={search}
            onSearch={setSearch}
            searchSignal={searchSignal}
            participants={props.participants}
            onImport={props.onImport}
            onExport={props.onExport}
            mobile={props.mobile}
            confirm={props.confirm}
            extra={props.viewBarExtra}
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
          <div ref={scrollRef} className={['table-grid-inner', flow ? 'table-grid-inner--flow' : ''].filter(Boolean).join(' ')}>
            <Part
              // Everything the header reads: an edit of the rows leaves it as it is.
              deps={[columns, widthsKey, schema, liveState, width, pins, props.mobile, props.onColumnHeaderContextMenu, props.onAddColumn]}
              render={() => (
                <GridHeader
                  schema={schema}
                  columns={columns}
                  widths={widths}
                  width={width}
                  pins={pins}
                  mobile={props.mobile}
                  onMenu={
                    props.onColumnHeaderContextMenu &&
                    ((key, field, x, y) =>
                      props.onColumnHeaderContextMenu!(key, field, x, y, sortDirectionOf(liveState.sorting, key), () =>
                        setState((st) => st && { ...st, sorting: cycleSort(st.sorting, key) }),
                      ))
                  }
                  onResize={(key, w) => setState((st) => st && { ...st, columnSizing: { ...st.columnSizing, [key]: w } })}
                  onFit={fitColumnWidth}
                  onAddColumn={props.onAddColumn}
                />
              )}
            />
            <div className="table-grid-body" style={{ height: total, width }}>
              <Part deps={[widthsKey, firstField, total]} render={() => <ColumnLines widths={widths} firstField={firstField} height={total === undefined ? undefined : total - END_STRIP} />} />
              {virtualItems.map((v) => {
                const item = items[v.index];
                return (
                  <Part
                    key={item.kind === 'group' ? item.id : item.row._id}
                    render={() => (item.kind === 'group' ? renderGroupRow(rowCtx, v.index, v.start) : renderDataRow(rowCtx, v.index, v.start))}
                    deps={[rowCtx, v.index, v.start]}
                  />
                );
              })}
              {!flow && (
                <button
                  type="button"
                  className="table-grid-add-row-end"
                  style={{ top: (total ?? 0) - END_STRIP, height: END_STRIP, width: Math.max(width, 0) }}
                  onClick={() => appendRow(true)}
                >
                  <span className="table-grid-add-row-end-label" style={{ paddingLeft: widths.slice(0, firstField).reduce((a, w) => a + w, 0) + 8 }}>
                    <IconPlus size={13} aria-hidden="true" />
                    Add row at end
                  </span>
                </button>
              )}
            </div>
            <Part
              deps={[columns, widthsKey, schema, liveState, summaryValues, width]}
              render={() => (
                <GridFooter
                  schema={schema}
                  columns={columns}
                  widths={widths}
                  width={width}
                  pins={pins}
                  summaries={liveState.summaries}
                  summaryValues={summaryValues}
                  onSummary={(k, fn) => setState((s) => s && { ...s, summaries: withSummary(s.summaries, k, fn) })}
                />
              )}
            />
          </div>
          {!flow && (
            <button type="button" className="table-grid-add-row" onClick={() => appendRow(true)}>
              <IconPlus size={14} aria-hidden="true" />
              Add row
            </button>
          )}
        </>
      )}
    </div>
  );
});

function withSummary(s: Record<string, SummaryFunction>, key: string, fn: SummaryFunction | undefined) {
  const next = { ...s };
  if (fn) next[key] = fn;
  else delete next[key];
  return next;
}

function toggleExpandedSet(expanded: true | Record<string, boolean>, id: string, items: readonly DisplayItem[]): Record<string, boolean> {
  const base: Record<string, boolean> =
    expanded === true
      ? Object.fromEntries(items.flatMap((it) => (it.kind === 'group' ? [[it.id, true]] : it.hasChildren ? [[it.row._id, true]] : [])))
      : { ...expanded };
  base[id] = !base[id];
  return base;
}
