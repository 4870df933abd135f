// One open list: display rows for the grid, write-back of edits, the row menu and the row actions.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type ReactNode } from 'react';
import { columnKeys, defaultValue, isComputed, newIdentifier as defaultNewIdentifier, type ListRow, type ListSchema, type Participant, type RelationTargets } from '../model';
import { compileSchemaFormulas } from '../formula';
import type { ListViews } from '../schema';
import {
  TableGrid,
  canOutdent,
  deleteRows,
  duplicateRows,
  indentParent,
  indentRows,
  insertRow,
  moveRow,
  outdentRows,
  type FocusRowRequest,
  type GridRow,
  type TableGridHandle,
  type TableGridProps,
  type RowComment,
  groupCommentsByRow,
  RowPositions,
} from '../grid';
import { confirmAction, useStableCallback } from '../../foundation';
import { DisplayRowCache, WriteBackCache, recordRow, whenIdle } from './displayRows';
import { RowContextMenu } from './RowContextMenu';
import { ColumnMenus, type ColumnCommands, type HeaderMenuRequest } from './ColumnMenus';
import { EditRecordDialog, RowDetailsPanel } from '../details';
import { handoffPrompt, handoffUrl, notificationMailto } from './notify';

// A list longer than this shows its first rows (more than a tall window holds) before the rest are built.
const LONG_LIST = 20_000;
const FIRST_ROWS = 200;

export interface TableEditorProps {
  schema: ListSchema;
  rows: ListRow[];
  onRowsChange: (rows: ListRow[]) => void;
  viewStorageKey?: string;
  documentName: string;
  workbookName?: string;
  documentId?: string;
  participants?: Participant[];
  relationTargets?: RelationTargets | null;
  onLoadViews?: () => Promise<ListViews | null>;
  onSaveViews?: (views: ListViews) => Promise<void> | void;
  /** Changes when the views document was written outside the grid (change tracking hides its columns). */
  viewsRevision?: number;
  onSelectedRowIdsChange?: (ids: string[]) => void;
  /** Shell services; defaults serve a plain browser. */
  openMailto?: (url: string) => void | Promise<void>;
  openExternalUrl?: (url: string) => void | Promise<void>;
  newIdentifier?: () => string;
  showAlert?: (text: string) => void;
  printMode?: boolean;
  clearSelectionSignal?: unknown;
  /** Import and export of this list (CSV or Excel); the view bar shows their buttons only when given. */
  onImport?: () => void;
  onExport?: () => void;
  /** Confirmation before a view is deleted; defaults to the shell's dialog. */
  confirm?: (message: string) => Promise<boolean>;
  mobile?: boolean;
  onColumnHeaderContextMenu?: TableGridProps['onColumnHeaderContextMenu'];
  revealRow?: TableGridProps['revealRow'];
  insertColumnAfterKey?: string | null;
  onColumnInserted?: () => void;
  onColumnOrderChange?: TableGridProps['onColumnOrderChange'];
  onAddColumn?: () => void;
  /** The document's row comments; rows with comments show a comment bubble. */
  comments?: readonly RowComment[];
  /** A row's comment bubble or details button was pressed. */
  onOpenRow?: (rowId: string) => void;
  /** The list's attachments folder, the base of the default folder of folder cells. */
  attachmentsFolder?: string | null;
  /** Column commands: with them the headers open the column menu and "Add column" its dialog. */
  columnCommands?: ColumnCommands;
  /** Shown at the right end of the view bar (the list settings button). */
  viewBarExtra?: ReactNode;
  /** Closing the row details panel (turns the schema's flag off). */
  onCloseDetailsPanel?: () => void;
}

interface RowMenu {
  rowId: string;
  selected: string[];
  x: number;
  y: number;
}

export function TableEditor(props: TableEditorProps) {
  const { schema, rows, onRowsChange } = props;
  const makeId = props.newIdentifier ?? (() => defaultNewIdentifier());
  const formulas = useMemo(() => compileSchemaFormulas(schema), [schema]);
  const displayCache = useRef(new DisplayRowCache());
  const writeCache = useRef(new WriteBackCache());
  const gridRef = useRef<TableGridHandle>(null);
  const [menu, setMenu] = useState<RowMenu | null>(null);
  const [focusRow, setFocusRow] = useState<FocusRowRequest | null>(null);
  const nonce = useRef(0);
  const [headerMenu, setHeaderMenu] = useState<HeaderMenuRequest | null>(null);
  const [adding, setAdding] = useState<{ afterKey: string | null } | null>(null);
  // One function each for the grid's life: the grid's header renders again only when they change.
  const openHeaderMenu = useCallback<NonNullable<TableGridProps['onColumnHeaderContextMenu']>>(
    (key, field, x, y, sortDirection, toggleSort) => setHeaderMenu({ key, field, x, y, sortDirection, toggleSort }),
    [],
  );
  const openAddColumn = useCallback(() => setAdding({ afterKey: null }), []);
  const [insertAfter, setInsertAfter] = useState<string | null>(null);
  const [detailsRowId, setDetailsRowId] = useState<string | null>(null);
  const [fieldOrder, setFieldOrder] = useState<string[] | null>(null);
  const [recordRowId, setRecordRowId] = useState<string | null>(null);
  const orderedKeys = fieldOrder ?? columnKeys(schema).filter((k) => k !== 'id');
  // A row edited outside the grid goes back without its display-only keys and computed values.
  const saveRecord = (row: GridRow) => {
    const values: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(row)) if (schema.properties[k] && k !== 'id' && !isComputed(schema.properties[k])) values[k] = v;
    onRowsChange(rows.map((r) => (r.id === row._id ? { ...r, ...values } : r)));
  };
  const moveField = (key: string, step: -1 | 1) => {
    const at = orderedKeys.indexOf(key);
    const to = at + step;
    if (at < 0 || to < 0 || to >= orderedKeys.length) return;
    const next = orderedKeys.slice();
    [next[at], next[to]] = [next[to], next[at]];
    setFieldOrder(next);
    gridRef.current?.setFieldOrder(next, { keep: true });
    props.columnCommands?.onReorderColumns?.(next);
  };
  const commands = props.columnCommands;

  // A long list shows its first rows at once and the rest right after they are painted.
  const [finished, finish] = useReducer((n: number) => n + 1, 0);
  const displayRows = useMemo(
    () =>
      displayCache.current.build(rows, schema, formulas, props.participants, props.relationTargets, undefined, props.printMode || rows.length <= LONG_LIST ? Infinity : FIRST_ROWS),
    [rows, schema, formulas, props.participants, props.relationTargets, props.printMode, finished],
  );
  const rowsPending = displayRows.length < rows.length;

  // The display rows' entries and the rows' stored forms are worked out in idle time, so the first
  // edit writes back only its row.
  useEffect(() => {
    let at = 0;
    const cancel = whenIdle(function step(more) {
      if (!displayCache.current.settle(more)) return true;
      at = writeCache.current.prime(displayRows, schema, at, more, (key) => displayCache.current.sourceOf(key));
      return at < displayRows.length;
    });
    return cancel;
  }, [displayRows, schema]);

  const commentsByRowId = useMemo(() => groupCommentsByRow(props.comments), [props.comments]);

  // The panel and the dialog edit stored values; one object per row while its display row and
  // stored row are unchanged, so the dialog keeps its working copy while other rows change.
  const detailsRecord = useRecordRow(detailsRowId, displayRows, schema, displayCache.current);
  const dialogRecord = useRecordRow(recordRowId, displayRows, schema, displayCache.current);

  const onGridChange = useStableCallback((next: GridRow[]) => {
    // Rows the grid was not given yet follow the ones it changed.
    const cache = displayCache.current;
    if (cache.partial) next = next.concat(cache.build(rows, schema, formulas, props.participants, props.relationTargets).slice(displayRows.length));
    onRowsChange(writeCache.current.toStored(next, schema, makeId, (key) => cache.sourceOf(key)));
  });
  // One cell edited: only its stored row is rebuilt, the others keep their objects and places.
  const storedPositions = useRef(new RowPositions<ListRow>((r, i) => (typeof r.id === 'string' && r.id !== '' ? r.id : `temp-row-${i}`)));
  // The positions are found in idle time too, so the first edit after opening finds its row at once.
  useEffect(
    () =>
      whenIdle(() => {
        if (rows.length) storedPositions.current.indexOf(rows, String(rows[rows.length - 1].id ?? ''));
        return false;
      }),
    [rows],
  );
  const onGridCellChange = useCallback(
    (rowId: string, key: string, value: unknown) => {
      const at = storedPositions.current.indexOf(rows, rowId);
      if (at < 0 || rowId.startsWith('temp-row-')) {
        onGridChange(displayRows.map((d) => (d._id === rowId ? { ...d, [key]: value } : d)));
        return;
      }
      const stored = key === 'id' || !schema.properties[key] ? { value } : writeCache.current.storedValue(key, value, schema);
      if (!stored) return;
      const next = rows.slice();
      next[at] = { ...rows[at], [key]: stored.value };
      onRowsChange(next);
    },
    [rows, displayRows, schema, onRowsChange, onGridChange],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && menu) setMenu(null);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [menu]);

  const newRow = (): ListRow => {
    const row: ListRow = { id: makeId() };
    for (const [k, f] of Object.entries(schema.properties)) if (k !== 'id') row[k] = defaultValue(f);
    return row;
  };
  const requestFocus = (rowId: string, likeRowId?: string) => {
    nonce.current += 1;
    setFocusRow({ rowId, nonce: nonce.current, likeRowId });
  };

  const act = (action: string) => {
    if (!menu) return;
    const { rowId } = menu;
    const targets = menu.selected.includes(rowId) ? menu.selected : [rowId];
    setMenu(null);
    // The keys go back to the grid; an insert or a duplicate moves them on to the new row's editor.
    gridRef.current?.focusSelection();
    switch (action) {
      case 'details':
        setRecordRowId(rowId);
        return;
      case 'copy':
        void gridRef.current?.copySelection();
        return;
      case 'paste':
        void gridRef.current?.pasteSelection();
        return;
      case 'above':
      case 'below':
      case 'child': {
        const row = newRow();
        const next = insertRow(rows, rowId, action === 'above' ? 'above' : action === 'below' ? 'below' : 'child', row);
        if (next) {
          onRowsChange(next);
          requestFocus(row.id, rowId);
        }
        return;
      }
      case 'duplicate': {
        const { rows: next, firstCopyId } = duplicateRows(rows, targets, schema, makeId);
        if (firstCopyId) {
          onRowsChange(next);
          requestFocus(firstCopyId);
        }
        return;
      }
      case 'indent': {
        const next = indentRows(rows, targets);
        if (next) onRowsChange(next);
        return;
      }
      case 'outdent': {
        const next = outdentRows(rows, rowId, targets);
        if (next) onRowsChange(next);
        return;
      }
      case 'email': {
        const chosen = menu.selected.length > 1 ? menu.selected : targets;
        const url = notificationMailto(
          rows.filter((r) => chosen.includes(r.id)),
          schema,
          { documentName: props.documentName, workbookName: props.workbookName, participants: props.participants, relationTargets: props.relationTargets },
        );
        void (props.openMailto ?? ((u: string) => window.location.assign(u)))(url);
        return;
      }
      case 'agent': {
        const prompt = handoffPrompt(schema, props.documentId, rowId);
        void (async () => {
          try {
            await navigator.clipboard?.writeText(prompt);
          } catch {
            // the link still carries the prompt
          }
          try {
            await (props.openExternalUrl ?? ((u: string) => void window.open(u)))(handoffUrl(prompt));
          } catch (error) {
            (props.showAlert ?? window.alert)(
              `Couldn't open Claude Desktop: ${String(error)}\n\nThe prompt was copied to your clipboard, so you can paste it there yourself.`,
            );
          }
        })();
        return;
      }
      case 'delete':
        onRowsChange(deleteRows(rows, targets));
        return;
    }
  };

  const menuTargets = menu ? (menu.selected.includes(menu.rowId) ? menu.selected : [menu.rowId]) : [];
  return (
    <div className={schema.showDetailsPanel === true ? 'table-editor table-editor--with-details' : 'table-editor'}>
      <TableGrid
        ref={gridRef}
        schema={schema}
        rows={displayRows}
        onChange={onGridChange}
        onCellChange={onGridCellChange}
        participants={props.participants}
        relationTargets={props.relationTargets}
        onLoadViews={props.onLoadViews}
        onSaveViews={props.onSaveViews}
        viewsRevision={props.viewsRevision}
        onSelectedRowIdsChange={props.onSelectedRowIdsChange}
        focusRow={focusRow}
        newIdentifier={makeId}
        clearSelectionSignal={props.clearSelectionSignal}
        onImport={props.onImport}
        onExport={props.onExport}
        confirm={props.confirm ?? confirmAction}
        mobile={props.mobile}
        onColumnHeaderContextMenu={
          props.onColumnHeaderContextMenu ??
          (commands && openHeaderMenu)
        }
        revealRow={props.revealRow}
        insertColumnAfterKey={props.insertColumnAfterKey ?? insertAfter}
        onColumnInserted={() => {
          setInsertAfter(null);
          props.onColumnInserted?.();
        }}
        onColumnOrderChange={(order, visibility) => {
          setFieldOrder(order);
          props.onColumnOrderChange?.(order, visibility);
        }}
        onAddColumn={props.onAddColumn ?? (commands && openAddColumn)}
        onRowClick={schema.showDetailsPanel === true ? (row) => setDetailsRowId(row._id) : undefined}
        // Where rows carry comments, a row opens beside the grid with its comments and history;
        // elsewhere in the record dialog (which the row menu opens everywhere).
        onExpandRow={(row) => (props.onOpenRow ? props.onOpenRow(row._id) : setRecordRowId(row._id))}
        viewBarExtra={props.viewBarExtra}
        commentsByRowId={commentsByRowId}
        attachmentsFolder={props.attachmentsFolder}
        disableVirtualization={props.printMode}
        rowsPending={rowsPending}
        onMoreRows={finish}
        onRowContextMenu={(row, x, y, selected) => setMenu({ rowId: row._id, selected, x, y })}
        onRowDrop={(dragged, target, position) => {
          const next = moveRow(rows, dragged, target, position);
          if (next) onRowsChange(next);
        }}
      />
      {commands && (
        <ColumnMenus
          schema={schema}
          commands={{
            ...commands,
            onAddColumn: async (request) => {
              const afterKey = adding?.afterKey ?? null;
              setInsertAfter(afterKey);
              await commands.onAddColumn(afterKey === null ? request : { ...request, afterKey });
            },
          }}
          participants={props.participants}
          relationTargets={props.relationTargets}
          menu={headerMenu}
          onCloseMenu={() => setHeaderMenu(null)}
          adding={adding}
          onAdding={setAdding}
          onFitWidth={(key) => gridRef.current?.fitColumn(key)}
          confirm={props.confirm ?? confirmAction}
        />
      )}
      {schema.showDetailsPanel === true && (
        <RowDetailsPanel
          schema={schema}
          row={detailsRecord}
          onUpdate={(rowId, values) => onRowsChange(rows.map((r) => (r.id === rowId ? { ...r, ...values } : r)))}
          relationTargets={props.relationTargets}
          participants={props.participants}
          orderedFieldKeys={orderedKeys}
          onClose={() => {
            setDetailsRowId(null);
            props.onCloseDetailsPanel?.();
          }}
          attachmentsFolder={props.attachmentsFolder}
        />
      )}
      <EditRecordDialog
        opened={recordRowId !== null}
        onClose={() => {
          setRecordRowId(null);
          gridRef.current?.focusSelection();
        }}
        schema={schema}
        row={dialogRecord}
        onSave={saveRecord}
        relationTargets={props.relationTargets}
        participants={props.participants}
        orderedFieldKeys={orderedKeys}
        onMoveField={moveField}
        attachmentsFolder={props.attachmentsFolder}
        confirm={(message, options) => confirmAction(message, options)}
      />
      {menu && (
        <RowContextMenu
          x={menu.x}
          y={menu.y}
          onPick={act}
          onClose={() => {
            setMenu(null);
            gridRef.current?.focusSelection();
          }}
          items={[
            { action: 'details', label: 'Edit row details…' },
            null,
            { action: 'copy', label: 'Copy' },
            { action: 'paste', label: 'Paste' },
            null,
            { action: 'above', label: 'Insert row above' },
            { action: 'below', label: 'Insert row below' },
            { action: 'child', label: 'Insert child row' },
            { action: 'duplicate', label: menuTargets.length > 1 ? 'Duplicate rows' : 'Duplicate row' },
            null,
            { action: 'indent', label: 'Indent', disabled: !indentParent(rows, menuTargets) },
            { action: 'outdent', label: 'Outdent', disabled: !canOutdent(rows, menu.rowId) },
            null,
            { action: 'email', label: 'Send email' },
            ...(props.workbookName !== undefined ? [{ action: 'agent', label: 'Send to agent' }] : []),
            { action: 'delete', label: menuTargets.length > 1 ? 'Delete rows' : 'Delete row', danger: true },
          ]}
        />
      )}
    </div>
  );
}

function useRecordRow(rowId: string | null, displayRows: readonly GridRow[], schema: ListSchema, cache: DisplayRowCache): GridRow | null {
  const display = rowId === null ? undefined : displayRows.find((r) => r._id === rowId);
  const source = display ? cache.sourceOf(display._id) : undefined;
  return useMemo(() => (display ? recordRow(display, source, schema) : null), [display, source, schema]);
}
