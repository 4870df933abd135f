import {
  useEffect,
  useMemo,
  useRef,
  type RefObject,
  type TouchEvent as ReactTouchEvent,
  type TouchList as ReactTouchList,
} from 'react';

export const LONG_PRESS_MS = 500;
export const LONG_PRESS_SLOP_PX = 10;

export interface TouchPoint {
  clientX: number;
  clientY: number;
}

// What a long press hands to its callback: the start point, and no-op event methods so that
// context-menu handlers written for mouse events can take it.
export interface LongPressEvent extends TouchPoint {
  preventDefault(): void;
  stopPropagation(): void;
}

export type LongPressCallback = (event: LongPressEvent) => void;

// Tells a long press from a tap: fires after 500 ms unless the finger moved more than 10 px, and
// suppresses the tap that would follow a fired press.
export class LongPressTracker {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private firedId: string | null = null;
  private origin: TouchPoint = { clientX: 0, clientY: 0 };

  start(id: string, point: TouchPoint, callback: LongPressCallback): void {
    this.cancel();
    this.origin = { clientX: point.clientX, clientY: point.clientY };
    const origin = this.origin;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.firedId = id;
      callback({ ...origin, preventDefault: () => {}, stopPropagation: () => {} });
    }, LONG_PRESS_MS);
  }

  move(point: TouchPoint): void {
    if (this.timer === undefined) return;
    const dx = point.clientX - this.origin.clientX;
    const dy = point.clientY - this.origin.clientY;
    if (Math.hypot(dx, dy) > LONG_PRESS_SLOP_PX) this.cancel();
  }

  end(id: string, event?: { preventDefault(): void }): void {
    if (this.firedId !== null && this.firedId === id) event?.preventDefault();
    this.firedId = null;
    this.cancel();
  }

  cancel(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}

const PRESS_ID = 'press';

function firstTouch(touches: TouchList | ReactTouchList): TouchPoint | null {
  const t = touches[0];
  return t ? { clientX: t.clientX, clientY: t.clientY } : null;
}

// Touch handlers that turn a one-finger long press on an element into `callback`.
export function useLongPress(callback: LongPressCallback, enabled = true) {
  const tracker = useMemo(() => new LongPressTracker(), []);
  const latest = useRef(callback);
  useEffect(() => {
    latest.current = callback;
  }, [callback]);
  useEffect(() => () => tracker.cancel(), [tracker]);
  return useMemo(
    () => ({
      onTouchStart: (e: ReactTouchEvent) => {
        if (!enabled || e.touches.length !== 1) return;
        e.stopPropagation();
        const point = firstTouch(e.touches);
        if (point) tracker.start(PRESS_ID, point, (ev) => latest.current(ev));
      },
      onTouchMove: (e: ReactTouchEvent) => {
        const point = firstTouch(e.touches);
        if (point) tracker.move(point);
      },
      onTouchEnd: (e: ReactTouchEvent) => tracker.end(PRESS_ID, e),
      onTouchCancel: () => tracker.cancel(),
    }),
    [enabled, tracker],
  );
}

// One listener set on a container for many items: the press belongs to the nearest element that
// carries `attribute`, and the callback gets that attribute's value.
export function useDelegatedLongPress(
  container: RefObject<HTMLElement | null>,
  attribute: string,
  callback: (value: string, event: LongPressEvent) => void,
  enabled = true,
): void {
  const latest = useRef(callback);
  useEffect(() => {
    latest.current = callback;
  }, [callback]);
  useEffect(() => {
    const root = container.current;
    if (!root || !enabled) return;
    const tracker = new LongPressTracker();
    const owner = (target: EventTarget | null) =>
      target instanceof Element ? target.closest(`[${CSS.escape(attribute)}]`) : null;
    const onStart = (e: TouchEvent) => {
      const element = owner(e.target);
      const point = firstTouch(e.touches);
      if (!element || !point) return;
      const value = element.getAttribute(attribute) ?? '';
      tracker.start(value, point, (ev) => latest.current(value, ev));
    };
    const onMove = (e: TouchEvent) => {
      const point = firstTouch(e.touches);
      if (point) tracker.move(point);
    };
    const onEnd = (e: TouchEvent) => tracker.end(owner(e.target)?.getAttribute(attribute) ?? '', e);
    const onCancel = () => tracker.cancel();
    root.addEventListener('touchstart', onStart, { passive: true });
    root.addEventListener('touchmove', onMove, { passive: true });
    root.addEventListener('touchend', onEnd);
    root.addEventListener('touchcancel', onCancel);
    return () => {
      tracker.cancel();
      root.removeEventListener('touchstart', onStart);
      root.removeEventListener('touchmove', onMove);
      root.removeEventListener('touchend', onEnd);
      root.removeEventListener('touchcancel', onCancel);
    };
  }, [container, attribute, enabled]);
}
