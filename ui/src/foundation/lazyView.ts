import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

const loaders = new Set<() => Promise<unknown>>();

// A view loaded on demand, at its one mount point. Once the page is idle after start-up it loads
// them all (warmViews), so that a view opened later shows at once: no waiting, and no keys typed
// while its code loads.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function lazyView<T extends ComponentType<any>>(load: () => Promise<T>): LazyExoticComponent<T> {
  loaders.add(load);
  return lazy(() => load().then((component) => ({ default: component })));
}

// Loads every on-demand view's code; a failure shows when the view itself is opened.
export function warmViews(): void {
  for (const load of loaders) load().catch(() => {});
}
