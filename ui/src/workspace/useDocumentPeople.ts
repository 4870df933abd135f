// The people side of the active document: its waiting changes (review, and the watch for outside
// changes), its comments and row history, the library's participants and the current user.
import { useCallback, useMemo, useState, type RefObject } from 'react';
import { confirmAction, errorText, invokeCommand, randomId, showAlert, useStableActions, type Library } from '../foundation';
import type { DocumentPayload, LibraryItem } from '../libraries';
import type { HistoryEntry } from '../lists/document';
import type { OwnWrites } from '../review/ownWrites';
import { checkDocumentForExternalChanges } from '../review/api';
import { externalChangeTargetFor, reviewTargetFor, type ReviewTarget } from '../review/targets';
import { useActiveReview } from '../review/useActiveReview';
import { useExternalChangePolling } from '../review/polling';
import {
  WorkbookCommentsRepository,
  anchorSpan,
  removeCommentAnchor,
  useDocumentComments,
  type Comment,
  type CommentsTarget,
  type PendingSelectionComment,
} from '../comments';
import { participantsRepositoryFor, useCurrentUser, useParticipants, type Participant } from '../participants';
import type { WorkbookServices } from '../workbooks';
import { markSaved, parseWorkbookTabId, updateActiveDraft, type TabsData } from '../tabs';
import type { SetItems } from './useLibraryServices';

export const ENSURE_SAVED_TEXT = 'This document has unsaved changes. Save now to continue?';

export interface DocumentPeopleDeps {
  desktop: boolean;
  library: Library | null;
  // The local library's folder (none for a remote library or outside the desktop shell).
  libraryRoot: string | null;
  activeTabId: string | null;
  activeItem: LibraryItem | undefined;
  latest: RefObject<TabsData>;
  update: (change: (state: TabsData) => TabsData) => TabsData;
  setItems: SetItems;
  workbooks: WorkbookServices;
  ownWrites: OwnWrites;
  saveActiveDocument: () => Promise<boolean>;
  // Remote notes whose save was refused: where the colleague's changes wait for review.
  remoteReviewFolder?: (tabId: string) => string | undefined;
}

function replaceDraft(state: TabsData, tabId: string, document: DocumentPayload, before: DocumentPayload | undefined, dirty: boolean): TabsData {
  const saved = markSaved(state, tabId, document, before);
  // Edits made meanwhile stay: the reloaded document is dropped rather than put over them.
  if (saved === state) return state;
  return dirty ? { ...saved, tabDirty: { ...saved.tabDirty, [tabId]: true } } : saved;
}

export function useDocumentPeople(d: DocumentPeopleDeps) {
  const { workbooks, latest, update, activeTabId } = d;
  const sessions = workbooks.sessions;

  // ---- participants and "Me" ----
  const participantsRepository = useMemo(() => participantsRepositoryFor(null, d.library), [d.library]);
  const people = useParticipants(participantsRepository);
  const me = useCurrentUser();

  // ---- review ----
  const sessionFolder = useCallback((path: string) => sessions.findSession(path)?.contentDir, [sessions]);
  const inputs = {
    tabId: activeTabId,
    libraryPath: d.libraryRoot,
    libraryId: d.library?.id ?? null,
    sessionFolder,
    updatedAtOf: (id: string) => (d.activeItem?.id === id ? d.activeItem.updatedAt : undefined),
    remoteReviewFolder: d.remoteReviewFolder,
  };
  const reviewTarget = d.desktop ? reviewTargetFor(inputs) : null;
  const externalTarget = d.desktop ? externalChangeTargetFor(inputs) : null;
  const workbookTab = activeTabId ? parseWorkbookTabId(activeTabId) : null;

  // A remote note's review is against the text its refused save kept: the tab's unsaved draft,
  // which saving again would only have refused.
  const remoteReview = reviewTarget?.remote === true;
  const isDirty = () => {
    const id = latest.current.activeTabId;
    return !remoteReview && id !== null && latest.current.tabDirty[id] === true;
  };
  const ensureSaved = async () => {
    if (!isDirty()) return true;
    const yes = await confirmAction(ENSURE_SAVED_TEXT, { title: 'Review changes', okLabel: 'Save', cancelLabel: 'Cancel' });
    return yes ? d.saveActiveDocument() : false;
  };
  // The written document becomes the tab's draft; a workbook's tab stays changed until its file is saved.
  const reload = async (target: ReviewTarget): Promise<string | null> => {
    const tabId = latest.current.activeTabId;
    if (!tabId) return null;
    const before = latest.current.tabDrafts[tabId];
    if (workbookTab) {
      const docs = await invokeCommand<LibraryItem[]>('vorn_list_workbook_documents', { contentDir: target.basePath });
      const found = docs.find((i) => i.id === target.docId);
      if (found?.document) update((s) => replaceDraft(s, tabId, found.document!, before, true));
      // The accepted change is in the session only until the workbook is saved.
      sessions.markSessionDirty(workbookTab.workbookPath, 'review');
      return null;
    }
    // Only the accepted document is read again, not the whole library.
    const [found] = await invokeCommand<LibraryItem[]>('vorn_read_items', { libraryPath: target.basePath, ids: [target.docId] });
    if (target.remote) {
      // The accepted text goes into the editor, still to be saved to SharePoint.
      const markdown = found?.document?.markdown;
      if (before && typeof markdown === 'string') update((s) => replaceDraft(s, tabId, { ...before, markdown }, before, true));
      return null;
    }
    if (found) d.setItems((prev) => prev.map((i) => (i.id === found.id ? found : i)));
    if (found?.document) update((s) => replaceDraft(s, tabId, found.document!, before, false));
    return found?.updatedAt ?? null;
  };
  const review = useActiveReview({
    enabled: d.desktop,
    target: reviewTarget,
    activeLibraryId: d.library?.id ?? null,
    isWorkbookTab: workbookTab !== null,
    ownWrites: d.ownWrites,
    ensureSaved,
    isDirty,
    reload,
  });
  useExternalChangePolling(d.desktop, externalTarget, {
    check: checkDocumentForExternalChanges,
    checkWorkbook: (path) => sessions.checkSessionForExternalChanges(path),
    refreshReview: review.refresh,
    ownWrites: d.ownWrites,
  });

  // ---- comments and row history of a workbook document ----
  const session = workbookTab ? sessions.findSession(workbookTab.workbookPath) : undefined;
  const contentDir = session?.contentDir ?? null;
  const [commentRepositories] = useState(() => new Map<string, WorkbookCommentsRepository>());
  const commentsTarget: CommentsTarget | null = useMemo(() => {
    if (!workbookTab || !contentDir) return null;
    let repository = commentRepositories.get(contentDir);
    if (!repository) {
      repository = new WorkbookCommentsRepository(invokeCommand, contentDir);
      commentRepositories.set(contentDir, repository);
    }
    const root = d.libraryRoot;
    const path = workbookTab.workbookPath;
    const address = root && path.startsWith(`${root}/`) ? `${path.slice(root.length + 1)}::${workbookTab.docId}` : null;
    return {
      repository,
      historyRepository: workbooks.state.getRepositoriesForWorkbook(path)?.historyRepository,
      docId: workbookTab.docId,
      contentDir,
      workbookPath: path,
      address,
    };
  }, [workbookTab?.workbookPath, workbookTab?.docId, contentDir, d.libraryRoot, commentRepositories, workbooks.state]);

  const markActiveDirty = () => {
    const id = latest.current.activeTabId;
    if (id) update((s) => (s.tabDirty[id] ? s : { ...s, tabDirty: { ...s.tabDirty, [id]: true } }));
  };
  const comments = useDocumentComments({
    enabled: d.desktop,
    target: commentsTarget,
    currentUserId: me.currentUser?.id ?? null,
    activeLibraryId: d.library?.id ?? null,
    activeWorkbookPath: workbookTab?.workbookPath ?? null,
    workbookPathForContentDir: (dir) => sessions.workbookPathForContentDir(dir),
    markWorkbookChanged: (path) => sessions.markSessionDirty(path, 'comments'),
    persistWorkbook: (path) => workbooks.state.persistWorkbookChange(path),
    markActiveDirty,
    removeAnchor: (anchorId) => {
      const id = latest.current.activeTabId;
      const draft = id ? latest.current.tabDrafts[id] : undefined;
      if (!id || !draft || typeof draft.markdown !== 'string') return;
      const markdown = removeCommentAnchor(draft.markdown, anchorId);
      if (markdown !== draft.markdown) {
        update((s) => ({ ...s, tabDrafts: { ...s.tabDrafts, [id]: { ...draft, markdown } }, tabDirty: { ...s.tabDirty, [id]: true } }));
      }
    },
  });
  const recordHistory = (entries: HistoryEntry[]) =>
    void comments.recordHistory(entries).catch((error) => console.warn('Could not write the row history:', error));

  // ---- a comment on the selected stretch of a note ----
  const [selectionComment, setSelectionComment] = useState<PendingSelectionComment | null>(null);
  const addSelectionComment = async (content: string) => {
    const pending = selectionComment;
    const id = latest.current.activeTabId;
    const draft = id ? latest.current.tabDrafts[id] : undefined;
    setSelectionComment(null);
    if (!pending || !id || !draft || typeof draft.markdown !== 'string') return;
    const anchor = randomId(8);
    const text = draft.markdown;
    const markdown = text.slice(0, pending.from) + anchorSpan(anchor, text.slice(pending.from, pending.to)) + text.slice(pending.to);
    update((s) => updateActiveDraft(s, { ...draft, markdown }));
    await comments.addAnchored(anchor, content);
  };

  const actions = useStableActions({
    openReview: () => void review.open(),
    addComment: (text: string, targetId?: string) => void comments.add(text, targetId).catch(commentFailed),
    replyComment: (commentId: string, text: string) => void comments.reply(commentId, text).catch(commentFailed),
    toggleCommentResolved: (id: string) => void comments.toggleResolved(id).catch(commentFailed),
    editComment: (id: string, text: string) => void comments.edit(id, text).catch(commentFailed),
    deleteComment: (id: string) => void comments.remove(id).catch(commentFailed),
    commentOnSelection: (from: number, to: number, selectedText: string) => {
      if (commentsTarget && from !== to) setSelectionComment({ from, to, selectedText });
    },
    recordHistory,
  });
  const commentList = comments.comments?.comments;
  const historyEntries = comments.history?.entries;
  const extras: DocumentExtras = useMemo(
    () => ({
      participants: people.participants,
      currentUserId: me.currentUser?.id ?? null,
      hasPendingReview: review.pending !== null,
      commentsAvailable: commentsTarget !== null,
      comments: commentList ?? NONE,
      history: historyEntries ?? NONE,
      actions,
    }),
    [people.participants, me.currentUser, review.pending, commentsTarget, commentList, historyEntries, actions],
  );

  return {
    extras,
    refreshParticipants: people.refresh,
    currentUser: me.currentUser,
    setCurrentUser: me.setCurrentUser,
    review,
    // Where the active document's proposals are filed (none outside the shell or for templates).
    reviewTarget,
    selectionComment,
    addSelectionComment: (content: string) => void addSelectionComment(content).catch(commentFailed),
    cancelSelectionComment: () => setSelectionComment(null),
  };
}

const NONE: never[] = [];

function commentFailed(error: unknown): void {
  showAlert(`Failed to save the comment: ${errorText(error)}`);
}

/** What the document surfaces get of the people side. */
export interface DocumentExtras {
  participants: Participant[];
  currentUserId: string | null;
  hasPendingReview: boolean;
  commentsAvailable: boolean;
  comments: readonly Comment[];
  history: readonly HistoryEntry[];
  actions: {
    openReview(): void;
    addComment(text: string, targetId?: string): void;
    replyComment(commentId: string, text: string): void;
    toggleCommentResolved(id: string): void;
    editComment(id: string, text: string): void;
    deleteComment(id: string): void;
    commentOnSelection(from: number, to: number, selectedText: string): void;
    recordHistory(entries: HistoryEntry[]): void;
  };
}

export type DocumentPeople = ReturnType<typeof useDocumentPeople>;
