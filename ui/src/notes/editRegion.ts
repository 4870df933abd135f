// Where an editor update leaves decorations of the visible lines stale: the decoration plugins
// rebuild only that stretch after a keystroke or a cursor move and keep the rest, mapped through the
// change. A whole-view rebuild per key costs a long note's keystroke its decorations' build and the
// view's comparison of every visible decoration.

import type { ChangeDesc, EditorState, Range, RangeSet, RangeValue, Text } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';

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

interface Block {
  name: string;
  from: number;
  to: number;
}

// The top-level blocks (children of the document node) that overlap the ranges.
function topBlocks(state: EditorState, ranges: readonly Span[]): Block[] {
  const blocks: Block[] = [];
  const top = syntaxTree(state).topNode;
  for (const r of ranges) {
    for (let node = top.childBefore(r.from) ?? top.firstChild; node && node.from <= r.to; node = node.nextSibling) {
      if (node.to < r.from) continue;
      const last = blocks[blocks.length - 1];
      if (last && last.from === node.from && last.to === node.to) continue;
      blocks.push({ name: node.name, from: node.from, to: node.to });
    }
  }
  return blocks;
}

const overlaps = (a: Span, b: Span) => a.from <= b.to && a.to >= b.from;
const sameBlocks = (a: Block[], b: Block[]) =>
  a.length === b.length && a.every((x, i) => x.name === b[i].name && x.from === b[i].from && x.to === b[i].to);

// For decorations that depend on whole top-level blocks of the syntax tree (and on spans such as
// `extra`, given before and after the update): the stretch of the new text to rebuild, grown from
// the touched lines to whole blocks and spans; null when nothing is to be rebuilt; undefined when
// the update may change decorations elsewhere (the visible ranges changed, the blocks or spans
// outside that stretch differ: an opened code fence, a parse that went further).
export function blockRegion(
  beforeRanges: readonly Span[],
  startState: EditorState,
  state: EditorState,
  changes: ChangeDesc,
  ranges: readonly Span[],
  extra: { before: readonly Span[]; after: readonly Span[] } = { before: [], after: [] },
): Span | null | undefined {
  if (!sameSpans(mapSpans(beforeRanges, changes), ranges)) return undefined;
  let region = touchedLines(startState, state, changes);
  if (!region && syntaxTree(startState) === syntaxTree(state)) return null;
  const oldBlocks = topBlocks(startState, beforeRanges).map((b) => ({ ...b, ...mapSpans([b], changes)[0] }));
  const blocks = topBlocks(state, ranges);
  // The parse went on without an edit: nothing to redo unless it changed the visible blocks.
  if (!region) return sameBlocks(blocks, oldBlocks) ? null : undefined;
  const oldExtra = mapSpans(extra.before, changes);
  for (let grown = true; grown; ) {
    grown = false;
    for (const list of [blocks, oldBlocks, extra.after, oldExtra]) {
      for (const b of list) {
        if (!overlaps(b, region) || (b.from >= region.from && b.to <= region.to)) continue;
        region = wholeLines(state.doc, { from: Math.min(region.from, b.from), to: Math.max(region.to, b.to) });
        grown = true;
      }
    }
  }
  const r = region;
  const outside = <T extends Span>(list: readonly T[]) => list.filter((b) => !overlaps(b, r));
  if (!sameBlocks(outside(blocks), outside(oldBlocks))) return undefined;
  if (!sameSpans(outside(extra.after), outside(oldExtra))) return undefined;
  return region;
}
