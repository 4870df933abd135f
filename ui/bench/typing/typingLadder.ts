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
import { editingSet } from '../../src/notes/markdownEditing';
import { frontMatterFolding, livePreviewExtension, noteHighlightStyle } from '../../src/notes/livePreview';
import { createWikiLinkResolver, wikiLinkExtension } from '../../src/notes/wikiLinks';
import { formattingKeymap } from '../../src/notes/formatting';
import { noteEditorTheme } from '../../src/notes/editorTheme';
import { cursorBlink } from '../../src/notes/cursorBlink';
import { noteMarkdown } from '../../src/notes/completionSources';

type Rung = 'plain' | 'codemirror' | 'markdown' | 'editing' | 'note-editor';

function markdownSupport(): Extension {
  return markdown({ base: markdownLanguage, addKeymap: true, completeHTMLTags: true, pasteURLAsLink: true });
}

// The note editor's extensions as the note surface sets them up (the bench notes' titles), less its
// mouse, clipboard and focus handlers and its hand-over of the text to the surface (per key, one
// change set composed and a timer reset).
function noteEditorExtensions(): Extension {
  const titles = Array.from({ length: 50 }, (_, i) => ({ id: `topic-${i}`, title: `Topic ${i}` }));
  const resolver = createWikiLinkResolver(titles, () => {}, () => {});
  return [
    editingSet(),
    noteMarkdown(),
    noteHighlightStyle,
    livePreviewExtension(() => {}),
    frontMatterFolding,
    wikiLinkExtension(resolver),
    EditorView.lineWrapping,
    scrollPastEnd(),
    Prec.high(formattingKeymap),
    noteEditorTheme,
    cursorBlink,
  ];
}

const rungExtensions: Record<Exclude<Rung, 'plain'>, () => Extension> = {
  codemirror: () => EditorView.lineWrapping,
  markdown: () => [markdownSupport(), EditorView.lineWrapping],
  editing: () => [editingSet(), markdownSupport(), EditorView.lineWrapping],
  'note-editor': noteEditorExtensions,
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
  const view = new EditorView({ parent: host, state: EditorState.create({ doc: text, extensions: rungExtensions[rung]() }) });
  view.dom.style.height = '100%';
}

Object.assign(window, { __startRung: startRung });
