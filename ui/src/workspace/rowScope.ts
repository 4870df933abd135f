// The rows selected in a list's grid, which scope the chat to them, and the clear action that
// hands the whole list back to the chat by clearing the grid's selection.
import { useCallback, useMemo, useState } from 'react';

export function useRowScope() {
  const [selectedIds, setSelectedIds] = useState<readonly string[]>([]);
  // A new value asks the grid to drop its selection; zero asks nothing.
  const [clearSignal, setClearSignal] = useState(0);
  const clear = useCallback(() => {
    setSelectedIds([]);
    setClearSignal((n) => n + 1);
  }, []);
  return useMemo(
    () => ({
      selectedIds,
      onSelectedRowIdsChange: setSelectedIds as (ids: string[]) => void,
      clearSelectionSignal: clearSignal || undefined,
      clear,
    }),
    [selectedIds, clearSignal, clear],
  );
}
