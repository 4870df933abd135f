// Where a dragged row lands: before, after or inside the row under the pointer.
import type { DropPosition } from './rowOperations';
import type { DisplayItem } from './pipeline';

export interface RowDropTarget {
  rowId: string;
  position: DropPosition;
}

/** The drop position from the pointer's height within the row, measured from its top. */
export function dropPositionAt(offsetY: number, height: number): DropPosition {
  const share = height > 0 ? offsetY / height : 0.5;
  if (share < 0.33) return 'before';
  if (share > 0.67) return 'after';
  return 'child';
}

/** The target for a pointer over a displayed item; a group stands for "before" its first member. */
export function dropTargetFor(item: DisplayItem | undefined, offsetY: number, height: number): RowDropTarget | null {
  if (!item) return null;
  if (item.kind === 'group') return item.rows[0] ? { rowId: item.rows[0]._id, position: 'before' } : null;
  return { rowId: item.row._id, position: dropPositionAt(offsetY, height) };
}

export function dropClass(target: RowDropTarget | null, rowId: string): string {
  return target && target.rowId === rowId ? `row-drop-${target.position}` : '';
}
