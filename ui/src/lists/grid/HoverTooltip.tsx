// A multi-line tooltip that opens after a delay on hover or focus (never on touch) and stays inside the page.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

const MARGIN = 8;
const GAP = 6;

export interface HoverTooltipProps {
  label: string;
  delay: number;
  placement?: 'right' | 'bottom';
  children: ReactNode;
  className?: string;
}

/** Left and top of a box placed beside its anchor, flipped and shifted to stay `MARGIN` inside the page. */
export function placeTooltip(
  anchor: { left: number; top: number; right: number; bottom: number },
  size: { width: number; height: number },
  page: { width: number; height: number },
  placement: 'right' | 'bottom',
): { left: number; top: number } {
  const clamp = (v: number, max: number) => Math.max(MARGIN, Math.min(v, max - MARGIN));
  if (placement === 'right') {
    let left = anchor.right + GAP;
    if (left + size.width > page.width - MARGIN) left = anchor.left - GAP - size.width;
    return { left: clamp(left, page.width - size.width), top: clamp(anchor.top, page.height - size.height) };
  }
  let top = anchor.bottom + GAP;
  if (top + size.height > page.height - MARGIN) top = anchor.top - GAP - size.height;
  return { left: clamp(anchor.left, page.width - size.width), top: clamp(top, page.height - size.height) };
}

export function HoverTooltip({ label, delay, placement = 'bottom', children, className }: HoverTooltipProps) {
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const anchorRef = useRef<HTMLSpanElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stop = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const show = () => {
    stop();
    timer.current = setTimeout(() => setOpen(true), delay);
  };
  const hide = () => {
    stop();
    setOpen(false);
    setPos(null);
  };
  useEffect(() => stop, []);
  useLayoutEffect(() => {
    if (!open || !anchorRef.current || !boxRef.current) return;
    const a = anchorRef.current.getBoundingClientRect();
    const b = boxRef.current.getBoundingClientRect();
    setPos(placeTooltip(a, { width: b.width, height: b.height }, { width: window.innerWidth, height: window.innerHeight }, placement));
  }, [open, placement, label]);
  return (
    <span
      ref={anchorRef}
      className={className}
      style={{ display: 'inline-flex', maxWidth: '100%', minWidth: 0 }}
      onPointerEnter={(e) => {
        if (e.pointerType !== 'touch') show();
      }}
      onPointerLeave={hide}
      onFocus={show}
      onBlur={hide}
      onPointerDown={hide}
    >
      {children}
      {open && label && (
        <div
          ref={boxRef}
          role="tooltip"
          className="grid-tooltip"
          style={{
            position: 'fixed',
            left: pos?.left ?? 0,
            top: pos?.top ?? 0,
            visibility: pos ? 'visible' : 'hidden',
            width: 280,
            whiteSpace: 'pre-line',
            zIndex: 1100,
            pointerEvents: 'none',
            fontSize: 12,
            padding: '6px 8px',
            borderRadius: 4,
            background: 'var(--mantine-color-dark-6, #333)',
            color: 'var(--mantine-color-white, #fff)',
          }}
        >
          {label}
        </div>
      )}
    </span>
  );
}
