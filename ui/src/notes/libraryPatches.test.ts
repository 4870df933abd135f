import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { Tree, TreeCursor } from '@lezer/common';
import { classHighlighter, highlightTree } from '@lezer/highlight';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { applySourcePatch, libraryPatches, patchFor } from '../../vite/libraryPatches';

const language = markdown({ base: markdownLanguage });

function longNote(blocks: number): string {
  const parts: string[] = [];
  for (let i = 0; i < blocks; i++) {
    if (i % 25 === 0) parts.push(`## Section ${i}`);
    else if (i % 3 === 0) parts.push(`- item ${i} with [[Topic ${i}]]\n- [ ] task ${i}`);
    else parts.push(`Paragraph ${i} with **bold** and \`code\`\nand a second line.`);
  }
  return parts.join('\n\n') + '\n\n```js\nlet x = 1\n```\n\n<div>\nhtml *here*\n</div>\n\n    indented\n\n> quote\n> - [ ] task\n';
}

const parsed = (state: EditorState) => ensureSyntaxTree(state, state.doc.length, 1e9)!;

function named(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (n) => void (n.type.isAnonymous || out.push(`${n.name}@${n.from}-${n.to}`)) });
  return out;
}

function treeNodes(tree: Tree, into = new Set<Tree>()): Set<Tree> {
  into.add(tree);
  for (const child of tree.children) if (child instanceof Tree) treeNodes(child, into);
  return into;
}

describe('re-parsing a note after an edit', () => {
  // A fresh parse per edit makes this the slowest test here; under a loaded machine it needs more
  // than the default time.
  it('gives the same tree as a fresh parse, edit after edit', { timeout: 60_000 }, () => {
    let state = EditorState.create({ doc: longNote(200), extensions: [language] });
    parsed(state);
    let seed = 3;
    const random = () => (seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32;
    const inserts = ['x', '\n', '\n\n', '# ', '- ', '```', '`', '*', '[[', ']]', '> ', '    ', '<b>', '1. ', ' '];
    for (let step = 0; step < 150; step++) {
      const length = state.doc.length;
      const from = Math.floor(random() * length);
      const to = random() < 0.3 ? Math.min(length, from + Math.floor(random() * 40)) : from;
      const insert = inserts[Math.floor(random() * inserts.length)];
      state = state.update({ changes: { from, to, insert } }).state;
      const fresh = EditorState.create({ doc: state.doc, extensions: [language] });
      expect(named(parsed(state)), `step ${step}: ${JSON.stringify(insert)} at ${from}`).toEqual(named(parsed(fresh)));
    }
  });

  it('builds new nodes near the edit only, not for every block before it', () => {
    let state = EditorState.create({ doc: longNote(4000), extensions: [language] });
    const before = treeNodes(parsed(state));
    const at = state.doc.line(Math.floor(state.doc.lines * 0.75)).to;
    state = state.update({ changes: { from: at, insert: 'x' } }).state;
    const fresh = [...treeNodes(parsed(state))].filter((t) => !before.has(t)).length;
    expect(fresh).toBeLessThan(300);
  });

});

describe('highlighting the lines in view', () => {
  const state = EditorState.create({ doc: longNote(4000), extensions: [language] });
  const tree = parsed(state);
  const spans = (from: number, to: number) => {
    const out: string[] = [];
    highlightTree(tree, classHighlighter, (f, t, c) => void out.push(`${Math.max(f, from)}-${Math.min(t, to)} ${c}`), from, to);
    return out;
  };

  it('gives the spans a highlight of the whole note gives there', () => {
    const whole: [number, number, string][] = [];
    highlightTree(tree, classHighlighter, (f, t, c) => void whole.push([f, t, c]));
    for (const [from, to] of [
      [0, 500],
      [state.doc.line(5000).from, state.doc.line(5060).to],
      [state.doc.length - 300, state.doc.length],
    ]) {
      const clipped = whole.filter(([f, t]) => t > from && f < to).map(([f, t, c]) => `${Math.max(f, from)}-${Math.min(t, to)} ${c}`);
      expect(spans(from, to)).toEqual(clipped);
    }
  });

  it('steps through the nodes near the range, not every block before it', () => {
    let steps = 0;
    const step = TreeCursor.prototype.nextSibling;
    TreeCursor.prototype.nextSibling = function (this: TreeCursor) {
      steps++;
      return step.call(this);
    };
    try {
      spans(state.doc.line(9000).from, state.doc.line(9060).to);
    } finally {
      TreeCursor.prototype.nextSibling = step;
    }
    expect(steps).toBeLessThan(500);
  });
});

describe('the library patches', () => {
  it.each(libraryPatches.map((p) => [p.name, p] as const))('%s applies to the installed files', (_name, patch) => {
    for (const file of ['index.js', 'index.cjs']) {
      const path = join(process.cwd(), 'node_modules', patch.pkg, 'dist', file);
      expect(patchFor(path)).toBe(patch);
      expect(applySourcePatch(patch, readFileSync(path, 'utf8'))).toContain(patch.replacement);
    }
  });

  it('refuses code it does not know instead of building without the change', () => {
    expect(() => applySourcePatch(libraryPatches[0], 'export const parser = null;')).toThrow(/not found/);
  });
});
