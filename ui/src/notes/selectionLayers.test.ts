import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { selectionLayers } from './selectionLayers';
import './testDom';

describe('selectionLayers', () => {
  let view: EditorView;
  const drawn = () => view.scrollDOM.querySelector(':scope > .cm-cursorLayer') !== null;
  const settle = () => vi.advanceTimersByTime(50);

  beforeEach(() => {
    vi.useFakeTimers();
    const parent = document.body.appendChild(document.createElement('div'));
    document.body.appendChild(document.createElement('input'));
    view = new EditorView({
      parent,
      state: EditorState.create({ doc: 'hello world', extensions: [EditorState.allowMultipleSelections.of(true), selectionLayers] }),
    });
  });

  afterEach(() => {
    view.destroy();
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  it('draws the selection without the focus, and leaves it to the browser with the focus', () => {
    expect(drawn()).toBe(true);
    view.focus();
    settle();
    expect(view.hasFocus).toBe(true);
    expect(drawn()).toBe(false);
    document.querySelector('input')!.focus();
    settle();
    expect(view.hasFocus).toBe(false);
    expect(drawn()).toBe(true);
  });

  it('draws several selections while focused, and stops again when one is left', () => {
    view.focus();
    settle();
    view.dispatch({ selection: EditorSelection.create([EditorSelection.cursor(1), EditorSelection.cursor(7)]) });
    expect(drawn()).toBe(true);
    view.dispatch({ changes: { from: 0, insert: 'x' } });
    expect(drawn()).toBe(true);
    view.dispatch({ selection: { anchor: 3 } });
    expect(drawn()).toBe(false);
  });

  it('keeps the text and the selection through each switch', () => {
    view.focus();
    settle();
    view.dispatch({ selection: EditorSelection.create([EditorSelection.range(0, 5), EditorSelection.cursor(8)]) });
    view.dispatch({ selection: EditorSelection.single(2, 4) });
    expect(view.state.doc.toString()).toBe('hello world');
    expect(view.state.selection.main).toMatchObject({ from: 2, to: 4 });
  });
});
