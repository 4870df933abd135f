// The note's Markdown editor: raw text with live preview, formatting keys, wiki links and
// front-matter folding; images pasted or dropped are stored as attachments.

import { useCallback, useEffect, useMemo, useRef } from 'react';
import { Annotation, ChangeSet, Compartment, EditorState } from '@codemirror/state';
import { EditorView, scrollPastEnd } from '@codemirror/view';
import { frontMatterFolding } from './livePreview';
import { bodySelectAll } from './bodySelection';
import { createWikiLinkResolver, wikiLinkExtension, type NoteTitle } from './wikiLinks';
import { insertPastedImage, type SaveImage } from './attachments';
import { markdownEditing } from './markdownEditing';
import { docText } from './docText';
import { bodyStart } from './frontMatter';
import { registerPendingEdit } from '../lists/cells/pendingEdits';
import { keepTypingInside } from './typingStaysInside';

export interface NoteEditorProps {
  value: string;
  onChange: (markdown: string) => void;
  // While the note is marked changed, edits are handed over when typing pauses (and before a save,
  // on blur and on unmount) instead of joining the whole text on every keystroke; the first edit of
  // an unchanged note goes at once, so the changed mark shows at once.
  dirty?: boolean;
  noteTitles: readonly NoteTitle[];
  onNavigateToItem: (id: string) => void;
  onCreateNoteFromLink?: (title: string) => void;
  openExternalUrl: (url: string) => void;
  onPasteFile?: SaveImage;
  onEditorContextMenu?: (x: number, y: number, view: EditorView) => void;
  isMobile?: boolean;
  onFocusChange?: (focused: boolean) => void;
  onViewReady?: (view: EditorView | null) => void;
}

function firstImage(items: Iterable<{ kind?: string; type: string; getAsFile?: () => File | null }>): File | null {
  for (const item of items) {
    if (item.kind !== undefined && item.kind !== 'file') continue;
    if (!item.type.startsWith('image/')) continue;
    const file = item.getAsFile ? item.getAsFile() : (item as unknown as File);
    if (file) return file;
  }
  return null;
}

const lineFeeds = (text: string): string => (text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text);

// Marks a replacement that came from the draft itself, so it is not handed back as an edit.
const externalChange = Annotation.define<boolean>();

// How long typing must pause before the text is handed over.
export const HANDOFF_PAUSE_MS = 300;

// The smallest single replacement that turns one text into the other, so the cursor and the
// undo history outside the changed stretch stay where they were.
export function minimalChange(from: string, to: string): { from: number; to: number; insert: string } | null {
  if (from === to) return null;
  let start = 0;
  const max = Math.min(from.length, to.length);
  while (start < max && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let endFrom = from.length;
  let endTo = to.length;
  while (endFrom > start && endTo > start && from.charCodeAt(endFrom - 1) === to.charCodeAt(endTo - 1)) {
    endFrom--;
    endTo--;
  }
  return { from: start, to: endFrom, insert: to.slice(start, endTo) };
}

export function NoteEditor(props: NoteEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const latest = useRef(props);
  const wikiCompartment = useMemo(() => new Compartment(), []);
  const { noteTitles, onNavigateToItem, onCreateNoteFromLink } = props;
  // The text last handed out (or taken in), and the edits made since, not yet handed out.
  const handedOut = useRef(props.value);
  const unsent = useRef<ChangeSet | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const handOver = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const view = viewRef.current;
    if (!unsent.current || !view) return;
    unsent.current = null;
    const text = docText(view.state.doc);
    handedOut.current = text;
    latest.current.onChange(text);
  }, []);

  useEffect(() => {
    latest.current = props;
  });

  const resolver = useMemo(
    () => createWikiLinkResolver(noteTitles, onNavigateToItem, onCreateNoteFromLink),
    [noteTitles, onNavigateToItem, onCreateNoteFromLink],
  );

  useEffect(() => {
    if (!host.current) return;
    const handlers = EditorView.domEventHandlers({
      contextmenu(event, view) {
        const { isMobile, onEditorContextMenu } = latest.current;
        if (isMobile || !onEditorContextMenu) return false;
        event.preventDefault();
        onEditorContextMenu(event.clientX, event.clientY, view);
        return true;
      },
      focus() {
        if (latest.current.isMobile) latest.current.onFocusChange?.(true);
        return false;
      },
      blur() {
        // Whatever takes the focus (a button, a tab, the tags row) sees the latest text.
        handOver();
        if (latest.current.isMobile) latest.current.onFocusChange?.(false);
        return false;
      },
      paste(event, view) {
        const save = latest.current.onPasteFile;
        const file = firstImage(Array.from(event.clipboardData?.items ?? []));
        if (!file || !save) return false;
        event.preventDefault();
        void insertPastedImage(view, save, file);
        return true;
      },
      drop(event, view) {
        const save = latest.current.onPasteFile;
        const file = firstImage(Array.from(event.dataTransfer?.files ?? []));
        if (!file || !save) return false;
        event.preventDefault();
        void insertPastedImage(view, save, file);
        return true;
      },
    });
    const view = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: latest.current.value,
        // At the start of the body, so that the front matter opens folded.
        selection: { anchor: bodyStart(lineFeeds(latest.current.value)) },
        extensions: [
          markdownEditing((url) => latest.current.openExternalUrl(url)),
          frontMatterFolding,
          bodySelectAll,
          // A name for assistive technology, and a place in the keyboard's order of its own (the
          // scroller around it is reached through it).
          EditorView.contentAttributes.of({ 'aria-label': 'Note text', tabindex: '0' }),
          wikiCompartment.of(wikiLinkExtension(resolver)),
          scrollPastEnd(),
          handlers,
          EditorView.updateListener.of((update) => {
            if (!update.docChanged) return;
            if (update.transactions.every((tr) => tr.annotation(externalChange))) return;
            unsent.current = unsent.current ? unsent.current.compose(update.changes) : update.changes;
            if (!latest.current.dirty) {
              handOver();
              return;
            }
            if (timer.current !== null) clearTimeout(timer.current);
            timer.current = setTimeout(handOver, HANDOFF_PAUSE_MS);
          }),
        ],
      }),
    });
    viewRef.current = view;
    handedOut.current = docText(view.state.doc);
    // A save, an autosave or closing the window first takes the text typed since the last pause.
    const unregister = registerPendingEdit(handOver);
    const stopTyping = keepTypingInside(host.current);
    latest.current.onViewReady?.(view);
    return () => {
      stopTyping();
      unregister();
      handOver();
      latest.current.onViewReady?.(null);
      viewRef.current = null;
      view.destroy();
    };
    // The view is made once per mount; later props reach it through `latest` and the effects below.
  }, []);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: wikiCompartment.reconfigure(wikiLinkExtension(resolver)) });
  }, [resolver, wikiCompartment]);

  // Once the note is saved (unchanged again), edits typed meanwhile are handed over at once so the
  // changed mark comes back.
  useEffect(() => {
    if (!props.dirty) handOver();
  }, [props.dirty, handOver]);

  // A change of the text from outside (tags row, a ticked box, an accepted review) replaces it.
  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    // The usual case: the draft is the text this editor handed out, the very same string.
    if (props.value === handedOut.current) return;
    // The editor keeps line feeds only: a note written with CR LF is the same text to it, and
    // positions are counted without the CRs.
    const incoming = lineFeeds(props.value);
    const pending = unsent.current;
    if (pending) {
      // The outside change was made to the text last handed out: it goes in around the edits
      // typed since, which are then handed over with it.
      const change = minimalChange(lineFeeds(handedOut.current), incoming);
      handedOut.current = props.value;
      if (change) {
        view.dispatch({ changes: ChangeSet.of(change, pending.length).map(pending), annotations: externalChange.of(true) });
      }
      handOver();
      return;
    }
    const change = minimalChange(docText(view.state.doc), incoming);
    if (change) view.dispatch({ changes: change, annotations: externalChange.of(true) });
    handedOut.current = change ? docText(view.state.doc) : props.value;
  }, [props.value, handOver]);

  return <div className="note-editor" ref={host} />;
}
