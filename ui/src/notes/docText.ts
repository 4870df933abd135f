// The whole text of an editor document as one string, made once per document version: the
// preview, the change handler and the draft comparison all need it on every keystroke, and
// joining a large note takes longer than the rest of a keystroke's work.
import type { Text } from '@codemirror/state';

const cache = new WeakMap<Text, string>();

export function docText(doc: Text): string {
  let text = cache.get(doc);
  if (text === undefined) {
    text = doc.toString();
    cache.set(doc, text);
  }
  return text;
}
