// The paste command's fallback: what the browser's paste event carries reaches the grid once, and
// no other paste handler of the page sees that event.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { pasteByCommand } from './useGridClipboard';

function pasteEvent(data: Record<string, string>): Event {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { getData: (type: string) => data[type] ?? '' } });
  return event;
}

describe('pasteByCommand', () => {
  afterEach(() => vi.restoreAllMocks());

  it('hands the text of the paste event to the grid and keeps it from the other handlers', () => {
    const container = document.createElement('div');
    document.body.appendChild(container);
    const other = vi.fn();
    container.addEventListener('paste', other);
    // The command fires its paste event at the focused element, at once.
    document.execCommand = vi.fn(() => container.dispatchEvent(pasteEvent({ 'text/plain': 'Acme\tBerlin' })));
    const paste = vi.fn();
    expect(pasteByCommand(paste)).toBe(true);
    expect(paste).toHaveBeenCalledWith('', 'Acme\tBerlin');
    expect(other).not.toHaveBeenCalled();
    // Later pastes are the page's own again.
    container.dispatchEvent(pasteEvent({ 'text/plain': 'x' }));
    expect(other).toHaveBeenCalledTimes(1);
    expect(paste).toHaveBeenCalledTimes(1);
    container.remove();
  });

  it.each<[string, () => boolean]>([
    ['refuses', () => false],
    ['throws', () => {
      throw new Error('not supported');
    }],
  ])('a paste command that %s pastes nothing', (_name, command) => {
    document.execCommand = vi.fn(command);
    const paste = vi.fn();
    expect(pasteByCommand(paste)).toBe(false);
    expect(paste).not.toHaveBeenCalled();
  });
});
