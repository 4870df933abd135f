// A list that floats below its cell in a layer of its own (marked data-portal, so the cell's edit
// does not end when it is used): placed at the cell's left edge, above it when there is no room below.
import { useLayoutEffect, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';

const GAP = 4;
const MAX_HEIGHT = 320;

interface Place {
  left: number;
  top: number;
  maxHeight: number;
}

function placeBelow(anchor: HTMLElement): Place {
  const cell = anchor.closest<HTMLElement>('.table-grid-cell') ?? anchor;
  const c = cell.getBoundingClientRect();
  // An editor that grew past its cell (wrapped pills) keeps the list below itself.
  const bottom = Math.max(c.bottom, anchor.getBoundingClientRect().bottom);
  const below = window.innerHeight - bottom - GAP * 2;
  const above = c.top - GAP * 2;
  if (below >= Math.min(MAX_HEIGHT, 160) || below >= above) return { left: c.left, top: bottom + GAP, maxHeight: Math.max(80, Math.min(MAX_HEIGHT, below)) };
  const maxHeight = Math.min(MAX_HEIGHT, above);
  return { left: c.left, top: c.top - GAP - maxHeight, maxHeight };
}

export function FloatingList(props: {
  anchor: RefObject<HTMLElement | null>;
  id?: string;
  role?: string;
  className?: string;
  label?: string;
  multiselectable?: boolean;
  children: ReactNode;
}) {
  const [place, setPlace] = useState<Place | null>(null);
  useLayoutEffect(() => {
    let frame = 0;
    const update = () => {
      if (props.anchor.current) setPlace(placeBelow(props.anchor.current));
      // The anchor's ref is attached after this list's first layout pass: try again in the next frame.
      else frame = requestAnimationFrame(update);
    };
    // Within the same commit the parent's ref may still be empty, so the first try waits a microtask.
    queueMicrotask(update);
    window.addEventListener('resize', update);
    window.addEventListener('scroll', update, true);
    // Picks that wrap onto another line grow the anchor: the list moves down with it.
    const grows = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : null;
    queueMicrotask(() => props.anchor.current && grows?.observe(props.anchor.current));
    return () => {
      cancelAnimationFrame(frame);
      grows?.disconnect();
      window.removeEventListener('resize', update);
      window.removeEventListener('scroll', update, true);
    };
  }, [props.anchor]);
  const style = place
    ? { left: Math.max(GAP, Math.min(place.left, window.innerWidth - 160)), top: place.top, maxHeight: place.maxHeight }
    : { left: 0, top: 0, opacity: 0 };
  return createPortal(
    <div
      id={props.id}
      role={props.role}
      aria-label={props.label}
      aria-multiselectable={props.multiselectable || undefined}
      data-portal="true"
      className={['cell-dropdown cell-list', props.className].filter(Boolean).join(' ')}
      style={style}
      // The input keeps the focus while the list is used.
      onMouseDown={(e) => e.preventDefault()}
    >
      {props.children}
    </div>,
    document.body,
  );
}
