// Folder browsing and the storage permission of the phone build.

export interface FileEntry {
  path?: string;
  name: string;
  isDirectory?: boolean;
}

export const NO_STORAGE = "Vorn couldn't reach this device's storage.";
export const NO_STORAGE_IN_APP = "Vorn couldn't reach this device's storage. Using in-app storage instead.";

const trimSlashes = (path: string) => path.replace(/\\/g, '/').replace(/\/+$/, '');

// The sub-folders of a listing: no hidden ones, in locale order.
export function subfolderNames(entries: readonly FileEntry[]): string[] {
  return entries
    .filter((e) => e.isDirectory === true && !e.name.startsWith('.'))
    .map((e) => e.name)
    .sort((a, b) => a.localeCompare(b));
}

export function joinFolder(parent: string, name: string): string {
  const base = trimSlashes(parent);
  return base === '' ? `/${name}` : `${base}/${name}`;
}

export function isAtRoot(path: string, root: string): boolean {
  return trimSlashes(path) === trimSlashes(root);
}

// One folder up, never above the root.
export function parentWithin(path: string, root: string): string {
  if (isAtRoot(path, root)) return trimSlashes(root);
  const current = trimSlashes(path);
  const up = current.slice(0, current.lastIndexOf('/'));
  return up.length < trimSlashes(root).length ? trimSlashes(root) : up;
}

// A start folder outside the root starts at the root.
export function startFolder(root: string, initial: string | null | undefined): string {
  const r = trimSlashes(root);
  const i = initial ? trimSlashes(initial) : '';
  return i !== '' && (i === r || i.startsWith(`${r}/`)) ? i : r;
}

export function folderLabel(path: string): string {
  const segments = trimSlashes(path).split('/');
  return segments[segments.length - 1] || '/';
}

// The phone library's default folder: the application directory's "Documents".
export function defaultPhoneFolder(appDir: string): string {
  return `${appDir.replace(/\\/g, '/')}/Documents`;
}

export interface PermissionDeps {
  has(): Promise<boolean>;
  request(): Promise<unknown>;
  alert(text: string): void;
  errorText(error: unknown): string;
}

// Waits for the permission to manage all files: after a request it asks again every second and
// whenever the page comes back, and calls back once when the answer is yes.
export class StoragePermissionWatcher {
  granted = false;
  waiting = false;
  private pending: (() => void) | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private listeners = new Set<() => void>();

  constructor(private readonly deps: PermissionDeps) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private changed(): void {
    for (const listener of this.listeners) listener();
  }

  check = async (): Promise<boolean> => {
    const yes = await this.deps.has().then(
      (answer) => answer === true,
      () => false,
    );
    if (yes !== this.granted) {
      this.granted = yes;
      this.changed();
    }
    if (yes && this.waiting) {
      const callback = this.pending;
      this.stopWaiting();
      callback?.();
    }
    return yes;
  };

  request = async (onGranted: () => void): Promise<void> => {
    this.pending = onGranted;
    this.waiting = true;
    this.changed();
    try {
      await this.deps.request();
    } catch (error) {
      this.stopWaiting();
      this.deps.alert(this.deps.errorText(error));
      return;
    }
    if (this.waiting && this.timer === null) this.timer = setInterval(() => void this.check(), 1000);
    await this.check();
  };

  stopWaiting = (): void => {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.pending = null;
    if (this.waiting) {
      this.waiting = false;
      this.changed();
    }
  };
}
