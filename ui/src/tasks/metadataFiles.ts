// The library files the task and workflow panels read instead of every list (`tasklists.json`,
// `taskindex.json`, `workflowlists.json`): where they live, and one queue per file through which
// every change reads the file, changes it and writes it whole, so that two overlapping changes
// both land (a plain read-change-write would let the later write drop the earlier change).

export type InvokeFn = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export interface JsonStore {
  read(key: string): unknown;
  write(key: string, value: unknown): void;
}

// Serialises jobs per key; a failed job does not stop the ones queued after it.
export class FileQueues {
  private readonly tails = new Map<string, Promise<unknown>>();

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

  // Reads wait for the changes queued before them, so a read never sees a file half way.
  read(): Promise<T> {
    return this.root.queues.run(this.queueKey(), () => this.readNow());
  }

  // Reads the file, hands it to `change` and writes what comes back; `null` writes nothing.
  // Answers the file as it stands afterwards and whatever `change` reported.
  update<R = void>(change: (current: T) => { next: T | null; result?: R }): Promise<{ value: T; result?: R }> {
    return this.root.queues.run(this.queueKey(), async () => {
      const current = await this.readNow();
      const { next, result } = change(current);
      if (next === null) return { value: current, result };
      await this.writeNow(next);
      return { value: next, result };
    });
  }
}

export function objectOf(value: unknown): Record<string, unknown> {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export function arrayOf<T>(value: unknown, keep: (entry: unknown) => entry is T): T[] {
  return Array.isArray(value) ? value.filter(keep) : [];
}
