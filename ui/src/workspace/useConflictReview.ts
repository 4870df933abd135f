// After a save filed another writer's changes for review, the review of the first such document
// opens (its tab first); what a save or check took from the other writer's file is said in a
// notice until dismissed. The open tabs of documents it took are given the stored version.
import { useCallback, useEffect, useState } from 'react';
import { errorText, showAlert } from '../foundation';
import type { DocumentPayload } from '../libraries';
import type { WorkbookConflictError, WorkbookServices } from '../workbooks';
import { discardAlsoDropsText, type UnsavedRequest } from './saveFlows';
import { isRemoteAddress, workbookPathOfTab, workbookTabId, type TabsData } from '../tabs';
import { takeStoredDocuments } from './takenDocuments';

export interface ConflictReviewDeps {
  workbooks: WorkbookServices;
  activeTabId: string | null;
  showDocument: (id: string, options: { preview?: boolean }) => unknown;
  review: { pending: unknown; open: () => Promise<void> };
  update: (change: (state: TabsData) => TabsData) => unknown;
  // Lists the library's open folders again (a copy kept beside a workbook is a new file there).
  refreshFiles: () => void;
}

export function useConflictReview({ workbooks, activeTabId, showDocument, review, update, refreshFiles }: ConflictReviewDeps) {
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
  const reloadTaken = useCallback(
    async (address: string, docIds: readonly string[]) => {
      // What each tab last had stored, read before the listing replaces it.
      const known = new Map(docIds.map((id) => [workbookTabId(address, id), state.resolveWorkbookItem(workbookTabId(address, id))?.document]));
      const notes = state.getRepositoriesForWorkbook(address)?.notesRepository;
      if (!notes) return;
      const stored = new Map<string, DocumentPayload>();
      for (const item of await notes.list()) {
        if (docIds.includes(item.id) && item.document) stored.set(workbookTabId(address, item.id), item.document);
      }
      update((s) => takeStoredDocuments(s, stored, (id) => known.get(id)));
    },
    [state, update],
  );
  useEffect(
    () =>
      sessions.listenNotices((notice) => {
        if (notice.takenDocIds.length > 0) {
          state.refreshDocuments(notice.address);
          reloadTaken(notice.address, notice.takenDocIds).catch((error) =>
            showAlert(`The documents another copy changed could not be read again: ${errorText(error)}`),
          );
        }
        const filed = notice.filedDocIds?.[0];
        if (notice.message) {
          setNotice({ text: notice.message, reviewTabId: filed ? workbookTabId(notice.address, filed) : null });
          // What the message tells of may be a file written beside the workbook.
          if (!isRemoteAddress(notice.address)) refreshFiles();
        }
      }),
    [sessions, state, reloadTaken, refreshFiles],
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
  return { onConflict, openReviewOf, discardNoteFor, notice, dismissNotice, reviewNotice };
}
