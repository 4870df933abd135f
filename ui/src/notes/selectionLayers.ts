// Who draws the cursor and the selection. The editor library can draw them itself, which it must to
// show several selections at once and a selection while the editor has no focus; but it places
// that drawing after the browser has laid out each change, so every typed key pays a second style
// and layout pass and a longer frame. While the editor has the focus and one selection, the
// browser's own caret and selection show instead (coloured in base.css); the drawn layers come
// back as soon as the focus leaves or a second selection appears.

import { Compartment, EditorState, StateEffect, StateField, type Extension, type Transaction } from '@codemirror/state';
import { EditorView, drawSelection } from '@codemirror/view';

const drawnLayers = drawSelection();
const drawn = new Compartment();

const setFocused = StateEffect.define<boolean>();

function focusAfter(value: boolean, tr: Transaction): boolean {
  for (const effect of tr.effects) if (effect.is(setFocused)) value = effect.value;
  return value;
}

const focused = StateField.define<boolean>({ create: () => false, update: focusAfter });

export const selectionLayers: Extension = [
  focused,
  // A new editor has no focus yet, so it starts with the drawn layers.
  drawn.of(drawnLayers),
  EditorView.focusChangeEffect.of((_state, focusing) => setFocused.of(focusing)),
  EditorState.transactionExtender.of((tr) => {
    const wanted = !focusAfter(tr.startState.field(focused), tr) || tr.newSelection.ranges.length > 1;
    const shown = drawn.get(tr.startState) === drawnLayers;
    return wanted === shown ? null : { effects: drawn.reconfigure(wanted ? drawnLayers : []) };
  }),
];
