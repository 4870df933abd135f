// The library files the task and workflow panels read instead of every list (`tasklists.json`,
// `taskindex.json`, `workflowlists.json`): where they live, and one queue per file through which
// every change reads the file, changes it and writes it whole, so that two overlapping changes
// both land (a plain read-change-write would let the later write drop the earlier change).
// A file too big to read on every change (the task index) is read once and then kept in memory:
// changes apply there at once and the file is written behind them, one write for all the changes
// made while the previous write ran.

export type InvokeFn = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export interface JsonStore {
  read(key: string): unknown;
  write(key: string, value: unknown): void;
}

interface Pending {
  promise: Promise<void>;
  resolve(): void;
  reject(error: unknown): void;
}

function pending(): Pending {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  // A caller that does not wait for the write must not turn its failure into an unhandled one.
  promise.catch(() => undefined);
  return { promise, resolve, reject };
}

// A file kept in memory: its content as the page last changed it, and the write queued to carry
// the changes made since the running write took its value.
interface HeldFile {
  value: unknown;
  queued: Pending | null;
}

// After the next frame was painted, so that a change shows before its file's text is made on the
// same thread; at most a tenth of a second where no frame comes (a hidden window, or no page).
export function afterPaint(): Promise<void> {
  return new Promise((resume) => {
    const timer = setTimeout(resume, typeof requestAnimationFrame === 'function' ? 100 : 0);
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resume();
      }, 0),
    );
  });
}

// Serialises jobs per key; a failed job does not stop the ones queued after it. Also holds the
// files kept in memory, under the same keys, for as long as the page keeps the queues.
export class FileQueues {
  private readonly tails = new Map<string, Promise<unknown>>();
  readonly held = new Map<string, HeldFile>();

  run<T>(key: string, job: () => Promise<T>): Promise<T> {
    const before = this.tails.get(key) ?? Promise.resolve();
    const result = before.then(job, job);
    const tail = result.catch(() => undefined);
    this.tails.set(key, tail);
    void tail.then(() => {
      if (this.tails.get(key) === tail) this.tails.delete(key);
    });
    return result;
  }
}

// Where a library keeps its metadata files: its folder, the cache folder of a remote library in
// the application directory, or (outside the desktop shell, or with neither) local storage.
export interface MetadataRoot {
  invoke: InvokeFn;
  isDesktop: boolean;
  libraryPath: string | null;
  remoteLibraryId: string | null;
  requireAppDir(): Promise<string>;
  store: JsonStore;
  queues: FileQueues;
}

export interface MetadataFileSpec<T> {
  file: string;
  readCommand: string;
  writeCommand: string;
  // The argument name of the written value.
  valueArg: string;
  storageKey: string;
  // The content of a missing or unreadable file, and the shape every read is brought into.
  normalize(value: unknown): T;
  // Read once and kept in memory; changes are written behind (see `update`).
  inMemory?: boolean;
}

// What a change did: the content afterwards, what `change` reported, and the write that carries it
// (already done, except for a file kept in memory).
export interface FileChange<T, R> {
  value: T;
  result?: R;
  written: Promise<void>;
}

export class MetadataFile<T> {
  constructor(
    private readonly root: MetadataRoot,
    private readonly spec: MetadataFileSpec<T>,
  ) {}

  private get onDisk(): boolean {
    const { isDesktop, libraryPath, remoteLibraryId } = this.root;
    return isDesktop && (Boolean(libraryPath) || Boolean(remoteLibraryId));
  }

  private async libraryPath(): Promise<string> {
    const { libraryPath, remoteLibraryId, requireAppDir } = this.root;
    if (remoteLibraryId) {
      const appDir = (await requireAppDir()).replace(/\\/g, '/');
      return `${appDir}/RemoteLibraryCache/${remoteLibraryId}`;
    }
    return libraryPath as string;
  }

  private queueKey(): string {
    const { libraryPath, remoteLibraryId } = this.root;
    const where = !this.onDisk ? `storage:${this.spec.storageKey}` : remoteLibraryId ? `remote:${remoteLibraryId}` : `disk:${libraryPath}`;
    return `${where}|${this.spec.file}`;
  }

  private async readNow(): Promise<T> {
    if (!this.onDisk) return this.spec.normalize(this.root.store.read(this.spec.storageKey));
    const value = await this.root.invoke(this.spec.readCommand, { libraryPath: await this.libraryPath() });
    return this.spec.normalize(value);
  }

  private async writeNow(value: T): Promise<void> {
    if (!this.onDisk) {
      this.root.store.write(this.spec.storageKey, value);
      return;
    }
    await this.root.invoke(this.spec.writeCommand, { libraryPath: await this.libraryPath(), [this.spec.valueArg]: value });
  }

  // The file kept in memory, read through the queue the first time.
  private async heldFile(): Promise<HeldFile> {
    const key = this.queueKey();
    const { queues } = this.root;
    return (
      queues.held.get(key) ??
      queues.run(key, async () => {
        // Another caller's read may have finished while this one waited in the queue.
        const known = queues.held.get(key);
        if (known) return known;
        const held = { value: await this.readNow(), queued: null };
        queues.held.set(key, held);
        return held;
      })
    );
  }

  // Writes the held content behind the running write. Changes made before the queued write
  // starts all ride on it (it takes the content as it is then); a failed write leaves the changes
  // in memory for the next one to carry.
  private writeBehind(held: HeldFile): Promise<void> {
    if (!held.queued) {
      const batch = pending();
      held.queued = batch;
      void this.root.queues
        .run(this.queueKey(), async () => {
          // The caller shows the change first: the write's text is made on this thread too.
          await afterPaint();
          held.queued = null;
          await this.writeNow(held.value as T);
        })
        .then(batch.resolve, batch.reject);
    }
    return held.queued.promise;
  }

  // Reads wait for the changes queued before them, so a read never sees a file half way.
  async read(): Promise<T> {
    if (this.spec.inMemory) return (await this.heldFile()).value as T;
    return this.root.queues.run(this.queueKey(), () => this.readNow());
  }

  // Reads the file, hands it to `change` and writes what comes back; `null` writes nothing.
  // Answers the file as it stands afterwards and whatever `change` reported. A file kept in memory
  // answers as soon as its content changed, `written` telling when the write came through.
  async update<R = void>(change: (current: T) => { next: T | null; result?: R }): Promise<FileChange<T, R>> {
    if (this.spec.inMemory) {
      const held = await this.heldFile();
      const { next, result } = change(held.value as T);
      if (next === null) return { value: held.value as T, result, written: Promise.resolve() };
      held.value = next;
      return { value: next, result, written: this.writeBehind(held) };
    }
    return this.root.queues.run(this.queueKey(), async () => {
      const current = await this.readNow();
      const { next, result } = change(current);
      if (next !== null) await this.writeNow(next);
      return { value: next ?? current, result, written: Promise.resolve() };
    });
  }
}

export function objectOf(value: unknown): Record<string, unknown> {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export function arrayOf<T>(value: unknown, keep: (entry: unknown) => entry is T): T[] {
  return Array.isArray(value) ? value.filter(keep) : [];
}
