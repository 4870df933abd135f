import { createElement, lazy, useRef, type ComponentProps, type ComponentType } from 'react';

const loaders = new Set<() => Promise<unknown>>();

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type LazyView<T extends ComponentType<any>> = ComponentType<ComponentProps<T>> & {
  /** Starts loading the view's code (once); the view then mounts without waiting. */
  preload: () => Promise<T>;
};

// A view loaded on demand, at its one mount point. Once the page is idle after start-up it loads
// them all (warmViews), so that a view opened later shows at once: no waiting, and no keys typed
// while its code loads.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function lazyView<T extends ComponentType<any>>(load: () => Promise<T>): LazyView<T> {
  let loaded: T | null = null;
  let pending: Promise<T> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    ));
  const Suspending = lazy(() => preload().then((component) => ({ default: component })));
  // A view whose code is in renders it directly: a mount that suspends shows its fallback and is
  // then revealed only after the renderer's throttle of fallbacks (up to 300 ms). Each mount keeps
  // the type it began with, so a view that suspended is not mounted again once the code is in.
  const View = (props: ComponentProps<T>) => {
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    const type = useRef<ComponentType<any>>(loaded ?? Suspending).current;
    return createElement(type, props);
  };
  loaders.add(preload);
  return Object.assign(View, { preload });
}

// Loads every on-demand view's code; a failure shows when the view itself is opened.
export function warmViews(): void {
  for (const load of loaders) load().catch(() => {});
}
