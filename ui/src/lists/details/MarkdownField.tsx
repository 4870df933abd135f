// A long-text field: the Markdown rendered for reading, switched to a Markdown editor by a click,
// Enter or Space. The editor's code is loaded on first use; until it is there a plain text box of
// the same look takes the keys, and the editor starts from that box's text and caret.
import { useMemo, useRef, useState, type FocusEvent, type KeyboardEvent, type MouseEvent } from 'react';
import { useWikiLinks, usePlatform, type WikiLinks } from '../../foundation';
import { ReadingView } from '../../notes/ReadingView';
import { linkWikiLinks } from '../../notes/reading';
import type { MarkdownFieldEditorProps, StartText } from './MarkdownFieldEditor';
import './details.css';

export interface MarkdownFieldProps {
  label: string;
  description?: string;
  value: string;
  onChange: (text: string) => void;
  showToolbar?: boolean;
  /** Focus leaving the field. */
  onBlur?: () => void;
}

type EditorComponent = (props: MarkdownFieldEditorProps) => React.JSX.Element;

let loaded: EditorComponent | null = null;
let loading: Promise<EditorComponent> | null = null;

function loadEditor(): Promise<EditorComponent> {
  loading ??= import('./MarkdownFieldEditor').then((m) => (loaded = m.MarkdownFieldEditor));
  return loading;
}

// A wiki link without a document opens nothing here.
function readingResolver(wiki: WikiLinks | null): WikiLinks {
  return {
    resolveTitle: (title) => wiki?.resolveTitle(title) ?? null,
    listTitles: (query) => wiki?.listTitles(query) ?? [],
    onNavigate: (id) => wiki?.onNavigate(id),
    onCreate: () => {},
  };
}

export function MarkdownField(props: MarkdownFieldProps) {
  const { label, description, value, onChange } = props;
  const wiki = useWikiLinks();
  const platform = usePlatform();
  const [editing, setEditing] = useState(false);
  const [Editor, setEditor] = useState<EditorComponent | null>(() => loaded);
  const [ready, setReady] = useState(false);
  const standIn = useRef<HTMLTextAreaElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const resolver = useMemo(() => readingResolver(wiki), [wiki]);
  const latest = useRef(props);
  latest.current = props;

  const prefetch = () => {
    if (!loaded) void loadEditor();
  };

  const enterEdit = () => {
    setReady(false);
    setEditing(true);
    if (!Editor) void loadEditor().then((component) => setEditor(() => component));
  };

  // Where the editor starts: the stand-in's text and caret when it took keys, else the end.
  const startText = (): StartText => {
    const area = standIn.current;
    if (area) return { text: area.value, anchor: area.selectionStart, head: area.selectionEnd };
    const text = latest.current.value;
    return { text, anchor: text.length, head: text.length };
  };

  const onBoxBlur = (event: FocusEvent) => {
    const next = event.relatedTarget as Node | null;
    if (next && box.current?.contains(next)) return;
    // The window lost the focus: the field is still being edited when it comes back.
    if (!next && !document.hasFocus()) return;
    if (next instanceof Element && next.closest('.markdown-field-layer')) return;
    setEditing(false);
    latest.current.onBlur?.();
  };

  const onDisplayClick = (event: MouseEvent) => {
    // A task box or a link was handled by the reading view.
    if (event.nativeEvent.defaultPrevented) return;
    enterEdit();
  };

  const onDisplayKey = (event: KeyboardEvent) => {
    if (event.nativeEvent.defaultPrevented || event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
    // Kept from the editor that takes the focus now.
    event.preventDefault();
    enterEdit();
  };

  const heading = (
    <>
      <div className="field-editor-label">{label}</div>
      {description && <div className="field-editor-description">{description}</div>}
    </>
  );

  if (editing) {
    return (
      <div className="field-editor markdown-field-root">
        {heading}
        <div className="markdown-field-editor" ref={box} onBlur={onBoxBlur}>
          {Editor && (
            <Editor
              label={label}
              start={startText}
              onChange={(text) => latest.current.onChange(text)}
              onReady={() => setReady(true)}
              showToolbar={props.showToolbar !== false}
              isMobile={platform.isMobile}
              wiki={wiki ? resolver : null}
              openExternalUrl={(url) => void platform.openExternalUrl(url)}
            />
          )}
          {!ready && (
            <textarea
              ref={standIn}
              className="markdown-field-standin"
              aria-label={label}
              // Only while the editor's code loads: a loaded editor takes the focus itself.
              autoFocus={!Editor}
              defaultValue={value}
              onFocus={(e) => e.currentTarget.setSelectionRange(e.currentTarget.value.length, e.currentTarget.value.length)}
              onChange={(e) => onChange(e.currentTarget.value)}
            />
          )}
        </div>
      </div>
    );
  }

  const blank = value.trim() === '';
  return (
    <div className="field-editor markdown-field-root">
      {heading}
      <div
        className="markdown-field-display"
        role="button"
        tabIndex={0}
        aria-label={label}
        onClick={onDisplayClick}
        onKeyDown={onDisplayKey}
        onPointerEnter={prefetch}
        onFocus={prefetch}
      >
        {blank ? (
          <span className="markdown-field-empty">Empty</span>
        ) : (
          <ReadingView
            className="markdown-field"
            displayMarkdown={wiki ? linkWikiLinks(value, (title) => wiki.resolveTitle(title) !== null) : value}
            markdown={value}
            onMarkdownChange={onChange}
            resolver={resolver}
            openExternalUrl={(url) => void platform.openExternalUrl(url)}
          />
        )}
      </div>
    </div>
  );
}
