import { describe, expect, it, vi } from 'vitest';
import { CompletionContext, type Completion } from '@codemirror/autocomplete';
import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import type { DecorationSet } from '@codemirror/view';
import {
  buildWikiLinkDecorations,
  createWikiLinkResolver,
  updateWikiLinkDecorations,
  wikiLinkCompletion,
  type WikiLinkWidget,
} from './wikiLinks';
import { mapSpans } from './editRegion';
import { makeState } from './testState';

const TITLES = [
  'Project plan',
  'Plan B',
  'Meeting notes',
  'Airplane',
  'my_plan',
  'plan',
  'Plans 2027',
  'C++ tips',
].map((title, i) => ({ id: `n${i}`, title }));

describe('createWikiLinkResolver', () => {
  const resolver = createWikiLinkResolver(TITLES, () => {});

  it.each([
    ['plan b', 'n1'],
    ['PLAN', 'n5'],
    ['Meeting', null],
  ])('resolveTitle(%s)', (title, id) => {
    expect(resolver.resolveTitle(title)).toBe(id);
  });

  it('resolves to the first of equal titles', () => {
    const dup = createWikiLinkResolver(
      [
        { id: 'a', title: 'Same' },
        { id: 'b', title: 'same' },
      ],
      () => {},
    );
    expect(dup.resolveTitle('SAME')).toBe('a');
  });

  it.each<[string, string[]]>([
    ['', TITLES.map((t) => t.title)],
    // starts with, then at a word boundary, then anywhere; given order kept in each group
    [' Plan ', ['Plan B', 'plan', 'Plans 2027', 'Project plan', 'Airplane', 'my_plan']],
    ['c++', ['C++ tips']],
    ['.', []],
    ['notes', ['Meeting notes']],
  ])('listTitles(%j)', (query, expected) => {
    expect(resolver.listTitles(query)).toEqual(expected);
  });

  it('answers at most 200 titles', () => {
    const many = createWikiLinkResolver(
      Array.from({ length: 250 }, (_, i) => ({ id: String(i), title: `t${i}` })),
      () => {},
    );
    expect(many.listTitles('')).toHaveLength(200);
    expect(many.listTitles('t')).toHaveLength(200);
  });

  it('create does nothing without an action', () => {
    expect(() => createWikiLinkResolver([], () => {}).onCreate('x')).not.toThrow();
  });
});

describe('wiki-link completion', () => {
  const resolver = createWikiLinkResolver(TITLES, () => {});

  function complete(marked: string) {
    const state = makeState(marked);
    const context = new CompletionContext(state, state.selection.main.head, false);
    return wikiLinkCompletion(resolver)(context);
  }

  it('offers titles starting with the query first and closes the link', () => {
    const result = complete('see [[pla¦');
    expect(result?.from).toBe(6);
    expect(result?.options.slice(0, 2).map((o: Completion) => [o.label, o.apply, o.type])).toEqual([
      ['Plan B', 'Plan B]]', 'text'],
      ['plan', 'plan]]', 'text'],
    ]);
  });

  it('does not add a second closing pair', () => {
    const result = complete('see [[Mee¦]] after');
    expect(result?.options.map((o: Completion) => o.apply)).toEqual(['Meeting notes']);
  });

  it.each(['see [pla¦', 'see [[a]b¦', 'nothing¦', '[[zzz¦'])('no completion for %j', (text) => {
    expect(complete(text)).toBeNull();
  });

  it('an empty query offers every title', () => {
    expect(complete('[[¦')?.options).toHaveLength(TITLES.length);
  });
});

describe('wiki-link chips', () => {
  it('replaces links off the cursor line with widgets, resolved by letter case', () => {
    const onNavigate = vi.fn();
    const resolver = createWikiLinkResolver(TITLES, onNavigate);
    const state = makeState('a [[meeting NOTES]] b [[ Ghost ]]\nhere [[plan]]¦');
    const set = buildWikiLinkDecorations(state, [{ from: 0, to: state.doc.length }], resolver);
    const widgets: [string, string | null, string][] = [];
    for (let it = set.iter(); it.value; it.next()) {
      const w = it.value.spec.widget as WikiLinkWidget;
      widgets.push([w.title, w.id, state.sliceDoc(it.from, it.to)]);
    }
    expect(widgets).toEqual([
      ['meeting NOTES', 'n2', '[[meeting NOTES]]'],
      ['Ghost', null, '[[ Ghost ]]'],
    ]);
  });

  it('draws chips with their classes and tooltips and acts on mouse down', () => {
    const onNavigate = vi.fn();
    const onCreate = vi.fn();
    const resolver = createWikiLinkResolver(TITLES, onNavigate, onCreate);
    const state = makeState('[[Plan B]] [[Ghost]]\n¦');
    const set = buildWikiLinkDecorations(state, [{ from: 0, to: state.doc.length }], resolver);
    const doms: HTMLElement[] = [];
    for (let it = set.iter(); it.value; it.next()) doms.push((it.value.spec.widget as WikiLinkWidget).toDOM());
    expect(doms.map((d) => [d.className, d.title, d.textContent])).toEqual([
      ['cm-vorn-wikilink', 'Open "Plan B"', 'Plan B'],
      ['cm-vorn-wikilink cm-vorn-wikilink-unresolved', 'Create "Ghost"', 'Ghost'],
    ]);
    for (const d of doms) d.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(onNavigate).toHaveBeenCalledWith('n1');
    expect(onCreate).toHaveBeenCalledWith('Ghost');
  });
});

describe('wiki-link chips kept up to date', () => {
  const chips = (set: DecorationSet): string[] => {
    const out: string[] = [];
    for (let it = set.iter(); it.value; it.next()) {
      const w = it.value.spec.widget as WikiLinkWidget;
      out.push(`${it.from}-${it.to} ${w.title} ${w.id}`);
    }
    return out;
  };

  // Links typed, broken and joined, new lines and cursor moves at random, in a view of the middle
  // lines: the chips kept up to date equal those built from scratch after every step.
  it('match a full rebuild over random edits', () => {
    const resolver = createWikiLinkResolver(TITLES, () => {});
    let seed = 5;
    const pick = (n: number) => {
      seed = (seed * 1664525 + 1013904223) >>> 0;
      return Math.floor((seed / 2 ** 32) * n);
    };
    const lines = Array.from({ length: 40 }, (_, i) => `line ${i} [[Plan B]] and [[Ghost ${i}]] [[plan`);
    let state: EditorState = makeState(lines.join('\n'));
    let ranges = [{ from: state.doc.line(5).from, to: state.doc.line(30).to }];
    let set = buildWikiLinkDecorations(state, ranges, resolver);
    let kept = 0;
    for (let step = 0; step < 200; step++) {
      const head = state.selection.main.head;
      const kind = pick(10);
      let spec: TransactionSpec;
      if (kind < 6) {
        const text = ['[', ']', 'a', ' ', '\n', ']]', '[['][pick(7)];
        spec = { changes: { from: head, insert: text }, selection: EditorSelection.cursor(head + text.length) };
      } else if (kind < 8 && head > 0) {
        spec = { changes: { from: head - 1, to: head }, selection: EditorSelection.cursor(head - 1) };
      } else {
        const line = state.doc.line(1 + pick(state.doc.lines));
        spec = { selection: EditorSelection.cursor(line.from + pick(line.length + 1)) };
      }
      const tr = state.update(spec);
      const nextRanges = mapSpans(ranges, tr.changes);
      const updated = updateWikiLinkDecorations(set, ranges, state, tr.state, tr.changes, nextRanges, resolver);
      const full = buildWikiLinkDecorations(tr.state, nextRanges, resolver);
      if (updated) {
        kept++;
        expect(chips(updated), `step ${step}`).toEqual(chips(full));
      }
      state = tr.state;
      ranges = nextRanges;
      set = updated ?? full;
    }
    expect(kept).toBeGreaterThan(0);
  }, 30_000);
});
