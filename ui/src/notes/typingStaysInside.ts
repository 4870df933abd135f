// Plain typing in the note editor goes no further than the editor. Nothing outside it acts on an
// unmodified character key or on inserted text, while each such event that bubbles out makes
// React's root listener look for bubble-phase handlers through the whole component tree again
// (its capture-phase pass on the way down runs regardless): six events a key.
// Keys with Ctrl, Meta or Alt, other keys, composition and every other edit bubble as usual.

const TYPING_EVENTS = ['keydown', 'keypress', 'keyup', 'beforeinput', 'input', 'textInput'] as const;

function isPlainTyping(event: Event): boolean {
  if (event.type === 'textInput') return true;
  if (typeof KeyboardEvent !== 'undefined' && event instanceof KeyboardEvent) {
    return event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey && !event.isComposing;
  }
  if (typeof InputEvent !== 'undefined' && event instanceof InputEvent) {
    return event.inputType === 'insertText' && !event.isComposing;
  }
  return false;
}

// Listens on `host` (the editor's parent) after the editor's own handlers; returns the removal.
export function keepTypingInside(host: HTMLElement): () => void {
  const stop = (event: Event) => {
    if (isPlainTyping(event)) event.stopPropagation();
  };
  for (const type of TYPING_EVENTS) host.addEventListener(type, stop);
  return () => {
    for (const type of TYPING_EVENTS) host.removeEventListener(type, stop);
  };
}
