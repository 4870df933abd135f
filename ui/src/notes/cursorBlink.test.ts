import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView, drawSelection } from '@codemirror/view';
import { CURSOR_OFF_CLASS, cursorBlink } from './cursorBlink';
import './testDom';

describe('cursorBlink', () => {
  let view: EditorView;
  const off = () => view.scrollDOM.querySelector('.cm-cursorLayer')!.classList.contains(CURSOR_OFF_CLASS);

  beforeEach(() => {
    vi.useFakeTimers();
    const parent = document.body.appendChild(document.createElement('div'));
    view = new EditorView({ parent, state: EditorState.create({ doc: 'hello world', extensions: [drawSelection(), cursorBlink] }) });
    view.focus();
    vi.advanceTimersByTime(50);
    expect(view.hasFocus).toBe(true);
  });

  afterEach(() => {
    view.destroy();
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  it('shows the cursor for half of each period, then hides it, by turns', () => {
    expect(off()).toBe(false);
    vi.advanceTimersByTime(600);
    expect(off()).toBe(true);
    vi.advanceTimersByTime(600);
    expect(off()).toBe(false);
    vi.advanceTimersByTime(600);
    expect(off()).toBe(true);
  });

  it('shows the cursor again on typing and moving, and starts the period anew', () => {
    vi.advanceTimersByTime(700);
    expect(off()).toBe(true);
    view.dispatch({ changes: { from: 5, insert: '!' }, selection: { anchor: 6 } });
    expect(off()).toBe(false);
    vi.advanceTimersByTime(550);
    expect(off()).toBe(false);
    view.dispatch({ selection: { anchor: 1 } });
    vi.advanceTimersByTime(550);
    expect(off()).toBe(false);
    vi.advanceTimersByTime(100);
    expect(off()).toBe(true);
  });

  it('stops blinking, cursor shown, when the editor loses the focus', () => {
    vi.advanceTimersByTime(700);
    view.contentDOM.blur();
    vi.advanceTimersByTime(50);
    expect(view.hasFocus).toBe(false);
    expect(off()).toBe(false);
    vi.advanceTimersByTime(5000);
    expect(off()).toBe(false);
  });
});
