// Parts of the grid that render again only when one of their inputs changed.
import { memo, useRef, type ReactElement } from 'react';

/**
 * Scrolling renders the grid on every frame; rows, header, footer and view bar depend only on
 * `deps` (everything their output and their handlers read), so only rows that scroll into view
 * render then.
 */
export const Part = memo(
  function Part(props: { render: () => ReactElement; deps: readonly unknown[] }) {
    return props.render();
  },
  (a, b) => a.deps.length === b.deps.length && a.deps.every((d, i) => Object.is(d, b.deps[i])),
);

/** The previous props object while every prop is the same one (a ref-forwarding component gets a new props object on every render). */
export function useSameProps<T extends object>(props: T): T {
  const kept = useRef(props);
  const before = kept.current as Record<string, unknown>;
  const now = props as Record<string, unknown>;
  const keys = Object.keys(now);
  if (keys.length !== Object.keys(before).length || keys.some((k) => !Object.is(before[k], now[k]))) kept.current = props;
  return kept.current;
}
