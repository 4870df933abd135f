import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { computeTextFacts, openTagEnd, textFactsField } from './previewFacts';
import { frontMatterRange } from './frontMatter';

// The facts as a scan of the whole text finds them.
const ANCHOR = /<span\s+data-vorn-comment\s*=\s*(?:"[^"']+"|'[^"']+')\s*>([\s\S]*?)<\/span>/gi;
function wholeTextFacts(text: string) {
  const anchors = [...text.matchAll(ANCHOR)].map((m) => {
    const start = m.index ?? 0;
    const end = start + m[0].length;
    const innerFrom = end - m[1].length - '</span>'.length;
    return { start, innerFrom, innerTo: innerFrom + m[1].length, end };
  });
  return { frontMatter: frontMatterRange(text), anchors };
}

describe('opening tag', () => {
  it.each([
    ['<span data-vorn-comment="c1">x', 29],
    ["<SPAN\n\tData-Vorn-Comment = 'a b' >", 34],
    ['<span data-vorn-comment="">', -1],
    ['<span data-vorn-comment="a\'>', -1],
    ['<span class="x">', -1],
    ['<spa', -2],
    ['<span data-vorn-comment="unfinished', -2],
    ['<span   ', -2],
  ])('%j', (text, end) => {
    expect(openTagEnd(text)).toBe(end);
  });
});

describe('text facts kept up to date from each change', () => {
  const pieces = [
    '<span data-vorn-comment="c1">',
    "<span data-vorn-comment='c2' >",
    '</span>',
    '</SPAN>',
    '<span data-vorn-comment="',
    '"',
    '>',
    '<',
    '---\n',
    '---',
    '\n',
    'text ',
    'a\nb ',
    '<span class="x">',
  ];
  function rng(seed: number) {
    let s = seed >>> 0;
    return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8])('match a whole-text scan after random edits (seed %i)', (seed) => {
    const r = rng(seed);
    const pick = () => pieces[Math.floor(r() * pieces.length)];
    let state = EditorState.create({ doc: Array.from({ length: 12 }, pick).join(''), extensions: textFactsField });
    for (let step = 0; step < 300; step++) {
      const len = state.doc.length;
      const from = Math.floor(r() * (len + 1));
      const to = Math.min(len, from + (r() < 0.5 ? 0 : Math.floor(r() * 12)));
      const insert = r() < 0.2 ? '' : pick();
      const second = r() < 0.3 && to < len ? [{ from: len, insert: pick() }] : [];
      state = state.update({ changes: [{ from, to, insert }, ...second] }).state;
      const facts = state.field(textFactsField);
      const text = state.doc.toString();
      expect({ frontMatter: facts.frontMatter, anchors: facts.anchors }).toEqual(wholeTextFacts(text));
      expect(facts.lessThans).toEqual(computeTextFacts(state.doc).lessThans);
    }
  });

  it('finds an anchor whose opening tag is longer than one read', () => {
    const open = `<span${' '.repeat(700)}data-vorn-comment="${'v'.repeat(2000)}">`;
    const text = `a ${open}note</span> b`;
    const facts = computeTextFacts(EditorState.create({ doc: text }).doc);
    expect(facts.anchors).toEqual(wholeTextFacts(text).anchors);
    expect(facts.anchors).toHaveLength(1);
  });
});
