// Wiki links: the chips drawn in the editor and the "[[" title completion (the title resolver is in
// wikiLinkResolver.ts).

import type { ChangeDesc, EditorState, Extension, Range } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type ViewUpdate,
} from '@codemirror/view';
import type { CompletionContext, CompletionResult } from '@codemirror/autocomplete';
import { offeredWhere, TITLE_BEFORE, titleMayStart } from './completionSources';
import { clipSpans, mapSpans, replaceInSpan, sameSpans, touchedLines, type Span } from './editRegion';
import { WIKI_LINK_PATTERN, type WikiLinkResolver } from './wikiLinkResolver';

export { createWikiLinkResolver, WIKI_LINK_PATTERN } from './wikiLinkResolver';
export type { NoteTitle, WikiLinkResolver } from './wikiLinkResolver';

export class WikiLinkWidget extends WidgetType {
  constructor(
    readonly title: string,
    readonly id: string | null,
    readonly resolver: WikiLinkResolver,
  ) {
    super();
  }

  override eq(other: WikiLinkWidget): boolean {
    return other.title === this.title && other.id === this.id;
  }

  toDOM(): HTMLElement {
    const span = document.createElement('span');
    span.className = this.id ? 'cm-vorn-wikilink' : 'cm-vorn-wikilink cm-vorn-wikilink-unresolved';
    span.textContent = this.title;
    span.title = this.id ? `Open "${this.title}"` : `Create "${this.title}"`;
    span.addEventListener('mousedown', (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (this.id) this.resolver.onNavigate(this.id);
      else this.resolver.onCreate(this.title);
    });
    return span;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

// Wiki links of the visible lines, except on the cursor line, become chips.
export function buildWikiLinkDecorations(state: EditorState, visibleRanges: readonly Span[], resolver: WikiLinkResolver): DecorationSet {
  return Decoration.set(wikiLinkChips(state, visibleRanges, resolver));
}

// The chips after an update: rebuilt on the lines it touched, the rest mapped through it; null when
// the visible ranges changed.
export function updateWikiLinkDecorations(
  before: DecorationSet,
  beforeRanges: readonly Span[],
  startState: EditorState,
  state: EditorState,
  changes: ChangeDesc,
  ranges: readonly Span[],
  resolver: WikiLinkResolver,
): DecorationSet | null {
  if (!sameSpans(mapSpans(beforeRanges, changes), ranges)) return null;
  const lines = touchedLines(startState, state, changes);
  if (!lines) return before.map(changes);
  return replaceInSpan(before, changes, lines, wikiLinkChips(state, clipSpans(ranges, lines), resolver));
}

function wikiLinkChips(state: EditorState, visibleRanges: readonly Span[], resolver: WikiLinkResolver): Range<Decoration>[] {
  const chips: Range<Decoration>[] = [];
  const cursorLine = state.doc.lineAt(state.selection.main.head).number;
  let lastLine = 0;
  for (const { from, to } of visibleRanges) {
    const first = Math.max(state.doc.lineAt(from).number, lastLine + 1);
    const last = state.doc.lineAt(to).number;
    for (let n = first; n <= last; n++) {
      lastLine = n;
      if (n === cursorLine) continue;
      const line = state.doc.line(n);
      for (const m of line.text.matchAll(WIKI_LINK_PATTERN)) {
        const title = m[1].trim();
        const start = line.from + (m.index ?? 0);
        chips.push(
          Decoration.replace({ widget: new WikiLinkWidget(title, resolver.resolveTitle(title), resolver) }).range(
            start,
            start + m[0].length,
          ),
        );
      }
    }
  }
  return chips;
}

export function wikiLinkCompletion(resolver: WikiLinkResolver) {
  return (context: CompletionContext): CompletionResult | null => {
    const before = context.matchBefore(TITLE_BEFORE);
    if (!before) return null;
    const query = before.text.slice(2);
    const titles = resolver.listTitles(query);
    if (titles.length === 0) return null;
    const closed = context.state.sliceDoc(context.pos, context.pos + 2) === ']]';
    return {
      from: before.from + 2,
      to: context.pos,
      filter: false,
      options: titles.map((title) => ({ label: title, type: 'text', apply: closed ? title : `${title}]]` })),
    };
  };
}

export function wikiLinkExtension(resolver: WikiLinkResolver): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      ranges: readonly Span[];
      constructor(view: EditorView) {
        this.ranges = view.visibleRanges;
        this.decorations = buildWikiLinkDecorations(view.state, this.ranges, resolver);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.selectionSet || update.viewportChanged) {
          const ranges = update.view.visibleRanges;
          this.decorations =
            updateWikiLinkDecorations(this.decorations, this.ranges, update.startState, update.state, update.changes, ranges, resolver) ??
            buildWikiLinkDecorations(update.state, ranges, resolver);
          this.ranges = ranges;
        }
      }
    },
    { decorations: (v) => v.decorations },
  );
  return [plugin, offeredWhere(wikiLinkCompletion(resolver), titleMayStart)];
}
