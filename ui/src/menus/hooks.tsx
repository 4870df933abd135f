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

export function MenuBackdrop({ onClose }: { onClose: () => void }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div
      className="modal-overlay"
      data-testid="menu-backdrop"
      style={{ background: 'transparent' }}
      onMouseDown={() => onClose()}
    />
  );
}
