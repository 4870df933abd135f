// Dragging rows by their handle: the dragged row, the drop target under the pointer, the drop.
import { useRef, useState, type DragEvent } from 'react';
import type { DropPosition } from './rowOperations';
import type { DisplayItem } from './pipeline';
import { dropTargetFor, type RowDropTarget } from './rowDrag';

export function useRowDrag(onRowDrop?: (draggedRowId: string, targetRowId: string, position: DropPosition) => void) {
  // The ref is read when the drop lands; the state draws the marks.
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

  const finishDrag = (drop: boolean) => {
    const from = dragged.current;
    const target = dropRef.current;
    dragged.current = null;
    setDragRowId(null);
    setDropTarget(null);
    if (drop && from && target) onRowDrop?.(from, target.rowId, target.position);
  };

  const startDrag = (rowId: string, e: DragEvent<HTMLElement>, rowHeight: number) => {
    dragged.current = rowId;
    setDragRowId(rowId);
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setData('text/plain', rowId);
    const rowEl = e.currentTarget.closest('.table-grid-row');
    if (rowEl) e.dataTransfer.setDragImage(rowEl, 9, rowHeight / 2);
  };

  const dropHandlers = (item: DisplayItem, rowId: string) => ({
    onDragOver: (e: DragEvent<HTMLDivElement>) => {
      if (!dragged.current) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'move';
      const box = e.currentTarget.getBoundingClientRect();
      setDropTarget(dropTargetFor(item, e.clientY - box.top, box.height));
    },
    onDragLeave: (e: DragEvent<HTMLDivElement>) => {
      if (!dragged.current) return;
      const to = e.relatedTarget as Node | null;
      if (to && e.currentTarget.contains(to)) return;
      if (dropRef.current?.rowId === rowId) setDropTarget(null);
    },
    onDrop: (e: DragEvent<HTMLDivElement>) => {
      if (!dragged.current) return;
      e.preventDefault();
      finishDrag(true);
    },
  });

  return { dragRowId, dropTarget, startDrag, finishDrag, dropHandlers };
}

export type RowDrag = ReturnType<typeof useRowDrag>;
