// The whole text of an editor document as one string, made once per document version: handing
// the text over and comparing it with the draft share it, and joining a large note takes longer
// than the rest of a keystroke's work.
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
