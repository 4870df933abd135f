// The cursor's blink, driven by a timer. The editor's own blink is a CSS animation restarted on
// every selection change (so the cursor shows while typing); restarting an animation on each
// keystroke costs the key a style pass and a longer frame. Same look: after each selection change
// or focus the cursor shows for half the blink period, then hides and shows by turns.
import { ViewPlugin, getDrawSelectionConfig, type EditorView, type ViewUpdate } from '@codemirror/view';

export const CURSOR_OFF_CLASS = 'cm-vorn-cursor-off';

export const cursorBlink = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setTimeout> | null = null;
    private off = false;

    constructor(private readonly view: EditorView) {
      this.restart();
    }

    update(update: ViewUpdate) {
      if (update.focusChanged || update.transactions.some((tr) => tr.selection)) this.restart();
    }

    destroy() {
      if (this.timer !== null) clearTimeout(this.timer);
    }

    private layer(): HTMLElement | null {
      return this.view.scrollDOM.querySelector(':scope > .cm-cursorLayer');
    }

    private setOff(off: boolean) {
      if (this.off === off) return;
      this.off = off;
      this.layer()?.classList.toggle(CURSOR_OFF_CLASS, off);
    }

    private restart() {
      if (this.timer !== null) clearTimeout(this.timer);
      this.timer = null;
      this.setOff(false);
      const half = (getDrawSelectionConfig(this.view.state).cursorBlinkRate ?? 1200) / 2;
      // Unfocused, the editor draws no cursor; a rate of 0 means no blinking.
      if (!this.view.hasFocus || !(half > 0)) return;
      const tick = () => {
        this.setOff(!this.off);
        this.timer = setTimeout(tick, half);
      };
      this.timer = setTimeout(tick, half);
    }
  },
);
