// The edit mode of a long-text field: the note editor's Markdown editing in a box of at most 260 px,
// with a small formatting toolbar (or the phone's formatting bar) and the note editor's context menu.
// Loaded on demand, so the editor's code stays out of the page's start-up script.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Compartment, EditorSelection, EditorState } from '@codemirror/state';
import { EditorView, tooltips } from '@codemirror/view';
import { IconBold, IconHeading, IconItalic, IconLink, IconList, IconListCheck, IconListNumbers } from '@tabler/icons-react';
import { markdownEditing } from '../../notes/markdownEditing';
import { wikiLinkExtension } from '../../notes/wikiLinks';
import { docText } from '../../notes/docText';
import { insertLink, toggleBold, toggleBulletList, toggleChecklist, toggleHeading, toggleItalic, toggleNumberedList } from '../../notes/formatting';
import { EditorContextMenu } from '../../notes/EditorContextMenu';
import { MobileFormattingBar } from '../../notes/MobileFormattingBar';
import type { WikiLinks } from '../../foundation';

export interface StartText {
  text: string;
  anchor: number;
  head: number;
}

export interface MarkdownFieldEditorProps {
  label: string;
  /** The text and selection to start from, read when the editor is made. */
  start: () => StartText;
  onChange: (text: string) => void;
  /** The editor has the focus: whatever stood in for it can go. */
  onReady: () => void;
  showToolbar: boolean;
  isMobile: boolean;
  /** The wiki-link context, when there is one, with links to missing documents doing nothing. */
  wiki: WikiLinks | null;
  openExternalUrl: (url: string) => void;
}

type Command = (view: EditorView) => boolean;

const TOOLBAR: { name: string; icon: ReactNode; run: Command }[][] = [
  [
    { name: 'Bold', icon: <IconBold size={14} aria-hidden="true" />, run: toggleBold },
    { name: 'Italic', icon: <IconItalic size={14} aria-hidden="true" />, run: toggleItalic },
  ],
  [
    { name: 'Bullet list', icon: <IconList size={14} aria-hidden="true" />, run: toggleBulletList },
    { name: 'Numbered list', icon: <IconListNumbers size={14} aria-hidden="true" />, run: toggleNumberedList },
    { name: 'Checklist', icon: <IconListCheck size={14} aria-hidden="true" />, run: toggleChecklist },
  ],
  [
    { name: 'Heading', icon: <IconHeading size={14} aria-hidden="true" />, run: toggleHeading(2) },
    { name: 'Link', icon: <IconLink size={14} aria-hidden="true" />, run: insertLink },
  ],
];

// The field's own frame: no note-sized minimum height, at most 260 px and then scrolling.
const fieldTheme = EditorView.theme({
  '&': { minHeight: '0', maxHeight: '260px' },
  '.cm-scroller': { minHeight: '0', overflow: 'auto' },
});

const wikiSet = (resolver: WikiLinks | null) => (resolver ? wikiLinkExtension(resolver) : []);

export function MarkdownFieldEditor(props: MarkdownFieldEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<EditorView | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const menuOpen = useRef(false);
  menuOpen.current = menu !== null;
  const [focused, setFocused] = useState(false);
  const latest = useRef(props);
  latest.current = props;
  const { wiki: resolver } = props;
  const wikiCompartment = useMemo(() => new Compartment(), []);
  const viewRef = useRef<EditorView | null>(null);

  // Made before the browser paints, so the stand-in and the editor never show together and no key
  // lands between the stand-in's text being read and the editor taking the focus.
  useLayoutEffect(() => {
    if (!host.current) return;
    const start = latest.current.start();
    const made = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: start.text,
        selection: EditorSelection.single(start.anchor, start.head),
        extensions: [
          markdownEditing((url) => latest.current.openExternalUrl(url)),
          wikiCompartment.of(wikiSet(resolver)),
          tooltips({ position: 'fixed', parent: document.body }),
          fieldTheme,
          EditorView.contentAttributes.of({ 'aria-label': latest.current.label }),
          EditorView.domEventHandlers({
            contextmenu(event) {
              if (latest.current.isMobile) return false;
              event.preventDefault();
              setMenu({ x: event.clientX, y: event.clientY });
              return true;
            },
            keydown(event) {
              // The focus stays in the editor while its menu is open: Escape closes the menu.
              if (event.key !== 'Escape' || !menuOpen.current) return false;
              event.preventDefault();
              event.stopPropagation();
              setMenu(null);
              return true;
            },
            focus() {
              setFocused(true);
              return false;
            },
            blur() {
              setFocused(false);
              return false;
            },
          }),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) latest.current.onChange(docText(update.state.doc));
          }),
        ],
      }),
    });
    made.focus();
    made.dispatch({ scrollIntoView: true });
    viewRef.current = made;
    setView(made);
    latest.current.onReady();
    return () => {
      viewRef.current = null;
      made.destroy();
    };
    // The editor is made once per edit; a new wiki context reaches it through the compartment.
  }, []);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: wikiCompartment.reconfigure(wikiSet(resolver)) });
  }, [resolver, wikiCompartment]);

  const press = (run: Command) => {
    if (!view) return;
    run(view);
    view.focus();
  };

  return (
    <>
      {props.showToolbar && !props.isMobile && (
        <div className="markdown-field-toolbar" role="toolbar" aria-label="Formatting">
          {TOOLBAR.map((group, i) => (
            <div className="markdown-field-toolbar-group" key={i}>
              {group.map((b) => (
                <button
                  key={b.name}
                  type="button"
                  className="markdown-field-tool"
                  aria-label={b.name}
                  title={b.name}
                  // The editor keeps the focus and its selection.
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => press(b.run)}
                >
                  {b.icon}
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
      <div className="markdown-field-code note-editor" ref={host} />
      {menu &&
        view &&
        createPortal(
          <div className="markdown-field-layer">
            <EditorContextMenu x={menu.x} y={menu.y} view={view} onClose={() => setMenu(null)} wikiLinkEnabled={resolver !== null} />
          </div>,
          document.body,
        )}
      {props.isMobile && <MobileFormattingBar view={view} visible={focused} wikiLinkEnabled={resolver !== null} />}
    </>
  );
}
