// The masked secret field: left alone it hands back the masked form exactly as answered (so the
// stored secret stays, trailing blanks and all); the first key typed, pasted or deleted starts a
// new secret instead of editing the dots.
import { createRef } from 'react';
import { MantineProvider } from '@mantine/core';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SecretInput, type SecretInputHandle } from './SecretInput';

const MASK = '••••••••89  ';

function mount(initialMasked = MASK) {
  const handle = createRef<SecretInputHandle>();
  const onBlankChange = vi.fn();
  const utils = render(<SecretInput ref={handle} label="Bot token" placeholder="xoxb-..." initialMasked={initialMasked} onBlankChange={onBlankChange} />, {
    wrapper: MantineProvider,
  });
  const input = utils.container.querySelector('input')!;
  // What a browser does for a key: the event before the change, then the change.
  const key = (inputType: string, apply: (value: string) => string, data: string | null = null) => {
    fireEvent(input, new InputEvent('beforeinput', { inputType, data, bubbles: true, cancelable: true }));
    fireEvent.change(input, { target: { value: apply(input.value) } });
  };
  return { handle, input, key, onBlankChange };
}

describe('SecretInput', () => {
  afterEach(cleanup);

  it('untouched, it hands back the masked form as answered, trailing blanks included', () => {
    const { handle, input } = mount();
    expect(input.value).toBe(MASK);
    expect(handle.current!.value()).toBe(MASK);
  });

  it.each<[string, string, (v: string) => string, string | null, string]>([
    ['a key typed after the dots', 'insertText', (v) => v + 'x', 'x', 'x'],
    ['a pasted key with blanks around it', 'insertFromPaste', (v) => v + '  xoxb-new-key \n', null, 'xoxb-new-key'],
    ['Backspace', 'deleteContentBackward', (v) => v.slice(0, -1), null, ''],
  ])('%s starts a new secret', (_name, inputType, apply, data, stored) => {
    const { handle, input, key, onBlankChange } = mount();
    key(inputType, apply, data);
    expect(handle.current!.value()).toBe(stored);
    expect(input.value.includes('•')).toBe(false);
    expect(onBlankChange).toHaveBeenCalledWith(true);
    // Typing on goes into the new secret.
    const typed = input.value;
    key('insertText', (v) => v + 'yz', 'yz');
    expect(handle.current!.value()).toBe(`${typed}yz`.trim());
  });

  it('a new masked form after a save is untouched again; an empty field hands back what is typed', () => {
    const { handle, input, key } = mount('');
    key('insertText', (v) => v + 'secret ', 'secret ');
    expect(handle.current!.value()).toBe('secret');
    handle.current!.reset('••••••••cret');
    expect([input.value, handle.current!.value()]).toEqual(['••••••••cret', '••••••••cret']);
    key('insertText', (v) => v + 'n', 'n');
    expect(handle.current!.value()).toBe('n');
  });
});
