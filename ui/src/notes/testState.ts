// Editor states for tests, written with markers: "¦" is a cursor, "«" and "»" bound a selection
// (anchor at «). Several markers make several ranges.
import { EditorSelection, EditorState, type Extension, type Transaction } from '@codemirror/state';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import type { CommandTarget } from './formatting';

export function makeState(marked: string, extensions: Extension[] = []): EditorState {
  let text = '';
  const ranges = [];
  let anchor = -1;
  for (const ch of marked) {
    if (ch === '¦') ranges.push(EditorSelection.cursor(text.length));
    else if (ch === '«') anchor = text.length;
    else if (ch === '»') ranges.push(EditorSelection.range(anchor, text.length));
    else text += ch;
  }
  if (ranges.length === 0) ranges.push(EditorSelection.cursor(0));
  // Commands and decorations read the tree, so every test state starts fully parsed.
  return parsed(
    EditorState.create({
      doc: text,
      selection: EditorSelection.create(ranges),
      extensions: [EditorState.allowMultipleSelections.of(true), markdown({ base: markdownLanguage }), ...extensions],
    }),
  );
}

/** The state with its whole document parsed. A state's tree only takes what the parser reached
 * within its first 20 ms, which a loaded machine can miss even on a short text; parsing on
 * (ensureSyntaxTree) does not hand the tree to that state, an empty transaction does. */
export function parsed(state: EditorState): EditorState {
  ensureSyntaxTree(state, state.doc.length, 1e9);
  return state.update({}).state;
}

export function showState(state: EditorState): string {
  const marks: { pos: number; text: string }[] = [];
  for (const r of state.selection.ranges) {
    if (r.empty) marks.push({ pos: r.head, text: '¦' });
    else {
      marks.push({ pos: r.anchor, text: '«' });
      marks.push({ pos: r.head, text: '»' });
    }
  }
  let out = state.doc.toString();
  for (const m of marks.sort((a, b) => b.pos - a.pos)) out = out.slice(0, m.pos) + m.text + out.slice(m.pos);
  return out;
}

export function runCommand(marked: string, command: (t: CommandTarget) => boolean): { result: boolean; after: string } {
  let state = makeState(marked);
  const target: CommandTarget = {
    get state() {
      return state;
    },
    dispatch: (tr: Transaction) => {
      state = tr.state;
    },
  };
  const result = command(target);
  return { result, after: showState(state) };
}
