import { afterEach, describe, expect, it } from 'vitest';
import { keepTypingInside } from './typingStaysInside';

describe('keepTypingInside', () => {
  const host = document.createElement('div');
  const inner = document.createElement('div');
  host.append(inner);
  document.body.append(host);
  let remove = () => {};
  afterEach(() => remove());

  const reachesOutside = (event: Event) => {
    let seen = false;
    const outside = () => (seen = true);
    document.body.addEventListener(event.type, outside);
    inner.dispatchEvent(event);
    document.body.removeEventListener(event.type, outside);
    return seen;
  };

  it.each([
    ['a typed letter', new KeyboardEvent('keydown', { key: 'a', bubbles: true }), false],
    ['a typed space', new KeyboardEvent('keypress', { key: ' ', bubbles: true }), false],
    ['the key released', new KeyboardEvent('keyup', { key: 'a', bubbles: true }), false],
    ['inserted text', new InputEvent('input', { inputType: 'insertText', data: 'a', bubbles: true }), false],
    ['text about to be inserted', new InputEvent('beforeinput', { inputType: 'insertText', data: 'a', bubbles: true }), false],
    ['Ctrl+S', new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true }), true],
    ['Cmd+Z', new KeyboardEvent('keydown', { key: 'z', metaKey: true, bubbles: true }), true],
    ['Alt+letter', new KeyboardEvent('keydown', { key: 'x', altKey: true, bubbles: true }), true],
    ['Escape', new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }), true],
    ['Enter', new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }), true],
    ['a key inside a composition', new KeyboardEvent('keydown', { key: 'a', isComposing: true, bubbles: true }), true],
    ['a deletion', new InputEvent('input', { inputType: 'deleteContentBackward', bubbles: true }), true],
    ['pasted text', new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }), true],
  ] as const)('%s: reaches outside the editor only when it is not plain typing', (...args) => {
    const [, event, expected] = args as unknown as [string, Event, boolean];
    remove = keepTypingInside(host);
    expect(reachesOutside(event)).toBe(expected);
  });

  it('stops nothing once removed', () => {
    keepTypingInside(host)();
    expect(reachesOutside(new KeyboardEvent('keydown', { key: 'a', bubbles: true }))).toBe(true);
  });
});
