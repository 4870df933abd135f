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

  it.each<{ name: string; event: Event; outside: boolean }>([
    { name: 'a typed letter', event: new KeyboardEvent('keydown', { key: 'a', bubbles: true }), outside: false },
    { name: 'a typed space', event: new KeyboardEvent('keypress', { key: ' ', bubbles: true }), outside: false },
    { name: 'the key released', event: new KeyboardEvent('keyup', { key: 'a', bubbles: true }), outside: false },
    { name: 'inserted text', event: new InputEvent('input', { inputType: 'insertText', data: 'a', bubbles: true }), outside: false },
    { name: 'text about to be inserted', event: new InputEvent('beforeinput', { inputType: 'insertText', data: 'a', bubbles: true }), outside: false },
    { name: 'Ctrl+S', event: new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true }), outside: true },
    { name: 'Cmd+Z', event: new KeyboardEvent('keydown', { key: 'z', metaKey: true, bubbles: true }), outside: true },
    { name: 'Alt+letter', event: new KeyboardEvent('keydown', { key: 'x', altKey: true, bubbles: true }), outside: true },
    { name: 'Escape', event: new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }), outside: true },
    { name: 'Enter', event: new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }), outside: true },
    { name: 'a key inside a composition', event: new KeyboardEvent('keydown', { key: 'a', isComposing: true, bubbles: true }), outside: true },
    { name: 'a deletion', event: new InputEvent('input', { inputType: 'deleteContentBackward', bubbles: true }), outside: true },
    { name: 'pasted text', event: new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }), outside: true },
  ])('$name reaches outside the editor: $outside', ({ event, outside }) => {
    remove = keepTypingInside(host);
    expect(reachesOutside(event)).toBe(outside);
  });

  it('stops nothing once removed', () => {
    keepTypingInside(host)();
    expect(reachesOutside(new KeyboardEvent('keydown', { key: 'a', bubbles: true }))).toBe(true);
  });
});
