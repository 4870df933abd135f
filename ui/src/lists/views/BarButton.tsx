// The view bar's buttons and the popovers below them. Popovers sit in fixed position under their
// button, so the sideways-scrolling bar of a phone does not clip them.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { PressTooltip } from './pressTooltip';
import type { ButtonText } from './panels';
import './views.css';

interface BarButtonProps {
  button: ButtonText;
  icon: ReactNode;
  mobile?: boolean;
  expanded?: boolean;
  className?: string;
  onClick: () => void;
}

/**
 * The text when nothing applies, else the text in a badge; on a phone only the count in the
 * badge, with the full text as a tooltip on a long press.
 */
export function BarButton({ button, icon, mobile, expanded, className, onClick }: BarButtonProps) {
  const [tip, setTip] = useState<{ left: number; top: number } | null>(null);
  const self = useRef<HTMLButtonElement>(null);
  const tracker = useRef<PressTooltip | null>(null);
  // Fixed under the button: the phone's scrolling bar would clip anything inside it.
  if (mobile && !tracker.current) {
    tracker.current = new PressTooltip((visible) => {
      const r = self.current?.getBoundingClientRect();
      setTip(visible ? { left: Math.max(4, r?.left ?? 0), top: (r?.bottom ?? 0) + 4 } : null);
    });
  }
  useEffect(() => () => tracker.current?.dispose(), []);
  const classes = ['view-bar-button', button.active ? 'active' : '', className ?? ''].filter(Boolean).join(' ');
  const point = (e: React.TouchEvent) => ({ clientX: e.touches[0]?.clientX ?? 0, clientY: e.touches[0]?.clientY ?? 0 });
  return (
    <button
      ref={self}
      type="button"
      className={classes}
      aria-label={button.label}
      aria-expanded={expanded}
      onClick={onClick}
      onContextMenu={mobile ? (e) => e.preventDefault() : undefined}
      onTouchStart={mobile ? (e) => e.touches.length === 1 && tracker.current?.start(point(e)) : undefined}
      onTouchMove={mobile ? (e) => tracker.current?.move(point(e)) : undefined}
      onTouchEnd={mobile ? (e) => tracker.current?.end(e) : undefined}
      onTouchCancel={mobile ? () => tracker.current?.hide() : undefined}
    >
      <span className="view-bar-button-icon" aria-hidden="true">
        {icon}
      </span>
      {mobile ? (
        button.count > 0 && <span className="view-bar-button-badge">{button.count}</span>
      ) : button.active ? (
        <span className="view-bar-button-badge">{button.text}</span>
      ) : (
        <span>{button.text}</span>
      )}
      {mobile && tip && (
        <span role="tooltip" className="view-bar-button-tooltip" style={{ left: tip.left, top: tip.top }}>
          {button.text}
        </span>
      )}
    </button>
  );
}

/** Left (or right) edge and top of a popover below `anchor`, kept inside the window. */
export function useAnchoredPosition(anchor: RefObject<HTMLElement | null>, open: boolean, width: number, align: 'left' | 'right' = 'left') {
  const place = () => {
    const rect = anchor.current?.getBoundingClientRect();
    if (!rect) return null;
    const wanted = align === 'right' ? rect.right - width : rect.left;
    const left = Math.max(4, Math.min(wanted, window.innerWidth - width - 4));
    return { left, top: rect.bottom + 4 };
  };
  // Placed from the first render on, so the panel's input can take the focus at once.
  const [pos, setPos] = useState<{ left: number; top: number } | null>(place);
  useLayoutEffect(() => {
    if (!open) return;
    const update = () => setPos(place());
    update();
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, [anchor, open, width, align]);
  return pos;
}

/** Closes an open popover on Escape and on a pointer press outside `root`. */
export function useDismiss(root: RefObject<HTMLElement | null>, open: boolean, onClose: () => void) {
  const latest = useRef(onClose);
  useEffect(() => {
    latest.current = onClose;
  }, [onClose]);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      // Escape in an open drop-down of the panel closes that list only.
      if (e.target instanceof HTMLElement && e.target.getAttribute('aria-expanded') === 'true' && e.target.closest('.view-bar-panel')) return;
      e.stopPropagation();
      latest.current();
    };
    const onPointer = (e: PointerEvent) => {
      const el = root.current;
      if (el && e.target instanceof Node && el.contains(e.target)) return;
      latest.current();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('pointerdown', onPointer, true);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('pointerdown', onPointer, true);
    };
  }, [root, open]);
}

/** A popover panel below its anchor. */
export function AnchoredPanel(props: {
  anchor: RefObject<HTMLElement | null>;
  width: number;
  align?: 'left' | 'right';
  className?: string;
  label?: string;
  children: ReactNode;
}) {
  const pos = useAnchoredPosition(props.anchor, true, props.width, props.align);
  return (
    <div
      role="dialog"
      aria-label={props.label}
      className={props.className ?? 'view-bar-panel'}
      style={{ position: 'fixed', width: props.width, left: pos?.left ?? 0, top: pos?.top ?? 0, visibility: pos ? 'visible' : 'hidden' }}
    >
      {props.children}
    </div>
  );
}
