import { describe, expect, it } from 'vitest';
import type { DecorationSet } from '@codemirror/view';
import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import {
  buildHighlightDecorations,
  buildPreviewDecorations,
  frontMatterDecorations,
  linkUrlAt,
  listLinePrefix,
  updateHighlightDecorations,
  updatePreviewDecorations,
} from './livePreview';
import { mapSpans, type Span } from './editRegion';
import { makeState, parsed } from './testState';

// Each decoration as one readable line: line classes by line number, hidden text, marks with their text.
function describeDecorations(state: EditorState, set: DecorationSet): string[] {
  const out: string[] = [];
  for (let it = set.iter(); it.value; it.next()) {
    const spec = it.value.spec as {
      class?: string;
      widget?: unknown;
      block?: boolean;
      attributes?: Record<string, string>;
    };
    const text = JSON.stringify(state.sliceDoc(it.from, it.to));
    if (it.value.point && it.from === it.to && !spec.widget) {
      const attrs = spec.attributes ? ` ${JSON.stringify(spec.attributes)}` : '';
      out.push(`L${state.doc.lineAt(it.from).number} ${spec.class}${attrs}`);
    } else if (it.value.point) {
      out.push(`${spec.widget ? 'widget' : spec.block ? 'fold' : 'hide'} ${text}`);
    } else {
      const title = spec.attributes?.title ? ` title=${JSON.stringify(spec.attributes.title)}` : '';
      out.push(`mark ${spec.class} ${text}${title}`);
    }
  }
  return out;
}

function preview(marked: string): string[] {
  const state = makeState(marked);
  return describeDecorations(state, buildPreviewDecorations(state, [{ from: 0, to: state.doc.length }]));
}

describe('live preview decorations', () => {
  it.each<[string, string, string[]]>([
    ['heading off the cursor line', '## Title\n¦x', ['hide "## "', 'L1 cm-vorn-preview-line cm-vorn-h2']],
    ['heading on the cursor line', '## Ti¦tle\nx', []],
    ['heading levels 5 lose marks only', '##### Small\n¦', ['hide "##### "']],
    ['setext heading', 'Big\n===\n\n¦', ['L1 cm-vorn-preview-line cm-vorn-h1', 'hide "==="']],
    [
      'link off the cursor line',
      'see [site](https://a.example)\n¦',
      [
        'mark cm-vorn-link "[site](https://a.example)" title="https://a.example\\nClick to open · Alt-click to edit"',
        'hide "["',
        'hide "]"',
        'hide "("',
        'hide "https://a.example"',
        'hide ")"',
      ],
    ],
    [
      'link on the cursor line keeps its markup',
      'see [site](https://a.example)¦',
      ['mark cm-vorn-link "[site](https://a.example)" title="https://a.example\\nClick to open · Alt-click to edit"'],
    ],
    ['image shows alt and target', '![cat](cat.png)\n¦', ['hide "!["', 'hide "]"', 'hide "("', 'hide ")"']],
    [
      'bare address',
      'go https://b.example now\n¦',
      ['mark cm-vorn-link "https://b.example" title="https://b.example\\nClick to open · Alt-click to edit"'],
    ],
    ['emphasis and strikethrough', '*a* ~~b~~\n¦', ['hide "*"', 'hide "*"', 'mark cm-vorn-strikethrough "~~b~~"', 'hide "~~"', 'hide "~~"']],
    ['inline code marked on cursor line too', 'x `c`¦', ['mark cm-vorn-inline-code "`c`"']],
    [
      'fence lines hidden with cursor outside',
      '```\ncode\n```\n¦',
      [
        'L1 cm-vorn-code-block cm-vorn-code-fence',
        'hide "```"',
        'L2 cm-vorn-code-block',
        'L3 cm-vorn-code-block cm-vorn-code-fence',
        'hide "```"',
      ],
    ],
    [
      'fence lines shown with cursor inside',
      '```\nco¦de\n```\n',
      ['L1 cm-vorn-code-block cm-vorn-code-fence', 'L2 cm-vorn-code-block', 'L3 cm-vorn-code-block cm-vorn-code-fence'],
    ],
    [
      'list-like line inside fenced code is a bullet line',
      '```\n- item\n```\n¦',
      [
        'L1 cm-vorn-code-block cm-vorn-code-fence',
        'hide "```"',
        'L2 cm-vorn-code-block',
        'L2 cm-vorn-preview-line cm-vorn-list-line cm-vorn-list-bullet {"style":"--vorn-list-indent: 0ch"}',
        'hide "- "',
        'L3 cm-vorn-code-block cm-vorn-code-fence',
        'hide "```"',
      ],
    ],
    [
      'ticked task and numbered line',
      '- [x] done\n  3. third\n¦',
      [
        'L1 cm-vorn-preview-line cm-vorn-list-line cm-vorn-list-bullet cm-vorn-list-task cm-vorn-list-checked {"style":"--vorn-list-indent: 0ch"}',
        'hide "- [x] "',
        'L2 cm-vorn-preview-line cm-vorn-list-line cm-vorn-list-numbered {"style":"--vorn-list-indent: 2ch","data-vorn-number":"3"}',
        'hide "  3. "',
      ],
    ],
    ['quote', '> said\n¦', ['L1 cm-vorn-blockquote', 'hide ">"']],
    ['rule off the cursor line', 'a\n\n---\n\n¦', ['widget "---"']],
    ['rule on the cursor line', 'a\n\n---¦', []],
    ['lone pipe line is a header row', 'a\n| x |\nb¦', ['L2 cm-vorn-table-row cm-vorn-table-header']],
    [
      'table',
      '| a | b |\n| - | - |\n| 1 | 2 |\n\n¦',
      [
        'L1 cm-vorn-table-row cm-vorn-table-header',
        'L2 cm-vorn-table-row cm-vorn-table-separator',
        'L3 cm-vorn-table-row',
      ],
    ],
    ['front matter is skipped', '---\ntags: [a]\n---\n# H\n¦', ['hide "# "', 'L4 cm-vorn-preview-line cm-vorn-h1']],
    [
      'comment anchor off the cursor line',
      'a <span data-vorn-comment="c1">said</span> b\n¦',
      ['hide "<span data-vorn-comment=\\"c1\\">"', 'mark cm-vorn-comment "said"', 'hide "</span>"'],
    ],
    [
      'comment anchor on the cursor line',
      'a <span data-vorn-comment=\'c1\'>said</span> b¦',
      ['mark cm-vorn-comment "said"'],
    ],
    [
      'comment anchors among other tags, any letter case, over two lines',
      '<b>x</b> <span x>no</span> <SPAN Data-Vorn-Comment="c1">one\ntwo</span> <span data-vorn-comment="c2"></span>\n\n¦',
      [
        'hide "<SPAN Data-Vorn-Comment=\\"c1\\">"',
        'mark cm-vorn-comment "one\\ntwo"',
        'hide "</span>"',
        'hide "<span data-vorn-comment=\\"c2\\">"',
        'hide "</span>"',
      ],
    ],
  ])('%s', (_name, text, expected) => {
    expect(preview(text).sort()).toEqual([...expected].sort());
  });
});

// A note with every construct the preview draws, for edits that make and break them.
const RICH = [
  '---',
  'tags: [a, b]',
  '---',
  '# Title',
  '',
  'Para with *em* and **strong**, `code`, ~~gone~~ and [a link](https://x.example).',
  'Second line <span data-vorn-comment="c1">noted',
  'over two</span> lines and <https://auto.example> and ![img](p.png).',
  '',
  'Setext',
  '======',
  '',
  '- one',
  '- [ ] task',
  '  3. three',
  '',
  '> quoted',
  '> more',
  '',
  '```',
  'fenced - item',
  '```',
  '',
  '    indented code',
  '',
  '| a | b |',
  '| - | - |',
  '| 1 | 2 |',
  '',
  '| lone |',
  '',
  '---',
  '',
  '## Two',
  'bare https://bare.example here',
  '#### Four',
  '',
].join('\n');

function random(seed: number) {
  let s = seed >>> 0;
  return (n: number) => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return Math.floor((s / 2 ** 32) * n);
  };
}

const describeSorted = (state: EditorState, set: ReturnType<typeof buildPreviewDecorations>) =>
  describeDecorations(state, set).sort();

type Build = typeof buildPreviewDecorations;
type Update = typeof updatePreviewDecorations;
const preview_ = { build: buildPreviewDecorations, update: updatePreviewDecorations };
const highlight = { build: buildHighlightDecorations, update: updateHighlightDecorations };

// Applies each step as the view would (the visible ranges mapped through the edit) and checks the
// decorations kept up to date against a rebuild from scratch; answers how many steps kept them.
function checkSteps(
  start: EditorState,
  window: Span[],
  steps: (state: EditorState) => TransactionSpec | null,
  { build, update }: { build: Build; update: Update } = preview_,
): number {
  let state = parsed(start);
  let ranges = window;
  let set = build(state, ranges);
  let kept = 0;
  for (let step = 0; ; step++) {
    const spec = steps(state);
    if (!spec) return kept;
    const tr = state.update(spec);
    const next = parsed(tr.state);
    const nextRanges = mapSpans(ranges, tr.changes);
    const updated = update(set, ranges, state, next, tr.changes, nextRanges);
    const full = build(next, nextRanges);
    if (updated) {
      kept++;
      expect(describeSorted(next, updated), `step ${step}: ${JSON.stringify(spec)}`).toEqual(describeSorted(next, full));
    }
    state = next;
    ranges = nextRanges;
    set = updated ?? full;
  }
}

const typeAt = (pos: number, text: string): TransactionSpec => ({
  changes: { from: pos, insert: text },
  selection: EditorSelection.cursor(pos + text.length),
});

describe('live preview rebuilt near the edit', () => {
  // Typing, deleting, new lines and cursor moves at random (mostly to nearby lines), the view showing
  // a middle part of the note: after each step the decorations kept up to date equal those built
  // from scratch.
  it.each([
    ['preview', 1],
    ['preview', 2],
    ['preview', 3],
    ['token colours', 4],
    ['token colours', 5],
  ] as const)('%s matches a full rebuild over random edits (seed %i)', (what, seed) => {
    const pick = random(seed);
    const typed = ['a', ' ', '\n', '`', '*', '#', '|', '-', '=', '>', '[', ']', '(', ')', '<', '~', '1', '.'];
    const state = makeState(RICH + RICH);
    const window = [{ from: state.doc.line(8).from, to: state.doc.line(60).to }];
    let steps = 0;
    const kept = checkSteps(state, window, (s) => {
      if (steps++ === 150) return null;
      const head = s.selection.main.head;
      const kind = pick(10);
      if (kind < 6) return typeAt(head, typed[pick(typed.length)]);
      if (kind < 8 && head > 0) return { changes: { from: head - 1, to: head }, selection: EditorSelection.cursor(head - 1) };
      const near = s.doc.lineAt(head).number + pick(7) - 3;
      const line = s.doc.line(kind === 9 ? 1 + pick(s.doc.lines) : Math.min(s.doc.lines, Math.max(1, near)));
      return { selection: EditorSelection.cursor(line.from + pick(line.length + 1)) };
    }, what === 'preview' ? preview_ : highlight);
    expect(kept).toBeGreaterThan(0);
    // Each step parses and builds the view twice: a loaded machine needs more than the default.
  }, 30_000);

  // Edits whose looks reach past the edited line: the next line's table header, the line before's
  // setext heading, a lazy quote line, a code fence opened and closed, a comment anchor closed.
  it.each<[string, string, (s: EditorState) => TransactionSpec]>([
    ['pipe row lost above another', 'a\n| x |\n| y |\nb\n', (s) => ({ changes: { from: s.doc.line(2).from, to: s.doc.line(2).from + 1 } })],
    ['pipe row made above another', 'a\nx |\n| y |\nb\n', (s) => typeAt(s.doc.line(2).from, '|')],
    ['pipe row in code lost above another', 'a\n\n    | x |\n| y |\n', (s) => ({ changes: { from: s.doc.line(3).to - 1, to: s.doc.line(3).to } })],
    ['setext underline', 'Big\n\nb\n', (s) => typeAt(s.doc.line(2).from, '===')],
    ['lazy quote line', '> q\n\nz\n', (s) => ({ changes: { from: s.doc.line(2).from, to: s.doc.line(2).to + 1 } })],
    ['fence opened', 'a\n\nb\n\n- c\n\n# d\n', (s) => typeAt(s.doc.line(2).from, '```')],
    ['fence closed', '```\na\n\nb\n\n- c\n', (s) => typeAt(s.doc.length, '```')],
    ['anchor closed', 'x <span data-vorn-comment="c">one\n\ntwo\n\nthree\n', (s) => typeAt(s.doc.length, '</span>')],
    ['cursor into a fence', '```\na\n```\n\nb\n', () => ({ selection: EditorSelection.cursor(5) })],
  ])('%s', (_name, text, edit) => {
    let done = false;
    checkSteps(makeState(`¦${text}\ntail`), [{ from: 0, to: text.length + 5 }], (s) => {
      if (done) return null;
      done = true;
      return edit(s);
    });
  });
});

describe('listLinePrefix', () => {
  it.each([
    ['- a', { kind: 'bullet', isTask: false, checked: false, prefixLength: 2, indentCh: 0 }],
    ['\t* [ ] a', { kind: 'bullet', isTask: true, checked: false, prefixLength: 7, indentCh: 2 }],
    ['12) [X] a', { kind: 'numbered', isTask: true, checked: true, number: '12', prefixLength: 8, indentCh: 0 }],
  ])('%s', (text, expected) => {
    expect(listLinePrefix(text)).toEqual(expected);
  });

  it.each(['-a', '1.a', 'text', '#'])('%s is no list line', (text) => {
    expect(listLinePrefix(text)).toBeNull();
  });
});

describe('front matter folding', () => {
  it.each<[string, string, string[]]>([
    ['folded with cursor outside', '---\na: 1\n---\nbody¦', ['fold "---\\na: 1\\n---"']],
    ['shown with cursor inside', '---\na: ¦1\n---\nbody', ['L1 cm-vorn-frontmatter', 'L2 cm-vorn-frontmatter', 'L3 cm-vorn-frontmatter']],
    ['no closing line', '---\na: 1\nbody¦', []],
  ])('%s', (_name, text, expected) => {
    const state = makeState(text);
    expect(describeDecorations(state, frontMatterDecorations(state))).toEqual(expected);
  });
});

describe('linkUrlAt', () => {
  it.each([
    ['[t](https://x.example)', 1, 'https://x.example'],
    ['<https://y.example>', 3, 'https://y.example'],
    ['see https://z.example', 6, 'https://z.example'],
    ['[t]()', 1, null],
    ['plain', 1, null],
  ])('%s at %d', (text, pos, url) => {
    expect(linkUrlAt(makeState(text), pos)).toBe(url);
  });
});
