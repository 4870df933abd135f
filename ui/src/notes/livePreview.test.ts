import { describe, expect, it } from 'vitest';
import { ensureSyntaxTree } from '@codemirror/language';
import type { DecorationSet } from '@codemirror/view';
import type { EditorState } from '@codemirror/state';
import { buildPreviewDecorations, frontMatterDecorations, linkUrlAt, listLinePrefix } from './livePreview';
import { makeState } from './testState';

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
  ensureSyntaxTree(state, state.doc.length, 5000);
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
