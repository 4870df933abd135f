// Live preview of the note editor: the raw Markdown stays editable while headings, lists, links,
// code, quotes, tables and rules are drawn half rendered; the cursor line always shows its markup.

import { StateField, type EditorState, type Extension, type Range } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type ViewUpdate,
} from '@codemirror/view';
import { HighlightStyle, ensureSyntaxTree, syntaxHighlighting, syntaxTree } from '@codemirror/language';
import { tags as t } from '@lezer/highlight';
import { textFacts, textFactsField } from './previewFacts';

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

export function commentAnchorDecorations(state: EditorState, cursorLine: number, out: Decos): void {
  for (const { start, innerFrom, innerTo, end } of textFacts(state).anchors) {
    if (innerTo > innerFrom) out.push(mark('cm-vorn-comment').range(innerFrom, innerTo));
    if (state.doc.lineAt(start).number !== cursorLine) out.push(hidden.range(start, innerFrom));
    if (state.doc.lineAt(end).number !== cursorLine) out.push(hidden.range(innerTo, end));
  }
}

export function buildPreviewDecorations(
  state: EditorState,
  visibleRanges: readonly { from: number; to: number }[],
): DecorationSet {
  const doc = state.doc;
  const out: Decos = [];
  const head = state.selection.main.head;
  const cursor = doc.lineAt(head);
  const fm = textFacts(state).frontMatter;
  const inFrontMatter = (pos: number) => fm !== null && pos <= fm.to;
  const touchesCursor = (from: number, to: number) => from <= cursor.to && to >= cursor.from;
  const tableLines = new Set<number>();
  const codeLines = new Set<number>();
  const tree = syntaxTree(state);

  commentAnchorDecorations(state, cursor.number, out);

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

  return Decoration.set(out, true);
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
      constructor(view: EditorView) {
        this.decorations = buildPreviewDecorations(view.state, view.visibleRanges);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.selectionSet || update.viewportChanged || syntaxTree(update.startState) !== syntaxTree(update.state)) {
          this.decorations = buildPreviewDecorations(update.state, update.view.visibleRanges);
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

export const noteHighlightStyle = syntaxHighlighting(
  HighlightStyle.define([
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
  ]),
);
