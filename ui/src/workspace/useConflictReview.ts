// After a save filed another writer's changes for review, the review of the first such document
// opens (its tab first); what a save or check took from the other writer's file is said in a
// notice until dismissed.
import { useCallback, useEffect, useState } from 'react';
import { showAlert } from '../foundation';
import type { WorkbookConflictError, WorkbookServices } from '../workbooks';
import { discardAlsoDropsText, type UnsavedRequest } from './saveFlows';
import { workbookPathOfTab, workbookTabId } from '../tabs';

export interface ConflictReviewDeps {
  workbooks: WorkbookServices;
  activeTabId: string | null;
  showDocument: (id: string, options: { preview?: boolean }) => unknown;
  review: { pending: unknown; open: () => Promise<void> };
}

export function useConflictReview({ workbooks, activeTabId, showDocument, review }: ConflictReviewDeps) {
  const [waiting, setWaiting] = useState<string | null>(null);
  const [notice, setNotice] = useState<{ text: string; reviewTabId: string | null } | null>(null);

  const openReviewOf = useCallback(
    (tabId: string) => {
      setWaiting(tabId);
      void showDocument(tabId, { preview: false });
    },
    [showDocument],
  );
  const onConflict = useCallback(
    (error: WorkbookConflictError) => {
      const tabId = error.tabIds[0];
      if (tabId) openReviewOf(tabId);
      else showAlert(error.message);
    },
    [openReviewOf],
  );

  // The review opens once its document is the active tab and its pending changes are read.
  const { pending, open } = review;
  useEffect(() => {
    if (waiting === null || activeTabId !== waiting || !pending) return;
    setWaiting(null);
    void open();
  }, [waiting, activeTabId, pending, open]);

  const { sessions, state } = workbooks;
  useEffect(
    () =>
      sessions.listenNotices((notice) => {
        if (notice.takenDocIds.length > 0) state.refreshDocuments(notice.address);
        const filed = notice.filedDocIds?.[0];
        if (notice.message) setNotice({ text: notice.message, reviewTabId: filed ? workbookTabId(notice.address, filed) : null });
      }),
    [sessions, state],
  );

  const discardNoteFor = useCallback(
    (request: UnsavedRequest | null) => {
      if (!request) return null;
      const paths = new Set<string>();
      if (request.kind === 'workbook') paths.add(request.workbookPath);
      for (const id of request.tabIds) {
        const path = workbookPathOfTab(id);
        if (path) paths.add(path);
      }
      return discardAlsoDropsText([...paths].flatMap((p) => sessions.heldChanges(p)));
    },
    [sessions],
  );

  const dismissNotice = useCallback(() => setNotice(null), []);
  const reviewNotice = useCallback(() => {
    if (notice?.reviewTabId) openReviewOf(notice.reviewTabId);
    setNotice(null);
  }, [notice, openReviewOf]);
  return { onConflict, discardNoteFor, notice, dismissNotice, reviewNotice };
}
