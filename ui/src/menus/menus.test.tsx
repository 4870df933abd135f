import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { useRef } from 'react';
import { clampMenuPosition, MenuBackdrop, useDismissTogether, useOutsidePointerDown } from '.';

afterEach(cleanup);

describe('clampMenuPosition', () => {
  const viewport = { width: 800, height: 600 };
  it.each([
    [100, 100, { left: 100, top: 100 }],
    [790, 590, { left: 600, top: 400 }],
    [-5, -5, { left: 0, top: 0 }],
  ])('(%d, %d) → %j', (x, y, expected) => {
    expect(clampMenuPosition(x, y, { width: 200, height: 200 }, viewport)).toEqual(expected);
  });
  it('a menu larger than the window starts at 0, never negative', () => {
    expect(clampMenuPosition(50, 50, { width: 900, height: 700 }, viewport)).toEqual({ left: 0, top: 0 });
  });
});

function Outside({ onOutside }: { onOutside(): void }) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePointerDown(ref, onOutside);
  return (
    <div>
      <div ref={ref} data-testid="inside" />
      <div data-testid="outside" onPointerDown={(e) => e.stopPropagation()} />
    </div>
  );
}

describe('outside pointer and backdrop', () => {
  it('only pointer-downs outside call back, even when propagation stops', () => {
    const onOutside = vi.fn();
    const { getByTestId } = render(<Outside onOutside={onOutside} />);
    fireEvent.pointerDown(getByTestId('inside'));
    expect(onOutside).not.toHaveBeenCalled();
    fireEvent.pointerDown(getByTestId('outside'));
    expect(onOutside).toHaveBeenCalledTimes(1);
  });

  it('backdrop closes on mouse down and on Escape', () => {
    const onClose = vi.fn();
    const { getByTestId } = render(<MenuBackdrop onClose={onClose} />);
    fireEvent.mouseDown(getByTestId('menu-backdrop'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

function Dismissable({ open, onClose, mouseDown }: { open: boolean; onClose(): void; mouseDown?: boolean }) {
  useDismissTogether(open, onClose, { mouseDown });
  return null;
}

describe('menus closing together', () => {
  it.each([
    ['a mouse-down in the window', () => fireEvent.mouseDown(window), 1],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' }), 1],
    ['another key', () => fireEvent.keyDown(window, { key: 'a' }), 0],
    ['a window resize', () => fireEvent(window, new Event('resize')), 1],
    ['a scroll inside any element', () => fireEvent.scroll(document.body), 1],
  ])('%s closes an open menu', (_what, act, calls) => {
    const onClose = vi.fn();
    render(<Dismissable open onClose={onClose} />);
    act();
    expect(onClose).toHaveBeenCalledTimes(calls);
  });

  it('a closed menu listens to nothing, and outside clicks can be left to the menu itself', () => {
    const closed = vi.fn();
    render(<Dismissable open={false} onClose={closed} />);
    const selfHandled = vi.fn();
    render(<Dismissable open onClose={selfHandled} mouseDown={false} />);
    fireEvent.mouseDown(window);
    fireEvent(window, new Event('resize'));
    expect(closed).not.toHaveBeenCalled();
    expect(selfHandled).toHaveBeenCalledTimes(1);
  });
});
