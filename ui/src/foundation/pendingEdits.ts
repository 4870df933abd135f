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
