// The review of the active document: fetched whenever the document or its queue changes, shown in
// the dialog on request, and the user's decision sent back. A dirty tab is saved before it is
// reviewed, and an acceptance never replaces edits that are not saved.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  acceptPendingReview,
  adoptWorkbookPending,
  getPendingReview,
  listenRemoteChange,
  rejectPendingReview,
  type PendingReview,
} from './api';
import type { OwnWrites } from './ownWrites';
import { remoteChangeAction, type ReviewTarget } from './targets';

export interface ActiveReviewDeps {
  enabled: boolean;
  target: ReviewTarget | null;
  activeLibraryId: string | null;
  isWorkbookTab: boolean;
  ownWrites: OwnWrites;
  // Asks to save a dirty tab first; true when the tab is clean or was saved.
  ensureSaved: () => Promise<boolean>;
  isDirty: () => boolean;
  // Reads the written document back into the tab; answers its new time when known.
  reload: (target: ReviewTarget) => Promise<string | null>;
}

export const REVIEW_REFRESHED = 'The review was read again after saving; decide on it once more.';

export interface ActiveReview {
  pending: PendingReview | null;
  dialogOpen: boolean;
  open: () => Promise<void>;
  refresh: () => void;
  accept: (hunkIds: number[], rowIndices: number[]) => Promise<void>;
  reject: () => Promise<void>;
  close: () => void;
}

export function useActiveReview(deps: ActiveReviewDeps): ActiveReview {
  const { enabled, target } = deps;
  const [pending, setPending] = useState<PendingReview | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const live = useRef(deps);
  live.current = deps;
  const targetKey = JSON.stringify(target);
  const generation = useRef(0);

  // Reads the review of `t`; a reply for a target that is no longer active is dropped.
  const fetchFor = useCallback(async (t: ReviewTarget, adopt: boolean): Promise<PendingReview | null> => {
    const started = ++generation.current;
    if (adopt && t.adopt) {
      await adoptWorkbookPending(t.adopt.libraryPath, t.adopt.workbookRelativePath, t.docId, t.basePath).catch(() => {});
    }
    const review = await getPendingReview(t.basePath, t.docId);
    if (started === generation.current) setPending(review);
    return review;
  }, []);

  const current = () => live.current.target;

  useEffect(() => {
    const t = current();
    setDialogOpen(false);
    setPending(null);
    generation.current++;
    if (!enabled || !t) return;
    fetchFor(t, true).catch(() => {});
  }, [enabled, targetKey, fetchFor]);

  useEffect(() => {
    if (!enabled || !target) return;
    let off: (() => void) | null = null;
    let gone = false;
    void listenRemoteChange((change) => {
      const d = live.current;
      const t = d.target;
      const action = remoteChangeAction(change, t, d.activeLibraryId, d.isWorkbookTab);
      if (t && action) fetchFor(t, action === 'adopt').catch(() => {});
    }).then((unlisten) => {
      if (gone) unlisten();
      else off = unlisten;
    });
    return () => {
      gone = true;
      off?.();
    };
  }, [enabled, targetKey, fetchFor, target]);

  const refresh = useCallback(() => {
    const t = current();
    if (enabled && t) fetchFor(t, true).catch(() => {});
  }, [enabled, fetchFor]);

  const open = useCallback(async () => {
    const t = current();
    if (!t) return;
    // Accepting reloads the tab from disk: its edits are saved first.
    if (!(await live.current.ensureSaved())) return;
    const review = await fetchFor(t, false).catch(() => null);
    if (review) setDialogOpen(true);
  }, [fetchFor]);

  const accept = useCallback(
    async (hunkIds: number[], rowIndices: number[]) => {
      const d = live.current;
      const t = d.target;
      if (!t || !pending) return;
      if (d.isDirty()) {
        // Edits arrived while the dialog was open: save them, then decide on the review of the saved text.
        if (await d.ensureSaved()) await fetchFor(t, false);
        throw new Error(REVIEW_REFRESHED);
      }
      const run = async () => {
        await acceptPendingReview(t.basePath, t.docId, hunkIds, rowIndices, pending.rowOps?.length ?? 0);
        setPending(null);
        return { result: undefined, updatedAt: await d.reload(t) };
      };
      // A library file written here is the page's own change, not an outside one.
      if (d.isWorkbookTab) await run();
      else await d.ownWrites.write(t.docId, run);
    },
    [pending, fetchFor],
  );

  const reject = useCallback(async () => {
    const t = current();
    if (!t) return;
    await rejectPendingReview(t.basePath, t.docId);
    setPending(null);
  }, []);

  const close = useCallback(() => setDialogOpen(false), []);

  return { pending, dialogOpen: dialogOpen && pending !== null, open, refresh, accept, reject, close };
}
