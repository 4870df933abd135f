// The chat panel beside a note or a list: the conversation, the pending suggestion with Review and
// Discard, and the input with Send (Cancel while waiting) and, on lists, Add row.
import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { IconCheck, IconLoader2, IconMessageChatbot, IconSend, IconX } from '@tabler/icons-react';
import { SHOWN_ERROR_CHARS, SHOWN_MESSAGE_CHARS, shownText } from './chatText';
import { useChatSession, type ChatSessionOptions, type ChatSession } from './useChatSession';
import './chat.css';

export const DEFAULT_EMPTY_HINT = 'Select a passage (optional) and ask for a rewrite or suggestion.';

export interface ChatPanelProps extends ChatSessionOptions {
  emptyHint?: string;
  scopeLabel?: string;
  onClearScope?: () => void;
  onClose: () => void;
}

export function ChatPanel(props: ChatPanelProps) {
  const session = useChatSession(props);
  const list = useRef<HTMLDivElement>(null);
  const count = session.messages.length;
  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [count, session.busy]);
  return (
    <aside className="chat-panel" aria-label="Chat">
      <div className="chat-header">
        <h3>Chat</h3>
        <button type="button" className="chat-close" aria-label="Close chat" title="Close chat" onClick={props.onClose}>
          <IconX size={14} stroke={2} />
        </button>
      </div>
      <div className="chat-messages" ref={list}>
        {count === 0 && !session.busy ? (
          <div className="chat-empty">
            <IconMessageChatbot size={22} stroke={1.5} />
            <span>{props.emptyHint ?? DEFAULT_EMPTY_HINT}</span>
          </div>
        ) : (
          session.messages.map((m) => (
            <div key={m.id} className={`chat-message chat-message-${m.role}`}>
              {shownText(m.text, SHOWN_MESSAGE_CHARS)}
            </div>
          ))
        )}
        {session.busy && (
          <div className="chat-message chat-message-assistant chat-thinking" aria-live="polite">
            <span className="chat-dots" aria-hidden="true">
              <span />
              <span />
              <span />
            </span>
            Thinking…
          </div>
        )}
      </div>
      {session.suggestion && (
        <div className="chat-suggestion-actions">
          <button type="button" className="chat-review" onClick={() => void session.review()}>
            <IconCheck size={14} stroke={2} />
            Review
          </button>
          <button type="button" className="chat-discard" onClick={session.discard}>
            Discard
          </button>
        </div>
      )}
      {session.error && (
        <div className="chat-error" role="alert">
          {shownText(session.error, SHOWN_ERROR_CHARS)}
        </div>
      )}
      <ChatInput session={session} rowScopingAvailable={props.rowScopingAvailable === true} scopeLabel={props.scopeLabel} onClearScope={props.onClearScope} />
    </aside>
  );
}

function ChatInput({
  session,
  rowScopingAvailable,
  scopeLabel,
  onClearScope,
}: {
  session: ChatSession;
  rowScopingAvailable: boolean;
  scopeLabel?: string;
  onClearScope?: () => void;
}) {
  const blank = session.input.trim() === '';
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      void session.send();
    }
  };
  return (
    <div className="chat-input-area">
      {scopeLabel && (
        <div className="chat-scope">
          <span className="chat-scope-chip">
            {scopeLabel}
            {onClearScope && (
              <button
                type="button"
                className="chat-scope-clear"
                aria-label="Use the whole document instead"
                title="Use the whole document instead"
                onClick={onClearScope}
              >
                <IconX size={10} stroke={2.2} />
              </button>
            )}
          </span>
        </div>
      )}
      <textarea
        className="chat-input"
        placeholder="Ask for a rewrite, fix, or suggestion..."
        aria-label="Chat message"
        rows={2}
        value={session.input}
        disabled={session.busy}
        onChange={(e) => session.setInput(e.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      <div className="chat-input-actions">
        {rowScopingAvailable && !session.busy && <AddRowButton session={session} blank={blank} />}
        {session.busy ? (
          <button type="button" className="chat-send busy" title="Stop waiting for this reply" onClick={session.cancel}>
            <IconLoader2 size={14} stroke={2} className="chat-spinner" />
            Cancel
          </button>
        ) : (
          <button type="button" className="chat-send" title="Send" disabled={blank} onClick={() => void session.send()}>
            <IconSend size={14} stroke={2} />
            Send
          </button>
        )}
      </div>
    </div>
  );
}

function AddRowButton({ session, blank }: { session: ChatSession; blank: boolean }) {
  const [over, setOver] = useState(false);
  const enters = useRef(0);
  const onDragEnter = (e: DragEvent) => {
    e.preventDefault();
    enters.current++;
    setOver(true);
  };
  const onDragOver = (e: DragEvent) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  };
  const onDragLeave = () => {
    enters.current = Math.max(0, enters.current - 1);
    if (enters.current === 0) setOver(false);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    enters.current = 0;
    setOver(false);
    session.dropOnAddRow(e.dataTransfer.getData('text/plain'));
  };
  return (
    <button
      type="button"
      className={`chat-add-row${over ? ' drag-over' : ''}${blank ? ' blank' : ''}`}
      title="Drop text to submit a new row, or paste text and click Add row"
      aria-disabled={blank}
      onClick={() => {
        if (!blank) void session.send(undefined, true);
      }}
      onDragEnter={onDragEnter}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      {over ? 'Drop text' : 'Add row'}
    </button>
  );
}
