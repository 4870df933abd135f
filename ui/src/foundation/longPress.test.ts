import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LongPressTracker } from './longPress';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('LongPressTracker', () => {
  it('fires after 500 ms with the start point and suppresses the following tap', () => {
    const tracker = new LongPressTracker();
    const callback = vi.fn();
    tracker.start('a', { clientX: 5, clientY: 7 }, callback);
    vi.advanceTimersByTime(499);
    expect(callback).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(callback).toHaveBeenCalledWith(expect.objectContaining({ clientX: 5, clientY: 7 }));
    const end = { preventDefault: vi.fn() };
    tracker.end('a', end);
    expect(end.preventDefault).toHaveBeenCalledOnce();
    // The next, short tap is not suppressed.
    tracker.start('a', { clientX: 5, clientY: 7 }, callback);
    const tap = { preventDefault: vi.fn() };
    tracker.end('a', tap);
    expect(tap.preventDefault).not.toHaveBeenCalled();
  });

  it.each([
    [{ clientX: 10, clientY: 0 }, true],
    [{ clientX: 6, clientY: 8 }, true],
    [{ clientX: 11, clientY: 0 }, false],
    [{ clientX: 8, clientY: 8 }, false],
  ])('a move to %j keeps the press: %s', (to, fires) => {
    const tracker = new LongPressTracker();
    const callback = vi.fn();
    tracker.start('a', { clientX: 0, clientY: 0 }, callback);
    tracker.move(to);
    vi.advanceTimersByTime(600);
    expect(callback).toHaveBeenCalledTimes(fires ? 1 : 0);
  });

  it('a new start cancels the pending press; an end before 500 ms fires nothing', () => {
    const tracker = new LongPressTracker();
    const first = vi.fn();
    const second = vi.fn();
    tracker.start('a', { clientX: 0, clientY: 0 }, first);
    tracker.start('b', { clientX: 0, clientY: 0 }, second);
    vi.advanceTimersByTime(500);
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([0, 1]);
    tracker.start('c', { clientX: 0, clientY: 0 }, first);
    tracker.end('c');
    vi.advanceTimersByTime(1000);
    expect(first).not.toHaveBeenCalled();
  });
});
