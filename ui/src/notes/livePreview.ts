// Live preview of the note editor: the raw Markdown stays editable while headings, lists, links,
// code, quotes, tables and rules are drawn half rendered; the cursor line always shows its markup.

import { Prec, StateField, type ChangeDesc, type EditorState, type Extension, type Range } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type ViewUpdate,
} from '@codemirror/view';
import { HighlightStyle, ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { highlightTree, tags as t } from '@lezer/highlight';
import { textFacts, textFactsField } from './previewFacts';
import { blockRegion, clipSpans, replaceInSpan, type Span } from './editRegion';

export interface ListLinePrefix {
  kind: 'bullet' | 'numbered';
  isTask: boolean;
  checked: boolean;
  number?: string;
  prefixLength: number;
  indentCh: number;
}

const LIST_LINE = /^([ \t]*)(?:([-+*])|(\d+)[.)])[ \t]+(?:\[([ xX])\][ \t]+)?/;

export function listLinePrefix(text: string): ListLinePrefix | null {
  const m = text.match(LIST_LINE);
  if (!m) return null;
  let indentCh = 0;
  for (const ch of m[1]) indentCh += ch === '\t' ? 2 : 1;
  const prefix: ListLinePrefix = {
    kind: m[2] ? 'bullet' : 'numbered',
    isTask: m[4] !== undefined,
    checked: m[4] === 'x' || m[4] === 'X',
    prefixLength: m[0].length,
    indentCh,
  };
  if (m[3] !== undefined) prefix.number = m[3];
  return prefix;
}

class RuleWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const hr = document.createElement('hr');
    hr.className = 'cm-vorn-hr';
    return hr;
  }
}

const hidden = Decoration.replace({});
const lineClass = (cls: string) => Decoration.line({ class: cls });
const mark = (cls: string, title?: string) =>
  Decoration.mark(title === undefined ? { class: cls } : { class: cls, attributes: { title } });
const linkTitle = (url: string) => `${url}\nClick to open · Alt-click to edit`;

const HEADING_CLASS: Record<string, string> = {
  ATXHeading1: 'cm-vorn-h1',
  SetextHeading1: 'cm-vorn-h1',
  ATXHeading2: 'cm-vorn-h2',
  SetextHeading2: 'cm-vorn-h2',
  ATXHeading3: 'cm-vorn-h3',
  ATXHeading4: 'cm-vorn-h4',
};
const HIDDEN_MARKS = new Set(['QuoteMark', 'EmphasisMark', 'LinkMark', 'StrikethroughMark']);
const TABLE_SEPARATOR = /^\|?[\s\-:|]*\|?$/;
const PIPE_SEPARATOR = /^\|[\s\-:|]*\|$/;
const FENCE = /^[ \t]*(?:```|~~~)/;

type Decos = Range<Decoration>[];
type SyntaxNode = ReturnType<ReturnType<typeof syntaxTree>['resolveInner']>;

export function commentAnchorDecorations(state: EditorState, cursorLine: number, out: Decos, within?: Span): void {
  for (const { start, innerFrom, innerTo, end } of textFacts(state).anchors) {
    if (within && (start < within.from || end > within.to)) continue;
    if (innerTo > innerFrom) out.push(mark('cm-vorn-comment').range(innerFrom, innerTo));
    if (state.doc.lineAt(start).number !== cursorLine) out.push(hidden.range(start, innerFrom));
    if (state.doc.lineAt(end).number !== cursorLine) out.push(hidden.range(innerTo, end));
  }
}

export function buildPreviewDecorations(state: EditorState, visibleRanges: readonly Span[]): DecorationSet {
  const out: Decos = [];
  collectPreviewDecorations(state, visibleRanges, out);
  return Decoration.set(out, true);
}

// The decorations of the visible ranges, or of the part of them inside `region` (whole top-level
// blocks and the comment anchors they hold), in the order the set is sorted by.
function collectPreviewDecorations(state: EditorState, allRanges: readonly Span[], out: Decos, region?: Span): void {
  const visibleRanges = region ? clipSpans(allRanges, region) : allRanges;
  const doc = state.doc;
  const head = state.selection.main.head;
  const cursor = doc.lineAt(head);
  const fm = textFacts(state).frontMatter;
  const inFrontMatter = (pos: number) => fm !== null && pos <= fm.to;
  const touchesCursor = (from: number, to: number) => from <= cursor.to && to >= cursor.from;
  const tableLines = new Set<number>();
  const codeLines = new Set<number>();
  const tree = syntaxTree(state);

  commentAnchorDecorations(state, cursor.number, out, region);

  const eachLine = (from: number, to: number, f: (line: ReturnType<typeof doc.lineAt>) => void) => {
    const last = doc.lineAt(to).number;
    for (let n = doc.lineAt(from).number; n <= last; n++) f(doc.line(n));
  };

  const urlOf = (node: SyntaxNode): string | null => {
    const url = node.getChild('URL');
    return url ? doc.sliceString(url.from, url.to) : null;
  };

  for (const range of visibleRanges) {
    tree.iterate({
      from: range.from,
      to: range.to,
      enter: (ref) => {
        const { name, from, to } = ref;
        if (inFrontMatter(to)) return false;
        if (region && (to < region.from || from > region.to)) return false;
        switch (name) {
          case 'Table': {
            let headerDone = false;
            eachLine(from, to, (line) => {
              tableLines.add(line.number);
              const trimmed = line.text.trim();
              if (TABLE_SEPARATOR.test(trimmed) && trimmed.includes('-')) {
                out.push(lineClass('cm-vorn-table-row cm-vorn-table-separator').range(line.from));
              } else if (!headerDone) {
                headerDone = true;
                out.push(lineClass('cm-vorn-table-row cm-vorn-table-header').range(line.from));
              } else {
                out.push(lineClass('cm-vorn-table-row').range(line.from));
              }
            });
            return;
          }
          case 'FencedCode': {
            const inside = head >= from && head <= to;
            eachLine(from, to, (line) => {
              codeLines.add(line.number);
              if (FENCE.test(line.text)) {
                out.push(lineClass('cm-vorn-code-block cm-vorn-code-fence').range(line.from));
                if (!inside && line.to > line.from) out.push(hidden.range(line.from, line.to));
              } else {
                out.push(lineClass('cm-vorn-code-block').range(line.from));
              }
            });
            return;
          }
          case 'CodeBlock':
            eachLine(from, to, (line) => {
              codeLines.add(line.number);
              out.push(lineClass('cm-vorn-code-block').range(line.from));
            });
            return;
          case 'Blockquote':
            eachLine(from, to, (line) => out.push(lineClass('cm-vorn-blockquote').range(line.from)));
            return;
          case 'HorizontalRule':
            if (!touchesCursor(from, to)) {
              const line = doc.lineAt(from);
              out.push(Decoration.replace({ widget: new RuleWidget() }).range(line.from, line.to));
            }
            return;
          case 'InlineCode':
            out.push(mark('cm-vorn-inline-code').range(from, to));
            return;
          case 'Strikethrough':
            out.push(mark('cm-vorn-strikethrough').range(from, to));
            break;
          case 'Link':
          case 'Autolink': {
            const url = urlOf(ref.node);
            out.push(mark('cm-vorn-link', url === null ? undefined : linkTitle(url)).range(from, to));
            break;
          }
          case 'URL': {
            const parent = ref.node.parent?.name;
            if (parent === 'Link') {
              if (!touchesCursor(from, to)) out.push(hidden.range(from, to));
            } else if (parent !== 'Autolink' && parent !== 'Image') {
              out.push(mark('cm-vorn-link', linkTitle(doc.sliceString(from, to))).range(from, to));
            }
            return false;
          }
        }
        if (touchesCursor(from, to)) return;
        if (name === 'HeaderMark' && to > from) {
          const line = doc.lineAt(from);
          let end = to;
          while (end < line.to && /[ \t]/.test(doc.sliceString(end, end + 1))) end++;
          out.push(hidden.range(from, end));
        } else if (HIDDEN_MARKS.has(name) && to > from) {
          out.push(hidden.range(from, to));
        } else if (HEADING_CLASS[name]) {
          const line = doc.lineAt(from);
          if (line.number !== cursor.number) {
            out.push(lineClass(`cm-vorn-preview-line ${HEADING_CLASS[name]}`).range(line.from));
          }
        }
      },
    });

    if (range.to > range.from) {
      eachLine(range.from, range.to - 1, (line) => {
        if (inFrontMatter(line.from) || line.number === cursor.number) return;
        const prefix = listLinePrefix(line.text);
        if (!prefix || prefix.prefixLength === 0) return;
        let cls = `cm-vorn-preview-line cm-vorn-list-line cm-vorn-list-${prefix.kind}`;
        if (prefix.isTask) cls += ` cm-vorn-list-task ${prefix.checked ? 'cm-vorn-list-checked' : 'cm-vorn-list-unchecked'}`;
        const attributes: Record<string, string> = { style: `--vorn-list-indent: ${prefix.indentCh}ch` };
        if (prefix.kind === 'numbered' && !prefix.isTask && prefix.number !== undefined) {
          attributes['data-vorn-number'] = prefix.number;
        }
        out.push(Decoration.line({ class: cls, attributes }).range(line.from));
        out.push(hidden.range(line.from, line.from + prefix.prefixLength));
      });
    }
  }

  const seen = new Set<number>();
  for (const range of visibleRanges) {
    eachLine(range.from, range.to, (line) => {
      if (seen.has(line.number)) return;
      seen.add(line.number);
      if (tableLines.has(line.number) || codeLines.has(line.number) || inFrontMatter(line.to)) return;
      const trimmed = line.text.trim();
      if (!isPipeRow(trimmed)) return;
      let cls = 'cm-vorn-table-row';
      if (PIPE_SEPARATOR.test(trimmed) && trimmed.includes('-')) cls += ' cm-vorn-table-separator';
      else if (line.number === 1 || !isPipeRow(doc.line(line.number - 1).text.trim())) cls += ' cm-vorn-table-header';
      out.push(lineClass(cls).range(line.from));
    });
  }
}

// The live preview after an update, rebuilt only over the touched lines grown to whole top-level
// blocks (a block's looks depend on the whole block and on where the cursor is in it) and the comment
// anchors there; the rest is mapped. Null when the update may change decorations elsewhere: the
// visible ranges or the front matter changed, or the syntax tree's blocks outside that stretch differ
// (an opened code fence, a parse that went further), or comment anchors there moved.
export function updatePreviewDecorations(
  before: DecorationSet,
  beforeRanges: readonly Span[],
  startState: EditorState,
  state: EditorState,
  changes: ChangeDesc,
  ranges: readonly Span[],
): DecorationSet | null {
  const oldFacts = textFacts(startState);
  const facts = textFacts(state);
  if (oldFacts.frontMatter !== facts.frontMatter) return null;
  const anchors = {
    before: oldFacts.anchors.map((a) => ({ from: a.start, to: a.end })),
    after: facts.anchors.map((a) => ({ from: a.start, to: a.end })),
  };
  const region = blockRegion(beforeRanges, startState, state, changes, ranges, anchors);
  if (region === undefined) return null;
  if (region === null) return before.map(changes);
  const fresh: Decos = [];
  collectPreviewDecorations(state, ranges, fresh, region);
  return replaceInSpan(before, changes, region, sortDecorations(fresh));
}

// The order Decoration.set(ranges, true) sorts in.
function sortDecorations(ranges: Decos): Decos {
  return ranges.sort((a, b) => a.from - b.from || a.value.startSide - b.value.startSide);
}

const isPipeRow = (trimmed: string): boolean => trimmed.startsWith('|') && trimmed.endsWith('|');

// The URL of the link under a document position, looking from the innermost node outwards.
export function linkUrlAt(state: EditorState, pos: number): string | null {
  const tree = ensureSyntaxTree(state, pos) ?? syntaxTree(state);
  for (let node: SyntaxNode | null = tree.resolveInner(pos, 1); node; node = node.parent) {
    if (node.name === 'Link' || node.name === 'Autolink') {
      const url = node.getChild('URL');
      return url ? state.sliceDoc(url.from, url.to) : null;
    }
    if (node.name === 'URL') return state.sliceDoc(node.from, node.to);
  }
  return null;
}

export function livePreviewExtension(openUrl: (url: string) => void): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      ranges: readonly Span[];
      constructor(view: EditorView) {
        this.ranges = view.visibleRanges;
        this.decorations = buildPreviewDecorations(view.state, this.ranges);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.selectionSet || update.viewportChanged || syntaxTree(update.startState) !== syntaxTree(update.state)) {
          const ranges = update.view.visibleRanges;
          this.decorations =
            updatePreviewDecorations(this.decorations, this.ranges, update.startState, update.state, update.changes, ranges) ??
            buildPreviewDecorations(update.state, ranges);
          this.ranges = ranges;
        }
      }
    },
    { decorations: (v) => v.decorations },
  );
  const clicks = EditorView.domEventHandlers({
    mousedown(event, view) {
      if (event.button !== 0 || event.altKey || event.shiftKey) return false;
      const target = event.target as Element | null;
      if (!target || typeof target.closest !== 'function' || !target.closest('.cm-vorn-link')) return false;
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (pos === null) return false;
      const url = linkUrlAt(view.state, pos);
      if (!url) return false;
      event.preventDefault();
      openUrl(url);
      return true;
    },
  });
  return [textFactsField, plugin, clicks];
}

export function frontMatterDecorations(state: EditorState): DecorationSet {
  const doc = state.doc;
  if (doc.lines < 2 || doc.line(1).text.trim() !== '---') return Decoration.none;
  const fm = textFacts(state).frontMatter;
  if (!fm) return Decoration.none;
  const touched = state.selection.ranges.some((r) => r.from <= fm.to && r.to >= fm.from);
  if (!touched) return Decoration.set([Decoration.replace({ block: true }).range(fm.from, fm.to)]);
  const out: Decos = [];
  for (let n = 1; n <= doc.lines && doc.line(n).from <= fm.to; n++) {
    out.push(lineClass('cm-vorn-frontmatter').range(doc.line(n).from));
  }
  return Decoration.set(out);
}

export const frontMatterFolding = StateField.define<DecorationSet>({
  create: frontMatterDecorations,
  update(value, tr) {
    return tr.docChanged || tr.selection ? frontMatterDecorations(tr.state) : value;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const tok = (name: string) => `var(--cm-tok-${name})`;

export const noteHighlightTokens = HighlightStyle.define([
    { tag: [t.meta, t.processingInstruction], color: tok('markup') },
    { tag: t.heading, fontWeight: 'bold', color: tok('heading') },
    { tag: t.emphasis, fontStyle: 'italic' },
    { tag: t.strong, fontWeight: 'bold' },
    { tag: t.strikethrough, textDecoration: 'line-through' },
    { tag: [t.link, t.url], color: tok('link'), textDecoration: 'underline' },
    { tag: [t.atom, t.bool, t.contentSeparator, t.labelName], color: tok('atom') },
    { tag: t.keyword, color: tok('keyword') },
    { tag: [t.literal, t.inserted, t.number], color: tok('literal') },
    { tag: [t.string, t.deleted, t.regexp, t.escape, t.special(t.string)], color: tok('string') },
    { tag: t.comment, color: tok('comment') },
    { tag: [t.typeName, t.className, t.namespace], color: tok('type') },
    { tag: [t.variableName, t.propertyName], color: tok('variable') },
    { tag: t.invalid, color: tok('invalid') },
]);

// The token classes of the syntax tree's nodes in the visible ranges (or in `region` of them).
function highlightMarks(state: EditorState, ranges: readonly Span[], out: Decos, region?: Span): void {
  const tree = syntaxTree(state);
  for (const { from, to } of region ? clipSpans(ranges, region) : ranges) {
    highlightTree(tree, noteHighlightTokens, (f, t, cls) => out.push(tokenMark(cls).range(f, t)), from, to);
  }
}

const tokenMarks = new Map<string, Decoration>();
function tokenMark(cls: string): Decoration {
  let made = tokenMarks.get(cls);
  if (!made) tokenMarks.set(cls, (made = Decoration.mark({ class: cls })));
  return made;
}

export function buildHighlightDecorations(state: EditorState, ranges: readonly Span[]): DecorationSet {
  const out: Decos = [];
  highlightMarks(state, ranges, out);
  return Decoration.set(out);
}

// The token classes after an update: like the live preview, redone over the blocks it touched.
export function updateHighlightDecorations(
  before: DecorationSet,
  beforeRanges: readonly Span[],
  startState: EditorState,
  state: EditorState,
  changes: ChangeDesc,
  ranges: readonly Span[],
): DecorationSet | null {
  const region = blockRegion(beforeRanges, startState, state, changes, ranges);
  if (region === undefined) return null;
  if (region === null) return before.map(changes);
  const fresh: Decos = [];
  highlightMarks(state, ranges, fresh, region);
  return replaceInSpan(before, changes, region, fresh);
}

// The note's syntax colours (its only syntax highlighting). The editor library's highlighter redoes
// every visible token on each keystroke; this one redoes the touched blocks. While a parse has not
// yet reached the end of the view, the tokens already drawn there are kept, as the library does.
export const noteHighlightStyle: Extension = [
  EditorView.styleModule.of(noteHighlightTokens.module!),
  Prec.high(
    ViewPlugin.fromClass(
      class {
        decorations: DecorationSet;
        ranges: readonly Span[];
        decoratedTo: number;
        constructor(view: EditorView) {
          this.ranges = view.visibleRanges;
          this.decorations = buildHighlightDecorations(view.state, this.ranges);
          this.decoratedTo = view.viewport.to;
        }
        update(update: ViewUpdate) {
          const tree = syntaxTree(update.state);
          const { viewport } = update.view;
          const ranges = update.view.visibleRanges;
          const decoratedTo = update.changes.mapPos(this.decoratedTo, 1);
          if (tree.length < viewport.to && decoratedTo >= viewport.to) {
            this.decorations = this.decorations.map(update.changes);
            this.decoratedTo = decoratedTo;
          } else if (tree !== syntaxTree(update.startState) || update.viewportChanged || update.docChanged) {
            this.decorations =
              updateHighlightDecorations(this.decorations, this.ranges, update.startState, update.state, update.changes, ranges) ??
              buildHighlightDecorations(update.state, ranges);
            this.decoratedTo = viewport.to;
          }
          this.ranges = ranges;
        }
      },
      { decorations: (v) => v.decorations },
    ),
  ),
];
