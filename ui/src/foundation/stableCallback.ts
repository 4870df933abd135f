// A function whose identity never changes and that always calls the latest one handed in: memoized
// panes keep their props equal while the root re-renders on every keystroke in a note.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';

export function useStableCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  useLayoutEffect(() => {
    latest.current = fn;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}

// An object of functions whose identities never change, each calling the latest one handed in
// under its key. The keys must stay the same from one render to the next.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function useStableActions<T extends { [K in keyof T]: (...args: any[]) => any }>(actions: T): T {
  const latest = useRef(actions);
  useLayoutEffect(() => {
    latest.current = actions;
  });
  const [stable] = useState(() => {
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(actions) as (keyof T & string)[]) {
      out[key] = (...args: unknown[]) => latest.current[key](...args);
    }
    return out as T;
  });
  return stable;
}
