// Ctrl/Cmd+Z outside any editable element undoes the note's last edit, so the chord still works
// while the focus sits on a header button.

export interface ChordEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
}

export function isUndoChord(event: ChordEvent): boolean {
  return (
    (event.ctrlKey || event.metaKey) &&
    !event.shiftKey &&
    !event.altKey &&
    !event.defaultPrevented &&
    event.key.toLowerCase() === 'z'
  );
}

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || !(target instanceof Element)) return false;
  const tag = target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (target instanceof HTMLElement && (target.isContentEditable || target.getAttribute('contenteditable') === 'true')) {
    return true;
  }
  if (target.closest('[contenteditable]:not([contenteditable="false"])')) return true;
  return target.closest('[role="dialog"]') !== null;
}
