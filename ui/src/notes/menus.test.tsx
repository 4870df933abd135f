import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { Prec } from '@codemirror/state';
import { EditorContextMenu, commentTooltip } from './EditorContextMenu';
import { MobileFormattingBar, keyboardInset, nextHeadingLevel } from './MobileFormattingBar';
import { isEditableTarget, isUndoChord } from './undoChord';
import { formattingKeymap, currentHeadingLevel } from './formatting';
import { makeState, showState } from './testState';
import './testDom';

afterEach(cleanup);

function viewOf(marked: string): EditorView {
  return new EditorView({ state: makeState(marked, [Prec.high(formattingKeymap)]) });
}

describe('formatting keys', () => {
  it.each([
    ['Ctrl+I toggles italic', 'a «b»', { key: 'i', ctrlKey: true }, 'a *«b»*'],
    ['Ctrl+B on an empty selection', 'x¦', { key: 'b', ctrlKey: true }, 'x**¦**'],
    ['Ctrl+Shift+X strikes through', '«s»', { key: 'X', ctrlKey: true, shiftKey: true, keyCode: 88 }, '~~«s»~~'],
    ['Ctrl+2 makes a heading', 'T¦', { key: '2', ctrlKey: true }, '## T¦'],
    ['Ctrl+K inserts a link', '«go»', { key: 'k', ctrlKey: true }, '[go](¦)'],
  ])('%s', (_name, marked, init, expected) => {
    const view = viewOf(marked);
    const handled = runScopeHandlers(view, new KeyboardEvent('keydown', init), 'editor');
    expect(handled).toBe(true);
    expect(showState(view.state)).toBe(expected);
    view.destroy();
  });
});

describe('undo chord', () => {
  const base = { key: 'z', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, defaultPrevented: false };
  it.each([
    [{ ctrlKey: true }, true],
    [{ metaKey: true, key: 'Z' }, true],
    [{ ctrlKey: true, shiftKey: true }, false],
    [{ ctrlKey: true, altKey: true }, false],
    [{ ctrlKey: true, defaultPrevented: true }, false],
    [{}, false],
    [{ ctrlKey: true, key: 'y' }, false],
  ])('isUndoChord(%j) = %s', (over, expected) => {
    expect(isUndoChord({ ...base, ...over })).toBe(expected);
  });

  it.each([
    ['<input>', 'input', true],
    ['<textarea></textarea>', 'textarea', true],
    ['<select></select>', 'select', true],
    ['<div contenteditable="true"><span>x</span></div>', 'span', true],
    ['<div role="dialog"><button>b</button></div>', 'button', true],
    ['<header><button>b</button></header>', 'button', false],
    ['<div contenteditable="false"><span>x</span></div>', 'span', false],
  ])('isEditableTarget(%s)', (html, selector, expected) => {
    const host = document.createElement('div');
    host.innerHTML = html;
    document.body.append(host);
    expect(isEditableTarget(host.querySelector(selector))).toBe(expected);
    host.remove();
  });
});

describe('EditorContextMenu', () => {
  it.each([
    [true, true, 'Comment on selection'],
    [false, true, 'Select text to add a comment'],
    [true, false, 'Inactive outside workbooks'],
  ])('comment tooltip with selection %s and commenting %s', (sel, enabled, title) => {
    expect(commentTooltip(sel, enabled)).toBe(title);
  });

  it('runs a command on the view, then closes; comment is disabled without a selection', () => {
    const view = viewOf('Title¦');
    const onClose = vi.fn();
    render(<EditorContextMenu x={10} y={10} view={view} onClose={onClose} onComment={() => {}} />);
    const comment = screen.getByRole('button', { name: 'Comment' }) as HTMLButtonElement;
    expect(comment.disabled).toBe(true);
    expect(comment.title).toBe('Select text to add a comment');
    expect(screen.queryByRole('button', { name: 'Wiki link' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Heading 1' }));
    expect(view.state.doc.toString()).toBe('# Title');
    expect(onClose).toHaveBeenCalled();
    view.destroy();
  });

  it('closes on a pointer press outside', () => {
    const view = viewOf('x');
    const onClose = vi.fn();
    render(<EditorContextMenu x={0} y={0} view={view} onClose={onClose} />);
    fireEvent.pointerDown(document.body);
    expect(onClose).toHaveBeenCalled();
    view.destroy();
  });
});

describe('MobileFormattingBar', () => {
  it('cycles the heading button through plain, H1..H4 and plain', () => {
    const view = viewOf('line¦');
    render(<MobileFormattingBar view={view} visible />);
    const labels: string[] = [];
    for (let i = 0; i < 5; i++) {
      const button = screen.getByRole('button', { name: /^Heading/ });
      labels.push(button.getAttribute('aria-label') ?? '');
      fireEvent.mouseDown(button);
    }
    expect(labels).toEqual(['Heading', 'Heading (H1)', 'Heading (H2)', 'Heading (H3)', 'Heading (H4)']);
    expect(view.state.doc.toString()).toBe('line');
    expect(currentHeadingLevel(view.state)).toBe(0);
    view.destroy();
  });

  it('the overflow menu offers the wiki link only when enabled', () => {
    const view = viewOf('x');
    render(<MobileFormattingBar view={view} visible wikiLinkEnabled={false} />);
    fireEvent.mouseDown(screen.getByRole('button', { name: 'More formatting options' }));
    expect(screen.getByRole('button', { name: 'Inline Code' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Wiki Link…' })).toBeNull();
    view.destroy();
  });

  it.each([
    [{ innerHeight: 800, visualViewport: null }, 0],
    [{ innerHeight: 800, visualViewport: { height: 500, offsetTop: 0 } }, 300],
    [{ innerHeight: 800, visualViewport: { height: 700, offsetTop: 200 } }, 0],
  ])('keyboardInset %#', (win, inset) => {
    expect(keyboardInset(win as unknown as Window)).toBe(inset);
  });

  it.each([
    [0, 1],
    [1, 2],
    [3, 4],
    [4, 4],
  ])('next heading level after %d is %d', (level, next) => {
    expect(nextHeadingLevel(level)).toBe(next);
  });
});
