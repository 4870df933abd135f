// Column widths and header texts of the grid.
import { columnTitle, normalizeField, type FieldSchema } from '../model';
import type { SortKey } from '../views/viewState';

export const MIN_FIT_WIDTH = 40;
export const MAX_FIT_WIDTH = 800;

/** The fitted width from the natural widths of a column's rendered cells (padding included). */
export function fittedWidth(naturalWidths: readonly number[]): number {
  const widest = naturalWidths.reduce((a, w) => (Number.isFinite(w) ? Math.max(a, w) : a), 0);
  return Math.min(MAX_FIT_WIDTH, Math.max(MIN_FIT_WIDTH, Math.round(Math.ceil(widest) + 2)));
}

/** The width after dragging the resize handle by `delta` pixels. */
export function draggedWidth(start: number, delta: number): number {
  const w = Math.round(start + delta);
  return Number.isFinite(w) ? Math.max(MIN_FIT_WIDTH, w) : start;
}

export function headerTooltip(key: string, field: FieldSchema | undefined): string {
  const title = columnTitle(key, field);
  const description = typeof field?.description === 'string' ? field.description.trim() : '';
  return description ? `${title}\n\n${description}` : title;
}

export function sortDirectionOf(sorting: readonly SortKey[], key: string): 'asc' | 'desc' | undefined {
  const s = sorting.find((k) => k.id === key);
  return s ? (s.desc ? 'desc' : 'asc') : undefined;
}

export function isNumberColumn(field: FieldSchema | undefined): boolean {
  return !!field && normalizeField(field).type === 'number';
}

/** New field keys moved directly after `afterKey`; the order stays as it is when that key is not in it. */
export function placeAfter(order: readonly string[], newKeys: readonly string[], afterKey: string): string[] {
  if (!order.includes(afterKey) || newKeys.includes(afterKey)) return [...order];
  const moving = new Set(newKeys);
  const rest = order.filter((k) => !moving.has(k));
  const at = rest.indexOf(afterKey) + 1;
  return [...rest.slice(0, at), ...newKeys.filter((k) => order.includes(k)), ...rest.slice(at)];
}

/** The column that carries the tree: the first visible field that is neither boolean nor a select shown as icons. */
export function hierarchyColumn(visibleKeys: readonly string[], properties: Readonly<Record<string, FieldSchema>>, allKeys: readonly string[]): string | undefined {
  const fit = visibleKeys.find((k) => {
    const field = properties[k];
    if (!field) return false;
    const f = normalizeField(field);
    return f.type !== 'boolean' && !(f.type === 'array' && f.optionDisplay === 'icon');
  });
  return fit ?? visibleKeys[0] ?? allKeys[0];
}

/** Columns pinned to the left edge: each column's left offset while pinned (null when it scrolls), and the last pinned one. */
export interface Pins {
  left: readonly (number | null)[];
  last: number;
}

export const NO_PINS: Pins = { left: [], last: -1 };

/**
 * A frozen grid pins its own leading columns and the primary field's column (when visible) to the
 * left edge; each pinned column stands after the pinned ones before it.
 */
export function pinnedColumns(columns: readonly string[], widths: readonly number[], firstField: number, primaryKey: string | undefined, freeze: boolean): Pins {
  if (!freeze) return NO_PINS;
  const left: (number | null)[] = columns.map(() => null);
  let offset = 0;
  let last = -1;
  columns.forEach((key, c) => {
    if (c >= firstField && key !== primaryKey) return;
    left[c] = offset;
    offset += widths[c] ?? 0;
    last = c;
  });
  return { left, last };
}

/** The class and style a cell of column `c` takes from the pins. */
export function pinOf(pins: Pins, c: number, className: string, width: number): { className: string; style: { width: number; left?: number } } {
  const left = pins.left[c];
  if (left === null || left === undefined) return { className, style: { width } };
  return { className: `${className} grid-pinned${c === pins.last ? ' grid-pinned-last' : ''}`, style: { width, left } };
}
