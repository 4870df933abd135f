// The note editor's Markdown editing, shared by every editor of Markdown text: the language with
// its key bindings, the note's token colours and link handling, line wrapping and the formatting keys.

import { EditorState, Prec, type Extension } from '@codemirror/state';
import { EditorView, crosshairCursor, dropCursor, highlightSpecialChars, keymap, rectangularSelection } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete';
import { bracketMatching, indentOnInput } from '@codemirror/language';
import { livePreviewExtension, noteHighlightStyle } from './livePreview';
import { noteMarkdown } from './completionSources';
import { formattingKeymap } from './formatting';
import { noteEditorTheme } from './editorTheme';
import { cursorBlink } from './cursorBlink';
import { selectionLayers } from './selectionLayers';

// The editing set's pieces by name, in the order they are set up (the typing bench leaves pieces
// out by these names to see what each costs).
export const editingPieces: Readonly<Record<string, () => Extension>> = {
  specialChars: () => highlightSpecialChars(),
  history: () => history(),
  selectionLayers: () => selectionLayers,
  dropCursor: () => dropCursor(),
  multipleSelections: () => EditorState.allowMultipleSelections.of(true),
  indentOnInput: () => indentOnInput(),
  bracketMatching: () => bracketMatching(),
  closeBrackets: () => closeBrackets(),
  autocompletion: () => autocompletion(),
  rectangularSelection: () => [rectangularSelection(), crosshairCursor()],
  selectionMatches: () => highlightSelectionMatches(),
  keymap: () => keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...searchKeymap, ...historyKeymap, ...completionKeymap, indentWithTab]),
};

export function editingSet(): Extension {
  return Object.values(editingPieces).map((make) => make());
}

// Links open through `openUrl` on a plain primary click.
export function markdownEditing(openUrl: (url: string) => void): Extension {
  return [
    editingSet(),
    noteMarkdown(),
    noteHighlightStyle,
    livePreviewExtension(openUrl),
    EditorView.lineWrapping,
    Prec.high(formattingKeymap),
    noteEditorTheme,
    cursorBlink,
  ];
}
