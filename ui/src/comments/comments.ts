// Comment threads of a workbook document (its comments.json) and the operations on them. Every
// operation answers a new list and leaves its input as it was; keys it does not know are carried.
import { randomUuid } from '../foundation';
import { normalizeField, optionsOf, parseDateTime, type FieldSchema, type ListSchema, type Participant } from '../lists/model';
import type { HistoryEntry } from '../lists/document';

export interface Comment {
  id: string;
  author: string;
  content: string;
  createdAt: string;
  targetId?: string;
  replies?: Comment[];
  resolved?: boolean;
  anchorId?: string;
  [extra: string]: unknown;
}

export interface DocumentComments {
  version: 1;
  documentId: string;
  comments: Comment[];
  [extra: string]: unknown;
}

export function emptyDocumentComments(documentId: string): DocumentComments {
  return { version: 1, documentId, comments: [] };
}

export function newComment(author: string, content: string, targetId?: string): Comment {
  const comment: Comment = { id: randomUuid(), author, content, createdAt: new Date().toISOString(), replies: [] };
  if (targetId !== undefined) comment.targetId = targetId;
  return comment;
}

export function addComment(comments: readonly Comment[], comment: Comment): Comment[] {
  return [...comments, comment];
}

// Only top-level comments take replies; a reply is never replied to.
export function addReply(comments: readonly Comment[], commentId: string, reply: Comment): Comment[] {
  return comments.map((c) => (c.id === commentId ? { ...c, replies: [...(c.replies ?? []), reply] } : c));
}

export function toggleCommentResolved(comments: readonly Comment[], id: string): Comment[] {
  const flip = (c: Comment): Comment => (c.id === id ? { ...c, resolved: !c.resolved } : c);
  return comments.map((c) => {
    const own = flip(c);
    if (!c.replies?.some((r) => r.id === id)) return own;
    return { ...own, replies: c.replies.map(flip) };
  });
}

/** The comment or reply with that id gets the new text; a blank text changes nothing. */
export function editComment(comments: readonly Comment[], id: string, content: string): Comment[] {
  const text = content.trim();
  if (!text) return [...comments];
  const edit = (c: Comment): Comment => (c.id === id ? { ...c, content: text } : c);
  return comments.map((c) => {
    const own = edit(c);
    return c.replies?.some((r) => r.id === id) ? { ...own, replies: c.replies.map(edit) } : own;
  });
}

// A top-level comment goes with its replies; a reply with that id goes from every thread.
export function deleteComment(comments: readonly Comment[], id: string): Comment[] {
  return comments
    .filter((c) => c.id !== id)
    .map((c) => (c.replies?.some((r) => r.id === id) ? { ...c, replies: c.replies.filter((r) => r.id !== id) } : c));
}

/** Finds a comment or reply by id. */
export function findComment(comments: readonly Comment[], id: string): Comment | undefined {
  for (const c of comments) {
    if (c.id === id) return c;
    const reply = c.replies?.find((r) => r.id === id);
    if (reply) return reply;
  }
  return undefined;
}

// ---- anchors in a note ----

export function anchorSpan(id: string, text: string): string {
  return `<span data-vorn-comment="${id}">${text}</span>`;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Every anchor span of `id` replaced by its inner text, across lines. */
export function removeCommentAnchor(markdown: string, id: string): string {
  const quoted = escapeRegExp(id);
  const span = new RegExp(`<span\\s+data-vorn-comment=(?:"${quoted}"|'${quoted}')>([\\s\\S]*?)</span>`, 'g');
  return markdown.replace(span, '$1');
}

// ---- the panel's timeline ----

export type TimelineEntry = { kind: 'comment'; at: number; comment: Comment } | { kind: 'history'; at: number; entry: HistoryEntry };

function commentTime(text: unknown): number {
  const t = typeof text === 'string' ? Date.parse(text) : NaN;
  return Number.isFinite(t) ? t : 0;
}

function historyTime(text: unknown): number {
  const d = typeof text === 'string' ? parseDateTime(text) : null;
  return d ? d.getTime() : 0;
}

/** Comments, then history entries, ordered by time; equal times keep that order. */
export function commentTimeline(comments: readonly Comment[], history: readonly HistoryEntry[] = []): TimelineEntry[] {
  const entries: TimelineEntry[] = [
    ...comments.map((comment) => ({ kind: 'comment' as const, at: commentTime(comment.createdAt), comment })),
    ...history.map((entry) => ({ kind: 'history' as const, at: historyTime(entry.at), entry })),
  ];
  // Array sort is stable.
  return entries.sort((a, b) => a.at - b.at);
}

export function participantLabel(id: string, participants: readonly Participant[] | undefined): string {
  return participants?.find((p) => p.id === id)?.name ?? id;
}

function isSelectColumn(field: FieldSchema | undefined): field is FieldSchema {
  if (!field) return false;
  const f = normalizeField(field);
  return f.type === 'array' && (f.format === 'single-select' || f.format === 'multi-select');
}

const EMPTY = '—';

export function formatHistoryValue(value: unknown, field: FieldSchema | undefined, participants?: readonly Participant[]): string {
  if (value === undefined || value === null || value === '') return EMPTY;
  if (isSelectColumn(field)) {
    const options = optionsOf(normalizeField(field), participants);
    const label = (v: unknown) => options.find((o) => o.value === v)?.label ?? String(v);
    if (Array.isArray(value)) return value.length === 0 ? EMPTY : value.map(label).join(', ');
    return label(value);
  }
  if (Array.isArray(value)) return value.length === 0 ? EMPTY : value.map((v) => String(v)).join(', ');
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

export function describeHistoryEntry(entry: HistoryEntry, schema?: ListSchema | null, participants?: readonly Participant[]): string {
  if (entry.kind === 'created') return 'created this row';
  if (entry.kind === 'deleted') return 'deleted this row';
  const properties = schema?.properties ?? {};
  return (entry.changes ?? [])
    .map((c) => {
      const field = properties[c.key];
      return `${c.title}: ${formatHistoryValue(c.from, field, participants)} → ${formatHistoryValue(c.to, field, participants)}`;
    })
    .join('; ');
}

const timestampFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

/** Medium date and short time in the user's locale; "" for a text that is not a time. */
export function formatTimestamp(text: string | undefined): string {
  if (!text) return '';
  const ms = Date.parse(text);
  const date = Number.isFinite(ms) ? new Date(ms) : parseDateTime(text);
  return date && Number.isFinite(date.getTime()) ? timestampFormat.format(date) : '';
}
