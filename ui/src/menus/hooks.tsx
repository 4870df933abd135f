import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { RefObject } from 'react';
import { clampMenuPosition } from './position';

export function useMenuPosition<T extends HTMLElement = HTMLDivElement>(
  x: number,
  y: number,
): { ref: RefObject<T | null>; position: { left: number; top: number } } {
  const ref = useRef<T | null>(null);
  const [position, setPosition] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) {
      setPosition({ left: x, top: y });
      return;
    }
    const rect = el.getBoundingClientRect();
    setPosition(
      clampMenuPosition(x, y, { width: rect.width, height: rect.height }, {
        width: window.innerWidth,
        height: window.innerHeight,
      }),
    );
  }, [x, y]);
  return { ref, position };
}

// Capture phase, so that handlers which stop propagation inside the page cannot hide the click.
export function useOutsidePointerDown(ref: RefObject<HTMLElement | null>, onOutside: () => void): void {
  const callback = useRef(onOutside);
  useEffect(() => {
    callback.current = onOutside;
  }, [onOutside]);
  useEffect(() => {
    const listener = (event: PointerEvent) => {
      const el = ref.current;
      if (el && event.target instanceof Node && el.contains(event.target)) return;
      callback.current();
    };
    document.addEventListener('pointerdown', listener, true);
    return () => document.removeEventListener('pointerdown', listener, true);
  }, [ref]);
}

// Transient menus close together: a mouse-down anywhere in the window, Escape, a window resize or any
// scroll (caught in the capture phase, so scrolling inside a panel counts). Menus stop mouse-downs
// inside themselves from reaching the window. `mouseDown: false` leaves outside clicks to a menu
// component that handles them itself.
export function useDismissTogether(open: boolean, close: () => void, { mouseDown = true }: { mouseDown?: boolean } = {}): void {
  const callback = useRef(close);
  useEffect(() => {
    callback.current = close;
  }, [close]);
  useEffect(() => {
    if (!open) return;
    const dismiss = () => callback.current();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') dismiss();
    };
    if (mouseDown) window.addEventListener('mousedown', dismiss);
    window.addEventListener('keydown', onKey);
    window.addEventListener('resize', dismiss);
    window.addEventListener('scroll', dismiss, true);
    return () => {
      if (mouseDown) window.removeEventListener('mousedown', dismiss);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', dismiss);
      window.removeEventListener('scroll', dismiss, true);
    };
  }, [open, mouseDown]);
}

/** Calls `onEscape` when Escape is pressed anywhere in the window. */
export function useEscapeKey(onEscape: () => void): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onEscape();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onEscape]);
}

export function MenuBackdrop({ onClose }: { onClose: () => void }) {
  useEscapeKey(onClose);
  return (
    <div
      className="modal-overlay"
      data-testid="menu-backdrop"
      style={{ background: 'transparent' }}
      onMouseDown={() => onClose()}
    />
  );
}
