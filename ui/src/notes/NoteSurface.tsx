// The note surface: header (title, tags, actions) above the editor or the reading view.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { EditorView } from '@codemirror/view';
import { undo } from '@codemirror/commands';
import {
  IconArrowBackUp,
  IconBell,
  IconBook,
  IconClock,
  IconDeviceFloppy,
  IconMessage,
  IconMessageChatbot,
  IconPencil,
  IconPrinter,
  IconShare,
} from '@tabler/icons-react';
import { NoteEditor } from './NoteEditor';
import './notes.css';
import { ReadingView } from './ReadingView';
import { TagsRow } from './TagsRow';
import { EditorContextMenu } from './EditorContextMenu';
import { MobileFormattingBar } from './MobileFormattingBar';
import { isEditableTarget, isUndoChord } from './undoChord';
import { noteTags, setFrontMatterProperty, stripFrontMatter } from './frontMatter';
import { createWikiLinkResolver, type NoteTitle } from './wikiLinks';
import { linkWikiLinks } from './reading';
import {
  loadAttachmentUrl,
  localImageTargets,
  mimeTypeForPath,
  pickAndInsertImages,
  replaceImageTargets,
  saveAttachment,
  type InvokeCommand,
} from './attachments';

export interface NoteItem {
  id: string;
  name: string;
  kind: string;
}

export interface NoteSurfaceProps {
  activeItem: NoteItem;
  markdown: string;
  dirty: boolean;
  readingMode: boolean;
  noteTitles: readonly NoteTitle[];
  // Names the note: the editor may hand its text over after another tab became the active one.
  onMarkdownChange: (markdown: string, itemId: string) => void;
  onRename: (id: string, name: string) => void;
  onToggleReadingMode: () => void;
  onPrint: () => void;
  onShare?: () => void;
  onSave: () => void;
  autosaveEnabled: boolean;
  onToggleAutosave: () => void;
  hasPendingUpdates: boolean;
  onReviewUpdates: () => void;
  onNavigateToItem: (id: string) => void;
  onCreateNoteFromLink?: (title: string) => void;
  invokeCommand: InvokeCommand;
  // Folder the note's images live under; none (a template) means pasted images are not stored.
  attachmentBaseDir?: string | null;
  // Library notes keep their images in a folder named after the note; workbook notes do not.
  attachmentNoteName?: string;
  openExternalUrl: (url: string) => void;
  isMobile?: boolean;
  // Comments exist only for notes inside an open workbook.
  commentsAvailable?: boolean;
  commentCount?: number;
  // The comments panel beside the text, given its close action.
  commentsPanel?: (close: () => void) => ReactNode;
  // Comments on the editor's selection.
  onComment?: (view: EditorView) => void;
  // The chat assistant beside the text ("Ask AI"), given the editor once it is there.
  chatOpen?: boolean;
  onToggleChat?: () => void;
  chatPanel?: (view: EditorView | null) => ReactNode;
}

const icon = { size: 18, stroke: 1.8 };

// Object URLs of the note's local images, loaded from its attachment folder.
function useAttachmentImages(
  invoke: InvokeCommand,
  baseDir: string | null | undefined,
  markdown: string,
  enabled: boolean,
): ReadonlyMap<string, string> {
  const [urls, setUrls] = useState<ReadonlyMap<string, string>>(new Map());
  const loaded = useRef(new Map<string, string>());
  const pending = useRef(new Set<string>());

  useEffect(() => {
    const made = loaded.current;
    return () => {
      for (const url of made.values()) URL.revokeObjectURL(url);
      made.clear();
    };
  }, [baseDir]);

  useEffect(() => {
    if (!enabled || !baseDir) return;
    for (const target of localImageTargets(markdown)) {
      if (loaded.current.has(target) || pending.current.has(target)) continue;
      pending.current.add(target);
      loadAttachmentUrl(invoke, baseDir, target, mimeTypeForPath(target))
        .then((url) => {
          loaded.current.set(target, url);
          setUrls(new Map(loaded.current));
        })
        // An image that cannot be read is left out of the view.
        .catch(() => {})
        .finally(() => pending.current.delete(target));
    }
  }, [invoke, baseDir, markdown, enabled]);

  return urls;
}

function TitleField({ item, onRename }: { item: NoteItem; onRename: (id: string, name: string) => void }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(item.name);
  const cancelled = useRef(false);

  if (!editing) {
    return (
      <button
        type="button"
        className="document-title-input document-title-button"
        aria-label={`Rename ${item.name}`}
        onClick={() => {
          cancelled.current = false;
          setText(item.name);
          setEditing(true);
        }}
      >
        {item.name}
      </button>
    );
  }

  const finish = () => {
    setEditing(false);
    if (cancelled.current) return;
    const name = text.trim();
    if (name !== '' && name !== item.name) onRename(item.id, name);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.currentTarget.blur();
    } else if (event.key === 'Escape') {
      cancelled.current = true;
      setText(item.name);
      event.currentTarget.blur();
    }
  };

  return (
    <input
      className="document-title-input"
      aria-label="Document title"
      autoFocus
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKeyDown}
      onBlur={finish}
    />
  );
}

export function NoteSurface(props: NoteSurfaceProps) {
  const {
    activeItem,
    markdown,
    dirty,
    readingMode,
    noteTitles,
    onNavigateToItem,
    onCreateNoteFromLink,
    invokeCommand,
    attachmentBaseDir,
    attachmentNoteName,
    openExternalUrl,
  } = props;
  const [view, setView] = useState<EditorView | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; view: EditorView } | null>(null);
  const [editorFocused, setEditorFocused] = useState(false);
  const [commentsOpen, setCommentsOpen] = useState(false);
  const commentsAvailable = props.commentsAvailable === true;
  const commentCount = props.commentCount ?? 0;
  const itemId = activeItem.id;
  const onItemChange = props.onMarkdownChange;
  const onMarkdownChange = useCallback((text: string) => onItemChange(text, itemId), [onItemChange, itemId]);

  const resolver = useMemo(
    () => createWikiLinkResolver(noteTitles, onNavigateToItem, onCreateNoteFromLink),
    [noteTitles, onNavigateToItem, onCreateNoteFromLink],
  );

  const tags = useMemo(() => noteTags(markdown), [markdown]);
  const onTagsChange = (next: string[]) => onMarkdownChange(setFrontMatterProperty(markdown, 'tags', next));

  const savePastedFile = useMemo(() => {
    if (!attachmentBaseDir) return undefined;
    // A failed write inserts nothing and shows nothing.
    return (file: File) => saveAttachment(invokeCommand, attachmentBaseDir, file, attachmentNoteName).catch(() => null);
  }, [invokeCommand, attachmentBaseDir, attachmentNoteName]);

  const imageUrls = useAttachmentImages(invokeCommand, attachmentBaseDir, markdown, readingMode);
  const displayMarkdown = useMemo(() => {
    if (!readingMode) return '';
    const body = replaceImageTargets(stripFrontMatter(markdown), imageUrls);
    return linkWikiLinks(body, (title) => resolver.resolveTitle(title) !== null);
  }, [readingMode, markdown, imageUrls, resolver]);

  const undoInEditor = useCallback(() => {
    if (!view) return;
    undo(view);
    view.focus();
  }, [view]);

  useEffect(() => {
    if (readingMode) return;
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (!isUndoChord(event) || isEditableTarget(event.target)) return;
      event.preventDefault();
      undoInEditor();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [readingMode, undoInEditor]);

  const onContextMenu = useCallback((x: number, y: number, v: EditorView) => setMenu({ x, y, view: v }), []);
  const closeMenu = useCallback(() => setMenu(null), []);

  return (
    <section className="document-surface note-surface">
      <header className="content-header">
        <div className="content-header-main">
          <TitleField key={activeItem.id + activeItem.name} item={activeItem} onRename={props.onRename} />
          <TagsRow tags={tags} onChange={onTagsChange} />
        </div>
        <div className="content-actions">
          <button
            type="button"
            className="icon-button undo-button"
            aria-label="Undo"
            title="Undo last change"
            disabled={readingMode || !view}
            onClick={undoInEditor}
          >
            <IconArrowBackUp {...icon} />
          </button>
          <button
            type="button"
            className={`icon-button autosave-toggle${props.autosaveEnabled ? ' active' : ''}`}
            aria-label={props.autosaveEnabled ? 'Autosave on' : 'Autosave off'}
            title={props.autosaveEnabled ? 'Autosave on (every 1 min)' : 'Autosave off'}
            onClick={props.onToggleAutosave}
          >
            <IconClock {...icon} />
          </button>
          <button
            type="button"
            className={`save-button${dirty ? ' dirty' : ''}`}
            aria-label="Save document"
            title={dirty ? 'Save (unsaved changes)' : 'Save'}
            disabled={!dirty}
            onClick={props.onSave}
          >
            <IconDeviceFloppy {...icon} />
          </button>
          <button type="button" className="icon-button print-button" aria-label="Print" title="Print" onClick={props.onPrint}>
            <IconPrinter {...icon} />
          </button>
          {props.onShare && (
            <button
              type="button"
              className="icon-button print-button"
              aria-label="Share as PDF"
              title="Share as PDF"
              onClick={props.onShare}
            >
              <IconShare {...icon} />
            </button>
          )}
          <button
            type="button"
            className={`icon-button updates-toggle${props.hasPendingUpdates ? ' has-updates' : ''}`}
            aria-label={props.hasPendingUpdates ? 'Updates available' : 'No updates available'}
            title={props.hasPendingUpdates ? 'Updates available' : 'No updates available'}
            disabled={!props.hasPendingUpdates}
            onClick={props.onReviewUpdates}
          >
            <IconBell {...icon} />
          </button>
          <button
            type="button"
            className={`icon-button comments-toggle${commentsOpen && commentsAvailable ? ' active' : ''}`}
            aria-label="Toggle comments"
            title={commentsAvailable ? 'Comments' : 'Inactive outside workbooks'}
            disabled={!commentsAvailable}
            onClick={() => setCommentsOpen((open) => !open)}
          >
            <IconMessage {...icon} />
            {commentsAvailable && commentCount > 0 && <span className="comment-count-badge">{commentCount}</span>}
          </button>
          {props.onToggleChat && (
            <button
              type="button"
              className={`icon-button chat-toggle${props.chatOpen ? ' active' : ''}`}
              aria-label="Toggle chat"
              title="Ask AI"
              onClick={props.onToggleChat}
            >
              <IconMessageChatbot {...icon} />
            </button>
          )}
          <button
            type="button"
            className={`reading-mode-toggle${readingMode ? ' active' : ''}`}
            aria-label={readingMode ? 'Switch to edit mode' : 'Switch to reading mode'}
            title={readingMode ? 'Edit mode' : 'Reading mode'}
            onClick={props.onToggleReadingMode}
          >
            {readingMode ? <IconPencil {...icon} /> : <IconBook {...icon} />}
          </button>
        </div>
      </header>
      <div className="editor-grid">
        <div className="panel markdown-panel">
          {readingMode ? (
            <ReadingView
              displayMarkdown={displayMarkdown}
              markdown={markdown}
              onMarkdownChange={onMarkdownChange}
              resolver={resolver}
              openExternalUrl={openExternalUrl}
            />
          ) : (
            <NoteEditor
              value={markdown}
              onChange={onMarkdownChange}
              dirty={dirty}
              noteTitles={noteTitles}
              onNavigateToItem={onNavigateToItem}
              onCreateNoteFromLink={onCreateNoteFromLink}
              openExternalUrl={openExternalUrl}
              onPasteFile={savePastedFile}
              onEditorContextMenu={onContextMenu}
              isMobile={props.isMobile}
              onFocusChange={setEditorFocused}
              onViewReady={setView}
            />
          )}
          {props.isMobile && !readingMode && (
            <MobileFormattingBar
              view={view}
              visible={editorFocused}
              wikiLinkEnabled
              onComment={props.onComment}
              commentEnabled={commentsAvailable}
            />
          )}
        </div>
        {commentsOpen && commentsAvailable && props.commentsPanel?.(() => setCommentsOpen(false))}
        {props.chatOpen && props.chatPanel?.(view)}
      </div>
      {menu && (
        <EditorContextMenu
          x={menu.x}
          y={menu.y}
          view={menu.view}
          onClose={closeMenu}
          wikiLinkEnabled
          onComment={props.onComment}
          commentEnabled={commentsAvailable}
          onInsertImage={savePastedFile ? (v) => void pickAndInsertImages(v, savePastedFile) : undefined}
        />
      )}
    </section>
  );
}
