import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { BarButton } from './BarButton';
import type { ButtonText } from './panels';

const filtered: ButtonText = { text: 'Filtered by Title, N', label: 'Filter (2 applied)', active: true, count: 2 };
const idle: ButtonText = { text: 'Filter', label: 'Filter', active: false, count: 0 };

function touch(el: Element, type: 'touchStart' | 'touchMove' | 'touchEnd', x = 10, y = 10) {
  const touches = type === 'touchEnd' ? [] : [{ clientX: x, clientY: y }];
  fireEvent[type](el, { touches, changedTouches: [{ clientX: x, clientY: y }] });
}

const tip = () => screen.queryByRole('tooltip')?.textContent ?? null;

describe('bar button texts', () => {
  afterEach(cleanup);
  it.each([
    [false, idle, 'Filter', null],
    [false, filtered, 'Filtered by Title, N', 'Filtered by Title, N'],
    [true, idle, '', null],
    [true, filtered, '2', '2'],
  ])('mobile %j, %j: text %j, badge %j', (mobile, button, text, badge) => {
    render(<BarButton button={button} icon={null} mobile={mobile} onClick={() => {}} />);
    const el = screen.getByRole('button', { name: button.label });
    expect(el.textContent).toBe(text);
    expect(el.querySelector('.view-bar-button-badge')?.textContent ?? null).toBe(badge);
    expect(el.classList.contains('active')).toBe(button.active);
  });
});

describe('long-press tooltip on a phone', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  // Each step: advance the clock, then optionally a touch event; the tooltip text expected after it.
  type Step = [ms: number, event: 'touchStart' | 'touchMove' | 'touchEnd' | null, x: number, shown: boolean];
  it.each<[string, Step[]]>([
    ['a short tap shows nothing', [[0, 'touchStart', 10, false], [300, 'touchEnd', 10, false], [2000, null, 0, false]]],
    ['a held press shows it for 3 s', [[0, 'touchStart', 10, false], [499, null, 0, false], [1, null, 0, true], [2999, null, 0, true], [1, null, 0, false]]],
    ['lifting the finger hides it 1.5 s later', [[0, 'touchStart', 10, false], [600, 'touchEnd', 10, true], [1499, null, 0, true], [1, null, 0, false]]],
    ['lifting near the end keeps the earlier expiry', [[0, 'touchStart', 10, false], [3000, 'touchEnd', 10, true], [500, null, 0, false]]],
    ['a move of 10 px keeps it, more hides it at once', [[0, 'touchStart', 10, false], [600, 'touchMove', 20, true], [0, 'touchMove', 21, false]]],
    ['a move before the press fires cancels the press', [[0, 'touchStart', 10, false], [200, 'touchMove', 30, false], [2000, null, 0, false]]],
  ])('%s', (_name, steps) => {
    render(<BarButton button={filtered} icon={null} mobile onClick={() => {}} />);
    const el = screen.getByRole('button', { name: filtered.label });
    for (const [ms, event, x, shown] of steps) {
      act(() => {
        vi.advanceTimersByTime(ms);
      });
      if (event) act(() => touch(el, event, x));
      expect(tip()).toBe(shown ? 'Filtered by Title, N' : null);
    }
  });

  it('no tooltip on a desktop host', () => {
    render(<BarButton button={filtered} icon={null} onClick={() => {}} />);
    const el = screen.getByRole('button', { name: filtered.label });
    touch(el, 'touchStart');
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(tip()).toBeNull();
  });
});
