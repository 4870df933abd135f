// One open list: display rows for the grid, write-back of edits, the row menu and the row actions.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { defaultValue, newIdentifier as defaultNewIdentifier, type ListRow, type ListSchema, type Participant, type RelationTargets } from '../model';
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
} from '../grid';
import { confirmAction } from '../../foundation';
import { DisplayRowCache, WriteBackCache, whenIdle } from './displayRows';
import { handoffPrompt, handoffUrl, notificationMailto } from './notify';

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

  const displayRows = useMemo(
    () => displayCache.current.build(rows, schema, formulas, props.participants, props.relationTargets),
    [rows, schema, formulas, props.participants, props.relationTargets],
  );

  // Stored forms of the rows are worked out in idle time, so the first edit writes back only its row.
  useEffect(() => {
    let at = 0;
    const cancel = whenIdle(function step(more) {
      at = writeCache.current.prime(displayRows, schema, at, more, (key) => displayCache.current.sourceOf(key));
      return at < displayRows.length;
    });
    return cancel;
  }, [displayRows, schema]);

  const commentsByRowId = useMemo(() => groupCommentsByRow(props.comments), [props.comments]);

  const onGridChange = useCallback(
    (next: GridRow[]) => onRowsChange(writeCache.current.toStored(next, schema, makeId, (key) => displayCache.current.sourceOf(key))),
    [schema, onRowsChange],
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
    switch (action) {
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
    <div className="table-editor">
      <TableGrid
        ref={gridRef}
        schema={schema}
        rows={displayRows}
        onChange={onGridChange}
        participants={props.participants}
        relationTargets={props.relationTargets}
        onLoadViews={props.onLoadViews}
        onSaveViews={props.onSaveViews}
        onSelectedRowIdsChange={props.onSelectedRowIdsChange}
        focusRow={focusRow}
        newIdentifier={makeId}
        clearSelectionSignal={props.clearSelectionSignal}
        onImport={props.onImport}
        onExport={props.onExport}
        confirm={props.confirm ?? confirmAction}
        mobile={props.mobile}
        onColumnHeaderContextMenu={props.onColumnHeaderContextMenu}
        revealRow={props.revealRow}
        insertColumnAfterKey={props.insertColumnAfterKey}
        onColumnInserted={props.onColumnInserted}
        onColumnOrderChange={props.onColumnOrderChange}
        onAddColumn={props.onAddColumn}
        commentsByRowId={commentsByRowId}
        onExpandRow={props.onOpenRow ? (row) => props.onOpenRow?.(row._id) : undefined}
        attachmentsFolder={props.attachmentsFolder}
        disableVirtualization={props.printMode}
        onRowContextMenu={(row, x, y, selected) => setMenu({ rowId: row._id, selected, x, y })}
        onRowDrop={(dragged, target, position) => {
          const next = moveRow(rows, dragged, target, position);
          if (next) onRowsChange(next);
        }}
      />
      {menu && (
        <div
          role="menu"
          className="row-context-menu"
          style={{ position: 'fixed', left: Math.min(menu.x, window.innerWidth - 220), top: Math.min(menu.y, window.innerHeight - 360), zIndex: 1000 }}
        >
          <button role="menuitem" type="button" onClick={() => act('copy')}>Copy</button>
          <button role="menuitem" type="button" onClick={() => act('paste')}>Paste</button>
          <hr />
          <button role="menuitem" type="button" onClick={() => act('above')}>Insert row above</button>
          <button role="menuitem" type="button" onClick={() => act('below')}>Insert row below</button>
          <button role="menuitem" type="button" onClick={() => act('child')}>Insert child row</button>
          <button role="menuitem" type="button" onClick={() => act('duplicate')}>
            {menuTargets.length > 1 ? 'Duplicate rows' : 'Duplicate row'}
          </button>
          <hr />
          <button role="menuitem" type="button" disabled={!indentParent(rows, menuTargets)} onClick={() => act('indent')}>Indent</button>
          <button role="menuitem" type="button" disabled={!canOutdent(rows, menu.rowId)} onClick={() => act('outdent')}>Outdent</button>
          <hr />
          <button role="menuitem" type="button" onClick={() => act('email')}>Send email</button>
          {props.workbookName !== undefined && (
            <button role="menuitem" type="button" onClick={() => act('agent')}>Send to agent</button>
          )}
          <button role="menuitem" type="button" style={{ color: 'var(--mantine-color-red-6, red)' }} onClick={() => act('delete')}>
            {menuTargets.length > 1 ? 'Delete rows' : 'Delete row'}
          </button>
        </div>
      )}
    </div>
  );
}
