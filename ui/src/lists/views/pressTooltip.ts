// The touch tooltip of the view bar's buttons on a phone, where the buttons show only a count:
// a long press shows the button's full text for a while, lifting the finger hides it a little
// later, and sliding the finger away (a scroll of the bar) hides it at once.
import { LongPressTracker, type TouchPoint } from '../../foundation/longPress';

export const TIP_VISIBLE_MS = 3000;
export const TIP_HIDE_AFTER_END_MS = 1500;
export const TIP_MOVE_PX = 10;

const PRESS_ID = 'tip';

export class PressTooltip {
  private press = new LongPressTracker();
  private hideTimer: ReturnType<typeof setTimeout> | undefined;
  private origin: TouchPoint = { clientX: 0, clientY: 0 };
  private shown = false;

  constructor(private readonly onVisible: (visible: boolean) => void) {}

  get visible(): boolean {
    return this.shown;
  }

  start(point: TouchPoint): void {
    this.origin = { clientX: point.clientX, clientY: point.clientY };
    this.press.start(PRESS_ID, point, () => {
      this.setShown(true);
      this.hideIn(TIP_VISIBLE_MS);
    });
  }

  move(point: TouchPoint): void {
    this.press.move(point);
    if (!this.shown) return;
    if (Math.hypot(point.clientX - this.origin.clientX, point.clientY - this.origin.clientY) > TIP_MOVE_PX) this.hide();
  }

  /** The touch ended; the event's default is prevented when the press showed the tip, so no click follows. */
  end(event?: { preventDefault(): void }): void {
    this.press.end(PRESS_ID, event);
    if (this.shown) this.hideIn(TIP_HIDE_AFTER_END_MS, true);
  }

  hide(): void {
    this.press.cancel();
    this.clearHide();
    this.setShown(false);
  }

  dispose(): void {
    this.press.cancel();
    this.clearHide();
  }

  // After the touch ends the tip goes at the earlier of its own expiry and the short grace.
  private hideIn(ms: number, keepEarlier = false): void {
    if (keepEarlier && this.hideTimer !== undefined && this.hideDue <= Date.now() + ms) return;
    this.clearHide();
    this.hideDue = Date.now() + ms;
    this.hideTimer = setTimeout(() => {
      this.hideTimer = undefined;
      this.setShown(false);
    }, ms);
  }

  private hideDue = 0;

  private clearHide(): void {
    if (this.hideTimer !== undefined) clearTimeout(this.hideTimer);
    this.hideTimer = undefined;
  }

  private setShown(shown: boolean): void {
    if (this.shown === shown) return;
    this.shown = shown;
    this.onVisible(shown);
  }
}
