// What the live preview needs from the whole text rather than the visible lines: the front matter
// and the comment anchors. Kept up to date from each change instead of rescanning a large note on
// every keystroke; the results are exactly those of a scan of the whole text.

import { StateField, type ChangeSet, type EditorState, type Text } from '@codemirror/state';

export interface CommentAnchor {
  start: number;
  innerFrom: number;
  innerTo: number;
  end: number;
}

export interface FrontMatterSpan {
  from: 0;
  to: number;
}

export interface TextFacts {
  frontMatter: FrontMatterSpan | null;
  anchors: readonly CommentAnchor[];
  // Every "<" of the text, in order: anchors can only start and end at one.
  lessThans: readonly number[];
}

// ---- front matter: a "---" first line up to the next "---" line ----

function scanFrontMatter(doc: Text): FrontMatterSpan | null {
  if (doc.lines < 2 || doc.line(1).text.trim() !== '---') return null;
  for (let n = 2; n <= doc.lines; n++) {
    const line = doc.line(n);
    if (line.text.trim() === '---') return { from: 0, to: line.to };
  }
  return null;
}

function mapFrontMatter(before: FrontMatterSpan | null, oldDoc: Text, changes: ChangeSet, doc: Text): FrontMatterSpan | null {
  let first = -1;
  changes.iterChangedRanges((fromA) => {
    if (first < 0) first = fromA;
  });
  if (first < 0) return before;
  // Edits past the closing line, or below a first line that is not "---", change nothing here.
  if (before !== null && first > before.to) return before;
  if (before === null && first > oldDoc.line(1).to && oldDoc.line(1).text.trim() !== '---') return null;
  return scanFrontMatter(doc);
}

// ---- comment anchors: <span data-vorn-comment="id">text</span> ----

const SPACE = /\s/;
const MORE = -2;
const FAIL = -1;

// The end of the opening tag that starts `s`, FAIL, or MORE when `s` ends before it can tell.
// Letters match in either case, as the pattern /<span\s+data-vorn-comment\s*=\s*("[^"']+"|'[^"']+')\s*>/i.
export function openTagEnd(s: string): number {
  let i = 0;
  const word = (w: string): number => {
    for (let k = 0; k < w.length; k++, i++) {
      if (i >= s.length) return MORE;
      let c = s.charCodeAt(i);
      if (c >= 65 && c <= 90) c += 32;
      if (c !== w.charCodeAt(k)) return FAIL;
    }
    return 0;
  };
  const spaces = (atLeastOne: boolean): number => {
    const from = i;
    while (i < s.length && SPACE.test(s[i])) i++;
    if (i >= s.length) return MORE;
    return atLeastOne && i === from ? FAIL : 0;
  };
  let r = word('<span');
  if (r === 0) r = spaces(true);
  if (r === 0) r = word('data-vorn-comment');
  if (r === 0) r = spaces(false);
  if (r === 0) r = word('=');
  if (r === 0) r = spaces(false);
  if (r !== 0) return r;
  const quote = s[i];
  if (quote !== '"' && quote !== "'") return FAIL;
  const valueFrom = ++i;
  while (i < s.length && s[i] !== '"' && s[i] !== "'") i++;
  if (i >= s.length) return MORE;
  if (s[i] !== quote || i === valueFrom) return FAIL;
  i++;
  r = spaces(false);
  if (r !== 0) return r;
  return s[i] === '>' ? i + 1 : FAIL;
}

function openTagAt(doc: Text, at: number): number {
  for (let size = 256; ; size *= 4) {
    const end = Math.min(doc.length, at + size);
    const found = openTagEnd(doc.sliceString(at, end));
    if (found === FAIL) return FAIL;
    if (found !== MORE) return at + found;
    if (end === doc.length) return FAIL;
  }
}

const isCloseTag = (doc: Text, at: number): boolean => doc.sliceString(at, at + 7).toLowerCase() === '</span>';

// Left to right like a global regex search: a match resumes the search after its end.
function scanAnchors(doc: Text, lessThans: readonly number[]): CommentAnchor[] {
  const anchors: CommentAnchor[] = [];
  let close = 0;
  for (let i = 0; i < lessThans.length; i++) {
    const start = lessThans[i];
    const innerFrom = openTagAt(doc, start);
    if (innerFrom < 0) continue;
    if (close < i + 1) close = i + 1;
    while (close < lessThans.length && (lessThans[close] < innerFrom || !isCloseTag(doc, lessThans[close]))) close++;
    // No closing tag after this one means none after any later one either.
    if (close >= lessThans.length) break;
    const innerTo = lessThans[close];
    anchors.push({ start, innerFrom, innerTo, end: innerTo + 7 });
    while (i + 1 < lessThans.length && lessThans[i + 1] < innerTo + 7) i++;
  }
  return anchors;
}

function lessThansOf(text: Text, offset: number, out: number[]): void {
  let pos = offset;
  for (const iter = text.iter(); !iter.next().done; ) {
    const chunk = iter.value;
    for (let at = chunk.indexOf('<'); at >= 0; at = chunk.indexOf('<', at + 1)) out.push(pos + at);
    pos += chunk.length;
  }
}

function mapLessThans(before: readonly number[], changes: ChangeSet): number[] {
  const out: number[] = [];
  let i = 0;
  changes.iterChanges((fromA, toA, fromB, _toB, inserted) => {
    for (; i < before.length && before[i] < fromA; i++) out.push(before[i] + fromB - fromA);
    while (i < before.length && before[i] < toA) i++;
    lessThansOf(inserted, fromB, out);
  });
  const shift = changes.newLength - changes.length;
  for (; i < before.length; i++) out.push(before[i] + shift);
  return out;
}

export function computeTextFacts(doc: Text): TextFacts {
  const lessThans: number[] = [];
  lessThansOf(doc, 0, lessThans);
  return { frontMatter: scanFrontMatter(doc), anchors: scanAnchors(doc, lessThans), lessThans };
}

export function updateTextFacts(before: TextFacts, oldDoc: Text, changes: ChangeSet, doc: Text): TextFacts {
  if (changes.empty) return before;
  const lessThans = mapLessThans(before.lessThans, changes);
  return {
    frontMatter: mapFrontMatter(before.frontMatter, oldDoc, changes, doc),
    // Found again from the "<" alone: a few short reads per "<" rather than a scan of the text.
    anchors: lessThans.length === 0 ? [] : scanAnchors(doc, lessThans),
    lessThans,
  };
}

export const textFactsField = StateField.define<TextFacts>({
  create: (state) => computeTextFacts(state.doc),
  update: (facts, tr) => (tr.docChanged ? updateTextFacts(facts, tr.startState.doc, tr.changes, tr.newDoc) : facts),
});

// States made without the field (tests, tools) get the facts by a full scan, once per text.
const fallback = new WeakMap<Text, TextFacts>();

export function textFacts(state: EditorState): TextFacts {
  const facts = state.field(textFactsField, false);
  if (facts) return facts;
  let made = fallback.get(state.doc);
  if (!made) {
    made = computeTextFacts(state.doc);
    fallback.set(state.doc, made);
  }
  return made;
}
