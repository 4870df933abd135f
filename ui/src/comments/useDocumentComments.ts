// The comments and row history of the active workbook document: read when the document changes,
// read again when the HTTP interface wrote a comment, and changed one operation at a time on the
// file as it stands (see the repository), so that no comment written meanwhile is lost.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { HistoryEntry, RowHistory, WorkbookHistoryRepository } from '../lists/document';
import { emptyHistory, mergeHistory } from '../lists/document/rowPipeline';
import { listenRemoteChange } from '../review/api';
import {
  addComment,
  addReply,
  deleteComment,
  editComment,
  emptyDocumentComments,
  findComment,
  newComment,
  toggleCommentResolved,
  type Comment,
  type DocumentComments,
} from './comments';
import type { CommentsChange, WorkbookCommentsRepository } from './repository';

export interface CommentsTarget {
  repository: WorkbookCommentsRepository;
  historyRepository?: WorkbookHistoryRepository;
  docId: string;
  contentDir: string;
  workbookPath: string;
  // The document's address through the active library ("<workbook path>::<doc id>"), if any.
  address: string | null;
}

export interface CommentsDeps {
  enabled: boolean;
  target: CommentsTarget | null;
  currentUserId: string | null;
  activeLibraryId: string | null;
  activeWorkbookPath: string | null;
  workbookPathForContentDir: (contentDir: string) => string | undefined;
  // The session folder changed: the workbook file gets it at the next save.
  markWorkbookChanged: (workbookPath: string) => void;
  // Marks the workbook changed and saves it.
  persistWorkbook: (workbookPath: string) => Promise<void>;
  markActiveDirty: () => void;
  // A note's anchor of a deleted comment leaves its text behind.
  removeAnchor?: (anchorId: string) => void;
}

export interface DocumentCommentsState {
  comments: DocumentComments | null;
  history: RowHistory | null;
  add: (text: string, targetId?: string) => Promise<void>;
  addAnchored: (id: string, text: string) => Promise<void>;
  reply: (commentId: string, text: string) => Promise<void>;
  toggleResolved: (id: string) => Promise<void>;
  edit: (id: string, text: string) => Promise<void>;
  remove: (id: string) => Promise<void>;
  recordHistory: (entries: HistoryEntry[]) => Promise<void>;
}

const slashes = (path: string) => path.replace(/\\/g, '/').replace(/\/+$/, '');

export function useDocumentComments(deps: CommentsDeps): DocumentCommentsState {
  const { enabled, target } = deps;
  const [comments, setComments] = useState<DocumentComments | null>(null);
  const [history, setShownHistory] = useState<RowHistory | null>(null);
  // Entries recorded in quick succession build on each other, not on the last render.
  const historyNow = useRef<RowHistory | null>(null);
  const setHistory = useCallback((h: RowHistory | null) => {
    historyNow.current = h;
    setShownHistory(h);
  }, []);
  const live = useRef(deps);
  live.current = deps;
  const generation = useRef(0);
  const targetKey = target ? `${target.contentDir}|${target.docId}|${target.address ?? ''}` : '';

  const reread = useCallback(async () => {
    const t = live.current.target;
    const started = ++generation.current;
    if (!t) return;
    const read = await t.repository.getForDocument(t.docId).catch((error) => {
      console.warn('Could not read the comments:', error);
      return null;
    });
    if (started === generation.current && read) setComments(read);
  }, []);

  useEffect(() => {
    const t = live.current.target;
    generation.current++;
    setComments(null);
    setHistory(null);
    if (!enabled || !t) return;
    void reread();
    t.historyRepository
      ?.getForDocument(t.docId)
      .then((h) => {
        if (live.current.target === t) setHistory(h);
      })
      .catch((error) => console.warn('Could not read the row history:', error));
  }, [enabled, targetKey, reread, setHistory]);

  // Comments written by the HTTP interface.
  useEffect(() => {
    if (!enabled) return;
    let off: (() => void) | null = null;
    let gone = false;
    void listenRemoteChange((change) => {
      if (change.change !== 'comment') return;
      const d = live.current;
      const t = d.target;
      if (typeof change.contentDir === 'string') {
        const path = d.workbookPathForContentDir(change.contentDir);
        if (path) {
          d.markWorkbookChanged(path);
          if (d.activeWorkbookPath === path) d.markActiveDirty();
        }
        if (t && slashes(change.contentDir) === slashes(t.contentDir) && change.docId === t.docId) void reread();
      } else if (t && change.libraryId === d.activeLibraryId && t.address !== null && change.docId === t.address) {
        void reread();
      }
    }).then((unlisten) => {
      if (gone) unlisten();
      else off = unlisten;
    });
    return () => {
      gone = true;
      off?.();
    };
  }, [enabled, reread]);

  // Shown at once, then written over the file as it stands; what was written is shown.
  const change = useCallback(async (apply: CommentsChange) => {
    const d = live.current;
    const t = d.target;
    if (!t) return;
    const started = ++generation.current;
    setComments((shown) => {
      const base = shown ?? emptyDocumentComments(t.docId);
      return { ...base, comments: apply(base.comments) };
    });
    const written = await t.repository.update(t.docId, apply);
    if (started === generation.current && live.current.target === t) setComments(written);
    d.markWorkbookChanged(t.workbookPath);
    d.markActiveDirty();
  }, []);

  const author = () => live.current.currentUserId ?? '';

  const add = useCallback(
    (text: string, targetId?: string) => {
      const comment = newComment(author(), text, targetId);
      return change((list) => addComment(list, comment));
    },
    [change],
  );
  const addAnchored = useCallback(
    (id: string, text: string) => {
      const comment: Comment = { ...newComment(author(), text), id, anchorId: id };
      return change((list) => addComment(list, comment));
    },
    [change],
  );
  const reply = useCallback(
    (commentId: string, text: string) => {
      const r = newComment(author(), text);
      return change((list) => addReply(list, commentId, r));
    },
    [change],
  );
  const toggleResolved = useCallback((id: string) => change((list) => toggleCommentResolved(list, id)), [change]);
  const edit = useCallback((id: string, text: string) => change((list) => editComment(list, id, text)), [change]);
  const remove = useCallback(
    async (id: string) => {
      const anchorId = comments ? findComment(comments.comments, id)?.anchorId : undefined;
      if (anchorId) live.current.removeAnchor?.(anchorId);
      await change((list) => deleteComment(list, id));
    },
    [change, comments],
  );

  const recordHistory = useCallback(async (entries: HistoryEntry[]) => {
    const t = live.current.target;
    if (!t?.historyRepository || entries.length === 0) return;
    const merged = mergeHistory(historyNow.current ?? emptyHistory(t.docId), entries);
    setHistory(merged);
    await t.historyRepository.saveForDocument(t.docId, merged);
    await live.current.persistWorkbook(t.workbookPath);
  }, [setHistory]);

  return { comments, history, add, addAnchored, reply, toggleResolved, edit, remove, recordHistory };
}
