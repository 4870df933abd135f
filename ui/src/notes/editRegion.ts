// Where an editor update leaves decorations of the visible lines stale: the decoration plugins
// rebuild only that stretch after a keystroke or a cursor move and keep the rest, mapped through the
// change. A whole-view rebuild per key costs a long note's keystroke its decorations' build and the
// view's comparison of every visible decoration.

import type { ChangeDesc, EditorState, Range, RangeSet, RangeValue, Text } from '@codemirror/state';

export interface Span {
  from: number;
  to: number;
}

export function mapSpans(spans: readonly Span[], changes: ChangeDesc): Span[] {
  return spans.map((s) => ({ from: changes.mapPos(s.from, -1), to: changes.mapPos(s.to, 1) }));
}

export function sameSpans(a: readonly Span[], b: readonly Span[]): boolean {
  return a.length === b.length && a.every((s, i) => s.from === b[i].from && s.to === b[i].to);
}

// The parts of `spans` inside `region` (a span touching it at one end keeps that point).
export function clipSpans(spans: readonly Span[], region: Span): Span[] {
  return spans
    .map((s) => ({ from: Math.max(s.from, region.from), to: Math.min(s.to, region.to) }))
    .filter((s) => s.from <= s.to);
}

// `span` grown to whole lines of `doc`.
export function wholeLines(doc: Text, span: Span): Span {
  return { from: doc.lineAt(span.from).from, to: doc.lineAt(span.to).to };
}

const join = (a: Span | null, b: Span): Span => (a ? { from: Math.min(a.from, b.from), to: Math.max(a.to, b.to) } : b);

// The lines of the new text that the update changed, the lines of the main cursor before and after,
// and the line after each of those (a line's looks may depend on the line before it); null when the
// update touched nothing.
export function touchedLines(startState: EditorState, state: EditorState, changes: ChangeDesc): Span | null {
  const doc = state.doc;
  let span: Span | null = null;
  const add = (from: number, to: number) => {
    const first = doc.lineAt(from);
    const last = doc.lineAt(to);
    const after = last.number < doc.lines ? doc.line(last.number + 1) : last;
    span = join(span, { from: first.from, to: after.to });
  };
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => add(fromB, toB));
  const before = startState.selection.main.head;
  const after = state.selection.main.head;
  const beforeLine = startState.doc.lineAt(before).number;
  if (changes.empty && beforeLine === doc.lineAt(after).number && span === null) return null;
  const mapped = changes.mapPos(before);
  add(mapped, mapped);
  add(after, after);
  return span;
}

// The decorations of `set` mapped through `changes`, those starting inside `span` replaced by `fresh`.
export function replaceInSpan<T extends RangeValue>(
  set: RangeSet<T>,
  changes: ChangeDesc,
  span: Span,
  fresh: readonly Range<T>[],
): RangeSet<T> {
  return set.map(changes).update({
    filter: (from) => from < span.from || from > span.to,
    filterFrom: span.from,
    filterTo: span.to,
    add: fresh,
    sort: true,
  });
}
