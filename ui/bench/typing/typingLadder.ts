// Bench page: the same note typed in steps from a plain editable box up to the note editor, each
// step adding one layer, so a key's cost can be split between the browser, the editor library and
// this program's own editor. `window.__startRung(rung, text)` builds one step filling the window.
import '@mantine/core/styles.css';
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-400-italic.css';
import '@fontsource/inter/latin-600.css';
import '@fontsource/inter/latin-700.css';
import '../../src/theme/theme.css';
import '../../src/notes/notes.css';
import { EditorState, Prec, type Extension } from '@codemirror/state';
import { EditorView, scrollPastEnd } from '@codemirror/view';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { editingPieces, editingSet } from '../../src/notes/markdownEditing';
import { frontMatterFolding, livePreviewExtension, noteHighlightStyle } from '../../src/notes/livePreview';
import { createWikiLinkResolver, wikiLinkExtension } from '../../src/notes/wikiLinks';
import { formattingKeymap } from '../../src/notes/formatting';
import { noteEditorTheme } from '../../src/notes/editorTheme';
import { cursorBlink } from '../../src/notes/cursorBlink';
import { noteMarkdown } from '../../src/notes/completionSources';

type Rung = 'plain' | 'codemirror' | 'markdown' | 'editing' | 'note-editor' | `note-editor-less:${string}`;

function markdownSupport(): Extension {
  return markdown({ base: markdownLanguage, addKeymap: true, completeHTMLTags: true, pasteURLAsLink: true });
}

// The note editor's extensions as the note surface sets them up (the bench notes' titles), less its
// mouse, clipboard and focus handlers and its hand-over of the text to the surface (per key, one
// change set composed and a timer reset). By name, so that a step can leave pieces out.
function noteEditorPieces(): Record<string, () => Extension> {
  const titles = Array.from({ length: 50 }, (_, i) => ({ id: `topic-${i}`, title: `Topic ${i}` }));
  const resolver = createWikiLinkResolver(titles, () => {}, () => {});
  return {
    ...editingPieces,
    noteMarkdown: () => noteMarkdown(),
    highlight: () => noteHighlightStyle,
    livePreview: () => livePreviewExtension(() => {}),
    frontMatter: () => frontMatterFolding,
    wikiLinks: () => wikiLinkExtension(resolver),
    lineWrapping: () => EditorView.lineWrapping,
    scrollPastEnd: () => scrollPastEnd(),
    formattingKeymap: () => Prec.high(formattingKeymap),
    theme: () => noteEditorTheme,
    cursorBlink: () => cursorBlink,
  };
}

// "note-editor" is every piece; "note-editor-less:a+b" the same without pieces a and b.
function noteEditorExtensions(rung: string): Extension {
  const pieces = noteEditorPieces();
  const left = rung.startsWith('note-editor-less:') ? rung.slice('note-editor-less:'.length).split('+') : [];
  const unknown = left.filter((name) => !(name in pieces));
  if (unknown.length) throw new Error(`no such piece: ${unknown.join(', ')}; the pieces: ${Object.keys(pieces).join(', ')}`);
  return Object.entries(pieces)
    .filter(([name]) => !left.includes(name))
    .map(([, make]) => make());
}

const rungExtensions: Record<Exclude<Rung, 'plain' | 'note-editor'>, () => Extension> = {
  codemirror: () => EditorView.lineWrapping,
  markdown: () => [markdownSupport(), EditorView.lineWrapping],
  editing: () => [editingSet(), markdownSupport(), EditorView.lineWrapping],
};

function startRung(rung: Rung, text: string): void {
  const root = document.getElementById('root')!;
  root.replaceChildren();
  const host = document.createElement('div');
  host.className = 'note-editor';
  host.style.height = '100%';
  root.append(host);
  if (rung === 'plain') {
    // One block per line, as an editor keeps them, in a box that scrolls.
    host.contentEditable = 'true';
    host.style.overflow = 'auto';
    host.style.whiteSpace = 'pre-wrap';
    host.style.padding = '4px 24px';
    for (const line of text.split('\n')) {
      const div = document.createElement('div');
      div.className = 'cm-line';
      if (line) div.textContent = line;
      else div.append(document.createElement('br'));
      host.append(div);
    }
    return;
  }
  const noteEditor = rung === 'note-editor' || rung.startsWith('note-editor-less:');
  const extensions = noteEditor ? noteEditorExtensions(rung) : rungExtensions[rung as keyof typeof rungExtensions]();
  const view = new EditorView({ parent: host, state: EditorState.create({ doc: text, extensions }) });
  view.dom.style.height = '100%';
}

Object.assign(window, { __startRung: startRung });
