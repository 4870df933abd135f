// Select all in a note selects its body. The front matter (the tags among it) lives folded at the
// top of the editor's text, out of sight: what the user then does to the selection, a Backspace
// or typing over it, must not take the hidden block with it.
import { EditorSelection, Prec } from '@codemirror/state';
import { keymap } from '@codemirror/view';
import type { CommandTarget } from './formatting';
import { bodyStart, frontMatterRange } from './frontMatter';

export function selectBody(target: CommandTarget): boolean {
  const { state } = target;
  const text = state.doc.toString();
  const block = frontMatterRange(text);
  // No front matter, or the selection reaches into it (it shows, edited as text): the usual
  // select all.
  if (!block || state.selection.ranges.some((r) => r.from <= block.to)) return false;
  target.dispatch(state.update({ selection: EditorSelection.single(bodyStart(text), state.doc.length), userEvent: 'select' }));
  return true;
}

export const bodySelectAll = Prec.high(keymap.of([{ key: 'Mod-a', run: selectBody }]));
