// Workbook paths handed over by the desktop program: the one pending at start-up and each one
// announced later by "vorn://open-workbook-path". Every path is opened; none is dropped.
export interface OpenPathDeps {
  takePendingPath(): Promise<unknown>;
  listen(handler: (payload: unknown) => void): Promise<() => void>;
  openWorkbookFile(path: string): Promise<void>;
  // Called after every opening attempt, also a failed one.
  showFiles(): void;
  warn(message: string, detail: unknown): void;
}

export function handedPath(payload: unknown): string | null {
  return typeof payload === 'string' && payload.trim() !== '' ? payload : null;
}

export async function openHandedPath(deps: OpenPathDeps, payload: unknown): Promise<void> {
  const path = handedPath(payload);
  if (path === null) {
    if (payload !== null && payload !== undefined) deps.warn('Ignoring a workbook path that is not a text:', payload);
    return;
  }
  try {
    await deps.openWorkbookFile(path);
  } catch (error) {
    // The opening reports its own failures; this only keeps the mode switch below.
    deps.warn('Opening the handed-over workbook failed:', error);
  } finally {
    deps.showFiles();
  }
}

// Starts both at once and answers the function that stops listening.
export function watchHandedPaths(deps: OpenPathDeps): () => void {
  let stopped = false;
  let unlisten: (() => void) | null = null;
  deps
    .takePendingPath()
    // Taken once by the back end: even a watch stopped meanwhile opens it rather than lose it.
    .then((path) => openHandedPath(deps, path))
    .catch((error) => deps.warn('Could not read the pending workbook path:', error));
  deps
    .listen((payload) => void openHandedPath(deps, payload))
    .then((off) => {
      if (stopped) off();
      else unlisten = off;
    })
    .catch((error) => deps.warn('Could not listen for workbook paths:', error));
  return () => {
    stopped = true;
    unlisten?.();
  };
}
