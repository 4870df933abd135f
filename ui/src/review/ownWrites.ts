// The page's own writes of library documents, as the outside-change watch must see them. A check
// compares the file's time with the last one known; the page's save changes that time before the
// relist tells the page the new one. So a write first waits for checks of its document in flight,
// holds new checks back while it runs, and hands the watch the time it ended with: the user's own
// save is never filed as an outside change.
export type WrittenListener = (docId: string, updatedAt: string | null) => void;

export class OwnWrites {
  private readonly writing = new Map<string, number>();
  private readonly checking = new Map<string, Set<Promise<unknown>>>();
  private readonly listeners = new Set<WrittenListener>();

  isWriting(docId: string): boolean {
    return (this.writing.get(docId) ?? 0) > 0;
  }

  onWritten(listener: WrittenListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Runs a check of `docId`, unless a write of it runs; answers null when held back. */
  async check<T>(docId: string, run: () => Promise<T>): Promise<T | null> {
    if (this.isWriting(docId)) return null;
    const running = run();
    const set = this.checking.get(docId) ?? new Set();
    this.checking.set(docId, set);
    set.add(running);
    try {
      return await running;
    } finally {
      set.delete(running);
      if (set.size === 0) this.checking.delete(docId);
    }
  }

  /** Runs a write of `docId`; `run` answers the document's time after the write, when it knows it. */
  async write<T>(docId: string, run: () => Promise<{ result: T; updatedAt: string | null }>): Promise<T> {
    this.writing.set(docId, (this.writing.get(docId) ?? 0) + 1);
    let updatedAt: string | null = null;
    try {
      await Promise.allSettled([...(this.checking.get(docId) ?? [])]);
      const done = await run();
      updatedAt = done.updatedAt;
      return done.result;
    } finally {
      const left = (this.writing.get(docId) ?? 1) - 1;
      if (left > 0) this.writing.set(docId, left);
      else this.writing.delete(docId);
      for (const listener of this.listeners) listener(docId, updatedAt);
    }
  }
}
