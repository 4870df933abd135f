// Every open inline editor registers its commit here so that a save writes its text first.

type Commit = () => void;
const pending = new Set<Commit>();

export function registerPendingEdit(commit: Commit): () => void {
  pending.add(commit);
  return () => {
    pending.delete(commit);
  };
}

/** Calls every registered commit; a snapshot so editors that unmount meanwhile do not disturb it. */
export function flushOpenCellEditors(): void {
  for (const commit of [...pending]) {
    try {
      commit();
    } catch {
      // one failing editor must not keep the others from writing
    }
  }
}

// Changes that write a list's schema and then convert its rows (a column's type, a new column):
// a save started between the two would check the old rows against the new schema, so saves wait
// for them.
const changes = new Set<Promise<unknown>>();

/** Runs `work` as a change that saves wait for; answers what it answers. */
export function trackPendingChange<T>(work: Promise<T>): Promise<T> {
  changes.add(work);
  const done = () => void changes.delete(work);
  work.then(done, done);
  return work;
}

/** Resolves once the changes running now, and any they started, have ended (failed ones too). */
export async function pendingChangesSettled(): Promise<void> {
  while (changes.size > 0) await Promise.allSettled([...changes]);
}
