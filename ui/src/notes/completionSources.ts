// The note editor's completion sources (HTML tag names after "<", note titles after "[["), offered
// only where the text before the cursor can start one. A source offered at every position makes the
// completion extension treat each typed key as a possible completion: a pending state, a timer, the
// sources run and answer nothing, then one more update of the editor, about 100 ms after every key
// of ordinary text. Where a source is offered its answers are unchanged.

import { EditorState, type Extension } from '@codemirror/state';
import type { CompletionSource } from '@codemirror/autocomplete';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';

// What the sources look at before the cursor: the HTML tag source the last 25 characters, the
// title source the cursor line up to 250 characters back.
const TAG_BEFORE = /<[:\-.\w\u00b7-\uffff]*$/;
export const TITLE_BEFORE = /\[\[[^[\]\n\r]*$/;

export const tagNameMayStart = (state: EditorState, pos: number): boolean =>
  TAG_BEFORE.test(state.sliceDoc(Math.max(0, pos - 25), pos));

export function titleMayStart(state: EditorState, pos: number): boolean {
  const line = state.doc.lineAt(pos);
  return TITLE_BEFORE.test(state.sliceDoc(Math.max(line.from, pos - 250), pos));
}

// `source` as a completion source of the Markdown text (not of HTML inside it), offered where
// `mayStart` holds.
export function offeredWhere(source: CompletionSource, mayStart: (state: EditorState, pos: number) => boolean): Extension {
  const data = [{ autocomplete: source }];
  return EditorState.languageData.of((state, pos, side) =>
    mayStart(state, pos) && markdownLanguage.isActiveAt(state, pos, side) ? data : [],
  );
}

// The Markdown language's own HTML tag source (the one `completeHTMLTags` registers), read from a
// state of one "<".
function languageTagSource(): CompletionSource | null {
  const state = EditorState.create({ doc: '<', extensions: markdown({ base: markdownLanguage }) });
  const sources = state.languageDataAt<CompletionSource>('autocomplete', 1);
  return sources.length === 1 ? sources[0] : null;
}

// The Markdown language as the note editor uses it: GitHub extensions, its key bindings, pasted
// URLs as links and HTML tag completion, the latter offered only after a "<".
export function noteMarkdown(): Extension {
  const tags = languageTagSource();
  const config = { base: markdownLanguage, addKeymap: true, pasteURLAsLink: true };
  if (!tags) return markdown({ ...config, completeHTMLTags: true });
  return [markdown({ ...config, completeHTMLTags: false }), offeredWhere(tags, tagNameMayStart)];
}
