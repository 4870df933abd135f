// Ctrl/Cmd+Z for the active list at the window level: the list surface lends its undo here while it
// is mounted, and the root's key listener asks it.
import { isEditableTarget, isUndoChord, type ChordEvent } from '../notes/undoChord';

export interface UndoTarget {
  canUndo(): boolean;
  undo(): void;
}

export class ListUndoSlot {
  private target: UndoTarget | null = null;

  // Answers the function that gives the slot back; a later holder is not cleared by an earlier one.
  hold(target: UndoTarget): () => void {
    this.target = target;
    return () => {
      if (this.target === target) this.target = null;
    };
  }

  get current(): UndoTarget | null {
    return this.target;
  }
}

// The chord undoes the list only where no text field or dialog owns the key.
export function shouldUndoList(event: ChordEvent & { target: EventTarget | null }, slot: ListUndoSlot): boolean {
  if (!isUndoChord(event) || isEditableTarget(event.target)) return false;
  return slot.current?.canUndo() === true;
}
