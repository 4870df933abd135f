// Keys handled for the whole window: Ctrl/Cmd+S saves; Ctrl/Cmd+Z outside text fields and dialogs
// undoes the active list's last change.
import { useEffect, useState } from 'react';
import { ListUndoSlot, shouldUndoList } from './listUndo';
import { isSaveChord } from './saveFlows';

export function useWindowKeys(saveActiveWithAlert: () => void): ListUndoSlot {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isSaveChord(event)) return;
      event.preventDefault();
      saveActiveWithAlert();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [saveActiveWithAlert]);

  const [listUndo] = useState(() => new ListUndoSlot());
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!shouldUndoList(event, listUndo)) return;
      event.preventDefault();
      listUndo.current?.undo();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [listUndo]);
  return listUndo;
}
