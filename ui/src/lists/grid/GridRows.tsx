// One displayed row of the grid: a data row (drag handle, row number, expander, row actions and the
// field cells) or a group row (its label with the count, and the group's summaries).
import type { FocusEvent, MouseEvent, MutableRefObject, ReactElement, ReactNode } from 'react';
import { IconChevronRight, IconMessageCircle } from '@tabler/icons-react';
import { displayText, type FieldSchema, type ListSchema, type Participant, type RelationTargets } from '../model';
import { rowFolderPath, type EditControl } from '../cells';
import { groupSummaryText, type SummaryFunction } from '../summaries';
import { GridCell } from './cellEditorFor';
import type { Rect } from './cellOps';
import { isNumberColumn, pinOf, type Pins } from './columns';
import { commentCountBadge, commentTooltipLines, commentsLabel, type RowComment } from './comments';
import { HELD_NOTICES, heldReason, type GridRow } from './displayRows';
import { HoverTooltip } from './HoverTooltip';
import type { DisplayItem } from './pipeline';
import { dropClass } from './rowDrag';
import type { EditState } from './useCellEditing';
import type { RowDrag } from './useRowDrag';

export const ROW_HEIGHT = 32;
export const LEADING_WIDTHS: Record<string, number> = { __drag: 18, __rowNumber: 32, __expand: 28, __actions: 28 };

/** What every row reads besides its own item and position. */
export interface RowContext {
  schema: ListSchema;
  items: readonly DisplayItem[];
  columns: readonly string[];
  /** Per column: a number column (its cells right-aligned). */
  numeric: readonly boolean[];
  /** Per column: whether it links rows of a list, the only cells that read the relation targets. */
  relations: readonly boolean[];
  widths: readonly number[];
  width: number;
  /** The columns a frozen grid pins to the left edge. */
  pins: Pins;
  firstField: number;
  treeColumn: number;
  /** Some row of the list has a parent: the tree column shows expanders and spacers. */
  hierarchy: boolean;
  /** Rows grow with wrapped text instead of keeping 32 px. */
  wrapRows: boolean;
  /** Rows stand in the normal flow (print) instead of being placed by the virtualiser. */
  flow: boolean;
  measure?: (el: Element | null) => void;
  rowNumbers: readonly number[];
  positionOf: { has: (id: string | undefined) => boolean };
  selection: { rect: Rect; single: boolean } | null;
  edit: EditState | null;
  held: ReadonlyMap<string, GridRow>;
  heldCtx: Parameters<typeof heldReason>[2];
  summaries: Record<string, SummaryFunction>;
  primaryKey?: string;
  detailKey?: string;
  folderKeys: ReadonlySet<string>;
  attachmentsFolder?: string | null;
  participants?: Participant[];
  relationTargets?: RelationTargets | null;
  commentsByRowId?: Record<string, RowComment[]>;
  drag: RowDrag;
  controlRef: MutableRefObject<EditControl | null>;
  writeCell: (rowId: string, columnKey: string, value: unknown) => void;
  refuseCell: (rowId: string, columnKey: string, why: string) => void;
  commitEdit: () => void;
  requestOpen: (rowId: string, columnKey: string) => void;
  toggleExpanded: (id: string) => void;
  onRowClick?: (row: GridRow) => void;
  onRowContextMenu: (row: GridRow, x: number, y: number) => void;
  openRow: (e: MouseEvent, index: number, row: GridRow) => void;
  selectFirstField: (index: number) => void;
  cellPress: (e: MouseEvent, index: number, column: number) => void;
  cellClick: (index: number, column: number, field: FieldSchema) => void;
  cellDoubleClick: (index: number, column: number, field: FieldSchema) => void;
  cellBlur: (e: FocusEvent<HTMLDivElement>) => void;
}

/**
 * The lines between the body's columns: one element per line over the whole rows' box, drawn once,
 * instead of a border on every cell, which each row coming into view would paint again.
 */
export function ColumnLines(props: { widths: readonly number[]; firstField: number; height?: number }) {
  const lines: number[] = [];
  let x = 0;
  for (let c = 0; c < props.widths.length; c++) {
    x += props.widths[c];
    if (c >= props.firstField - 1) lines.push(x - 1);
  }
  return (
    <div className="table-grid-column-lines" aria-hidden="true" style={{ height: props.height }}>
      {lines.map((left) => (
        <span key={left} style={{ left }} />
      ))}
    </div>
  );
}

function rowStyle(ctx: RowContext, start: number) {
  const placed = ctx.flow ? { position: 'relative' as const } : { position: 'absolute' as const, top: start, left: 0 };
  return ctx.wrapRows ? { ...placed, minHeight: ROW_HEIGHT, width: ctx.width } : { ...placed, height: ROW_HEIGHT, width: ctx.width };
}

function Chevron({ expanded }: { expanded: boolean }) {
  return <IconChevronRight size={14} stroke={2} aria-hidden="true" className={expanded ? 'grid-chevron grid-chevron--open' : 'grid-chevron'} />;
}

export function renderGroupRow(ctx: RowContext, index: number, start: number): ReactElement {
  const item = ctx.items[index] as Extract<DisplayItem, { kind: 'group' }>;
  const first = item.rows[0];
  const drop = ctx.drag.dropTarget && first && ctx.drag.dropTarget.rowId === first._id && !ctx.positionOf.has(first._id);
  return (
    <div
      key={item.id}
      data-index={index}
      ref={ctx.measure}
      className={['table-grid-row table-grid-row--group', drop ? dropClass(ctx.drag.dropTarget, first._id) : ''].filter(Boolean).join(' ')}
      style={rowStyle(ctx, start)}
      {...ctx.drag.dropHandlers(item, first?._id ?? '')}
    >
      {ctx.columns.map((key, c) => {
        const w = ctx.widths[c];
        if (c < ctx.firstField) {
          const pin = pinOf(ctx.pins, c, `table-grid-cell table-grid-cell--lead${key === '__actions' ? ' table-grid-cell--actions' : ''}`, w);
          return <div key={key} className={pin.className} style={pin.style} />;
        }
        if (c === ctx.firstField) {
          const pin = pinOf(ctx.pins, c, 'table-grid-cell table-grouped-cell', w);
          return (
            <div key={key} className={pin.className} style={pin.style}>
              <button
                type="button"
                className="grid-expander"
                aria-label={item.expanded ? 'Collapse row' : 'Expand row'}
                onClick={() => ctx.toggleExpanded(item.id)}
              >
                <Chevron expanded={item.expanded} />
              </button>
              <span className="table-grouped-cell-label">{`${item.label} (${item.count})`}</span>
            </div>
          );
        }
        const fn = ctx.summaries[key];
        const field = ctx.schema.properties[key];
        const text = fn && field && isNumberColumn(field) ? groupSummaryText(fn, item.rows.map((r) => r[key]), field) : '';
        const pin = pinOf(ctx.pins, c, 'table-grid-cell table-grid-cell--group-summary', w);
        return (
          <div key={key} className={pin.className} style={pin.style}>
            {text && <span className="summary-aggregate">{text}</span>}
          </div>
        );
      })}
    </div>
  );
}

/** One of the grid's own cells in front of the fields (plain elements: every row draws them). */
function leadingCell(ctx: RowContext, key: string, c: number, index: number, item: Extract<DisplayItem, { kind: 'row' }>): ReactElement {
  const row = item.row;
  const pin = pinOf(ctx.pins, c, '', LEADING_WIDTHS[key]);
  const style = pin.style;
  const pinned = pin.className;
  if (key === '__drag') {
    return (
      <div key={key} className={`table-grid-cell table-grid-cell--lead table-grid-cell--drag${pinned}`} style={style}>
        <button
          type="button"
          className="row-drag-handle"
          aria-label="Drag row"
          title="Drag row"
          draggable
          tabIndex={-1}
          onMouseDown={(e) => e.stopPropagation()}
          onDragStart={(e) => ctx.drag.startDrag(row._id, e, ROW_HEIGHT)}
          onDragEnd={() => ctx.drag.finishDrag(false)}
        />
      </div>
    );
  }
  if (key === '__rowNumber') {
    return (
      <div key={key} className={`table-grid-cell table-grid-cell--lead table-grid-cell--row-number${pinned}`} style={style}>
        {ctx.rowNumbers[index]}
      </div>
    );
  }
  if (key === '__expand') {
    return (
      <div key={key} className={`table-grid-cell table-grid-cell--lead table-grid-cell--expander${pinned}`} style={style}>
        {item.hasChildren && (
          <button type="button" className="grid-expander" aria-label={item.expanded ? 'Collapse row' : 'Expand row'} onClick={() => ctx.toggleExpanded(row._id)}>
            <Chevron expanded={item.expanded} />
          </button>
        )}
      </div>
    );
  }
  const comments = ctx.commentsByRowId?.[row._id];
  return (
    <div key={key} className={`table-grid-cell table-grid-cell--lead table-grid-cell--actions${pinned}`} style={style}>
      {comments && comments.length > 0 ? (
        <HoverTooltip label={commentTooltipLines(comments, ctx.participants).join('\n')} delay={200} placement="right">
          <button type="button" className="comment-bubble" title="Comments" aria-label={commentsLabel(comments.length)} onClick={(e) => ctx.openRow(e, index, row)}>
            <IconMessageCircle size={16} aria-hidden="true" />
            <span className="comment-bubble-count" aria-hidden="true">
              {commentCountBadge(comments.length)}
            </span>
          </button>
        </HoverTooltip>
      ) : (
        <button type="button" className="row-details-button" title="Edit row details" aria-label="Edit row details" onClick={(e) => ctx.openRow(e, index, row)} />
      )}
    </div>
  );
}

/** The primary cell shows the detail field's text as a tooltip when that value is not empty. */
function withDetailTooltip(detail: unknown, cell: ReactNode, detailField: FieldSchema | undefined): ReactNode {
  if (!detailField || detail === undefined || detail === null || detail === '' || (Array.isArray(detail) && detail.length === 0)) return cell;
  const text = displayText(detail, detailField);
  if (!text) return cell;
  return (
    <HoverTooltip label={text} delay={300} className="detail-tooltip-anchor">
      {cell}
    </HoverTooltip>
  );
}

export function renderDataRow(ctx: RowContext, index: number, start: number): ReactElement {
  const item = ctx.items[index] as Extract<DisplayItem, { kind: 'row' }>;
  const { schema, edit } = ctx;
  const row = item.row;
  const snap = ctx.held.get(row._id);
  const reason = snap ? heldReason(row, snap, ctx.heldCtx) : null;
  const editingHere = !!edit && edit.rowIndex === index;
  const className = [
    'table-grid-row',
    reason ? `row-held row-held--${reason}` : '',
    dropClass(ctx.drag.dropTarget, row._id),
    ctx.drag.dragRowId === row._id ? 'table-grid-row--dragging' : '',
    editingHere ? 'table-grid-row--editing' : '',
  ]
    .filter(Boolean)
    .join(' ');
  const sel = ctx.selection;
  return (
    <div
      key={row._id}
      data-row-id={row._id}
      data-index={index}
      ref={ctx.measure}
      className={className}
      title={reason ? HELD_NOTICES[reason] : undefined}
      style={rowStyle(ctx, start)}
      onClick={(e) => {
        ctx.onRowClick?.(row);
        // Outside the field cells (drag handle, row number) a click picks the row for the details panel.
        if (schema.showDetailsPanel === true && !(e.target as HTMLElement).closest('[data-col-index]')) ctx.selectFirstField(index);
      }}
      {...ctx.drag.dropHandlers(item, row._id)}
      onContextMenu={(e) => {
        e.preventDefault();
        ctx.onRowContextMenu(row, e.clientX, e.clientY);
      }}
    >
      {ctx.columns.map((key, c) => {
        if (c < ctx.firstField) return leadingCell(ctx, key, c, index, item);
        const field = schema.properties[key];
        const inRect = !!sel && index >= sel.rect.top && index <= sel.rect.bottom && c >= sel.rect.left && c <= sel.rect.right;
        const isEditing = !!edit && edit.rowIndex === index && edit.columnIndex === c;
        const active = inRect && sel!.single;
        const cls = [
          'table-grid-cell',
          ctx.numeric[c] ? 'table-grid-cell--number' : '',
          inRect && !sel!.single ? 'cell-range-selected' : '',
          active && !isEditing ? 'cell-active' : '',
          isEditing ? 'cell-editing' : '',
          ctx.pins.left[c] != null ? 'grid-pinned' : '',
          c === ctx.pins.last ? 'grid-pinned-last' : '',
        ]
          .filter(Boolean)
          .join(' ');
        const tabStop = sel ? active : index === 0 && c === ctx.firstField;
        const tree = ctx.hierarchy && c === ctx.treeColumn;
        return (
          <div
            key={key}
            className={cls}
            data-row-index={index}
            data-col-index={c}
            tabIndex={tabStop ? 0 : -1}
            style={{ width: ctx.widths[c], left: ctx.pins.left[c] ?? undefined, paddingLeft: tree ? 8 + item.depth * 16 : undefined }}
            onMouseDown={(e) => ctx.cellPress(e, index, c)}
            onClick={() => ctx.cellClick(index, c, field)}
            onDoubleClick={() => ctx.cellDoubleClick(index, c, field)}
            onBlur={isEditing ? ctx.cellBlur : undefined}
          >
            {tree &&
              (item.hasChildren ? (
                <button
                  type="button"
                  className="grid-expander grid-expander--tree"
                  aria-label={item.expanded ? 'Collapse row' : 'Expand row'}
                  onMouseDown={(e) => e.stopPropagation()}
                  onClick={(e) => {
                    e.stopPropagation();
                    ctx.toggleExpanded(row._id);
                  }}
                >
                  <Chevron expanded={item.expanded} />
                </button>
              ) : (
                <span className="grid-expander-spacer" aria-hidden="true" />
              ))}
            {withDetailTooltip(
              key === ctx.primaryKey && ctx.detailKey && !isEditing ? row[ctx.detailKey] : undefined,
              <GridCell
                rowId={row._id}
                columnKey={key}
                field={field}
                value={row[key]}
                editing={isEditing ? edit!.entry : null}
                selected={active}
                participants={ctx.participants}
                relationTargets={ctx.relations[c] ? ctx.relationTargets : undefined}
                onUpdate={ctx.writeCell}
                onRefuse={ctx.refuseCell}
                onEndEdit={ctx.commitEdit}
                onRequestOpen={ctx.requestOpen}
                controlRef={ctx.controlRef}
                defaultFolder={
                  ctx.folderKeys.has(key) ? rowFolderPath(ctx.attachmentsFolder, ctx.primaryKey ? row[ctx.primaryKey] : undefined, row._id) : null
                }
              />,
              ctx.detailKey ? schema.properties[ctx.detailKey] : undefined,
            )}
          </div>
        );
      })}
    </div>
  );
}
