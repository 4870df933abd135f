import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { useRef } from 'react';
import { clampMenuPosition, MenuBackdrop, useOutsidePointerDown } from '.';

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
