// The comments panel: a document's (or a list row's) comment threads and, for a row, its change
// history, in time order, with the box that adds a comment.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { IconCheck, IconMessage, IconTrash, IconX } from '@tabler/icons-react';
import type { ListSchema, Participant } from '../lists/model';
import type { HistoryEntry } from '../lists/document';
import { commentTimeline, describeHistoryEntry, formatTimestamp, participantLabel, type Comment } from './comments';
import './comments.css';

export interface CommentActions {
  onAdd: (text: string) => void;
  onReply: (commentId: string, text: string) => void;
  onToggleResolved: (id: string) => void;
  onDelete: (id: string) => void;
  // Without it no comment offers "Edit".
  onEdit?: (id: string, text: string) => void;
}

export interface CommentsPanelProps extends CommentActions {
  comments: readonly Comment[];
  history?: readonly HistoryEntry[];
  participants?: readonly Participant[];
  schema?: ListSchema | null;
  onClose?: () => void;
}

// Ctrl or Cmd with Enter sends the text.
const isSendChord = (e: KeyboardEvent) => e.key === 'Enter' && (e.ctrlKey || e.metaKey);

// A comment made while no current user was set has no author to name.
const authorName = (id: string, participants?: readonly Participant[]) => (id ? participantLabel(id, participants) : 'Someone');

function AuthorLine({ name, verb, at }: { name: string; verb: string; at: string | undefined }) {
  return (
    <div className="comment-entry-header">
      <span className="comment-author-line">
        <span className="comment-author">{name}</span> <span className="comment-verb">{verb}</span>
      </span>
      <span className="comment-timestamp">{formatTimestamp(at)}</span>
    </div>
  );
}

function ReplyForm({ onSend }: { onSend: (text: string) => void }) {
  const [text, setText] = useState('');
  const send = () => {
    const trimmed = text.trim();
    if (!trimmed) return;
    onSend(trimmed);
    setText('');
  };
  return (
    <div className="comment-reply-form">
      <textarea
        rows={2}
        autoFocus
        placeholder="Write a reply..."
        aria-label="Reply"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (isSendChord(e)) {
            e.preventDefault();
            send();
          }
        }}
      />
      <button type="button" className="comment-send" disabled={!text.trim()} onClick={send}>
        Reply
      </button>
    </div>
  );
}

// A comment's text, or the box that edits it.
function CommentBody({ comment, editing, onDone, onEdit }: { comment: Comment; editing: boolean; onDone: () => void; onEdit?: (id: string, text: string) => void }) {
  const [text, setText] = useState(comment.content);
  if (!editing || !onEdit) return <div className="comment-content">{comment.content}</div>;
  const save = () => {
    const trimmed = text.trim();
    if (trimmed && trimmed !== comment.content) onEdit(comment.id, trimmed);
    onDone();
  };
  return (
    <div className="comment-reply-form">
      <textarea
        rows={2}
        autoFocus
        aria-label="Edit comment"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (isSendChord(e)) {
            e.preventDefault();
            save();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            onDone();
          }
        }}
      />
      <div className="comment-edit-actions">
        <button type="button" className="comment-cancel" onClick={onDone}>
          Cancel
        </button>
        <button type="button" className="comment-send" disabled={!text.trim()} onClick={save}>
          Save
        </button>
      </div>
    </div>
  );
}

export function CommentThread({
  comment,
  participants,
  actions,
}: {
  comment: Comment;
  participants?: readonly Participant[];
  actions: CommentActions;
}) {
  const [replying, setReplying] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const replies = comment.replies ?? [];
  const editButton = (id: string) =>
    actions.onEdit && (
      <button type="button" onClick={() => setEditing(editing === id ? null : id)}>
        Edit
      </button>
    );
  return (
    <div className={`comment-entry${comment.resolved ? ' resolved' : ''}`} data-comment-id={comment.id}>
      <AuthorLine name={authorName(comment.author, participants)} verb="commented" at={comment.createdAt} />
      <CommentBody comment={comment} editing={editing === comment.id} onDone={() => setEditing(null)} onEdit={actions.onEdit} />
      <div className="comment-actions">
        <button type="button" onClick={() => setReplying((r) => !r)}>
          Reply
        </button>
        {editButton(comment.id)}
        <button type="button" onClick={() => actions.onToggleResolved(comment.id)}>
          <IconCheck size={12} stroke={2} /> {comment.resolved ? 'Reopen' : 'Resolve'}
        </button>
        <button type="button" className="comment-delete" aria-label="Delete comment" title="Delete comment" onClick={() => actions.onDelete(comment.id)}>
          <IconTrash size={12} stroke={1.8} />
        </button>
      </div>
      {replies.length > 0 && (
        <div className="comment-replies">
          {replies.map((reply) => (
            <div className="comment-entry comment-reply" key={reply.id} data-comment-id={reply.id}>
              <AuthorLine name={authorName(reply.author, participants)} verb="commented" at={reply.createdAt} />
              <CommentBody comment={reply} editing={editing === reply.id} onDone={() => setEditing(null)} onEdit={actions.onEdit} />
              <div className="comment-actions">
                {editButton(reply.id)}
                <button type="button" className="comment-delete" aria-label="Delete reply" title="Delete reply" onClick={() => actions.onDelete(reply.id)}>
                  <IconTrash size={12} stroke={1.8} />
                </button>
              </div>
            </div>
          ))}
        </div>
      )}
      {replying && (
        <ReplyForm
          onSend={(text) => {
            actions.onReply(comment.id, text);
            setReplying(false);
          }}
        />
      )}
    </div>
  );
}

export function HistoryEntryView({
  entry,
  schema,
  participants,
}: {
  entry: HistoryEntry;
  schema?: ListSchema | null;
  participants?: readonly Participant[];
}) {
  const name = authorName(entry.by, participants);
  return (
    <div className="comment-entry comment-entry-history">
      <AuthorLine name={name} verb="edited" at={entry.at} />
      <div className="comment-content comment-content-history">{describeHistoryEntry(entry, schema, participants)}</div>
    </div>
  );
}

export function CommentsPanel(props: CommentsPanelProps) {
  const { comments, history, participants, schema, onClose } = props;
  const timeline = useMemo(() => commentTimeline(comments, history ?? []), [comments, history]);
  const [text, setText] = useState('');
  const list = useRef<HTMLDivElement>(null);
  const count = timeline.length;
  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [count]);
  const add = () => {
    const trimmed = text.trim();
    if (!trimmed) return;
    props.onAdd(trimmed);
    setText('');
  };
  return (
    <aside className="comments-panel" aria-label="Comments">
      <div className="comments-panel-header">
        <h3>Comments</h3>
        {onClose && (
          <button type="button" className="icon-button" aria-label="Close comments" title="Close comments" onClick={onClose}>
            <IconX size={16} stroke={1.8} />
          </button>
        )}
      </div>
      <div className="comments-panel-list" ref={list}>
        {count === 0 ? (
          <div className="comments-panel-empty">
            <IconMessage size={20} stroke={1.6} />
            <div>No comments yet.</div>
          </div>
        ) : (
          timeline.map((item) =>
            item.kind === 'comment' ? (
              <CommentThread key={`c:${item.comment.id}`} comment={item.comment} participants={participants} actions={props} />
            ) : (
              <HistoryEntryView key={`h:${item.entry.id}`} entry={item.entry} schema={schema} participants={participants} />
            ),
          )
        )}
      </div>
      <div className="comments-panel-add">
        <textarea
          rows={2}
          placeholder="Add a comment..."
          aria-label="Add a comment"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (isSendChord(e)) {
              e.preventDefault();
              add();
            }
          }}
        />
        <button type="button" className="comment-send" disabled={!text.trim()} onClick={add}>
          Comment
        </button>
      </div>
    </aside>
  );
}
