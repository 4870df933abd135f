// The rows selected in a list's grid, which scope the chat to them, and the clear action that
// hands the whole list back to the chat by clearing the grid's selection. The selection is held
// outside React state: it changes on every move in the grid, and only the chat shows it.
import { useCallback, useMemo, useState, useSyncExternalStore } from 'react';

const none: readonly string[] = [];

class SelectedIds {
  private ids: readonly string[] = none;
  private readonly listeners = new Set<() => void>();
  readonly get = (): readonly string[] => this.ids;
  readonly set = (ids: readonly string[]): void => {
    if (ids === this.ids) return;
    this.ids = ids;
    for (const l of this.listeners) l();
  };
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

export interface RowScope {
  /** The selected rows' identifiers now. */
  selectedIds: () => readonly string[];
  subscribe: (listener: () => void) => () => void;
  onSelectedRowIdsChange: (ids: string[]) => void;
  clearSelectionSignal: number | undefined;
  clear: () => void;
}

export function useRowScope(): RowScope {
  const [selected] = useState(() => new SelectedIds());
  // A new value asks the grid to drop its selection; zero asks nothing.
  const [clearSignal, setClearSignal] = useState(0);
  const clear = useCallback(() => {
    selected.set(none);
    setClearSignal((n) => n + 1);
  }, [selected]);
  return useMemo(
    () => ({
      selectedIds: selected.get,
      subscribe: selected.subscribe,
      onSelectedRowIdsChange: selected.set,
      clearSelectionSignal: clearSignal || undefined,
      clear,
    }),
    [selected, clearSignal, clear],
  );
}

/** The selected rows' identifiers, rendering again when they change. */
export function useSelectedIds(scope: RowScope): readonly string[] {
  return useSyncExternalStore(scope.subscribe, scope.selectedIds);
}
