// Formatting commands of the note editor: inline toggles, line prefixes, link and table insertion.
// Every command edits the Markdown text in one transaction and answers whether it did anything.

import { EditorSelection, type EditorState, type Line, type Transaction, type TransactionSpec } from '@codemirror/state';
import { keymap, type EditorView, type KeyBinding } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { startCompletion } from '@codemirror/autocomplete';

// The part of a view a command needs; tests drive commands without a DOM.
export interface CommandTarget {
  state: EditorState;
  dispatch: (tr: Transaction) => void;
}

const HEADING_MARKER = /^(#{1,6})[ \t]+/;
const BULLET_PREFIX = /^[ \t]*[-+*][ \t]+/;
const NUMBERED_PREFIX = /^[ \t]*\d+[.)][ \t]+/;
const TASK_PREFIX = /^[ \t]*[-+*][ \t]+\[[ xX]\][ \t]+/;
const QUOTE_PREFIX = /^> ?/;

const listPrefix = (text: string): RegExpMatchArray | null => text.match(BULLET_PREFIX) ?? text.match(NUMBERED_PREFIX);
const isBlank = (text: string): boolean => text.trim() === '';

function run(target: CommandTarget, spec: TransactionSpec): void {
  target.dispatch(target.state.update(spec, { scrollIntoView: true, userEvent: 'input.format' }));
}

export function selectedLines(state: EditorState): Line[] {
  const seen = new Set<number>();
  const lines: Line[] = [];
  for (const range of state.selection.ranges) {
    const last = state.doc.lineAt(range.to).number;
    for (let n = state.doc.lineAt(range.from).number; n <= last; n++) {
      if (!seen.has(n)) {
        seen.add(n);
        lines.push(state.doc.line(n));
      }
    }
  }
  return lines.sort((a, b) => a.from - b.from);
}

function inlineToggle(marker: string, nodeName: string) {
  return (target: CommandTarget): boolean => {
    const { state } = target;
    const tree = syntaxTree(state);
    const len = marker.length;
    const spec = state.changeByRange((range) => {
      for (let node: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(range.from, 1); node; node = node.parent) {
        if (node.name === nodeName && node.from <= range.from && node.to >= range.to) {
          const changes = state.changes([
            { from: node.from, to: node.from + len },
            { from: node.to - len, to: node.to },
          ]);
          // Mapped rather than shifted, so a selection that covers the markers stays in the text.
          return { changes, range: range.map(changes) };
        }
      }
      if (range.empty) {
        return {
          changes: { from: range.from, insert: marker + marker },
          range: EditorSelection.cursor(range.from + len),
        };
      }
      return {
        changes: [
          { from: range.from, insert: marker },
          { from: range.to, insert: marker },
        ],
        range: EditorSelection.range(range.anchor + len, range.head + len),
      };
    });
    run(target, spec);
    return true;
  };
}

export const toggleBold = inlineToggle('**', 'StrongEmphasis');
export const toggleItalic = inlineToggle('*', 'Emphasis');
export const toggleStrikethrough = inlineToggle('~~', 'Strikethrough');
export const toggleInlineCode = inlineToggle('`', 'InlineCode');

interface LineChange {
  from: number;
  to: number;
  insert: string;
}

function applyLineChanges(target: CommandTarget, changes: LineChange[]): boolean {
  if (changes.length === 0) return false;
  // Cursors at a line start move past the new prefix, so typing goes after the marker.
  const changeSet = target.state.changes(changes);
  run(target, { changes: changeSet, selection: target.state.selection.map(changeSet, 1) });
  return true;
}

export function toggleHeading(level: number) {
  const marks = '#'.repeat(level);
  return (target: CommandTarget): boolean => {
    const changes: LineChange[] = [];
    for (const line of selectedLines(target.state)) {
      const m = line.text.match(HEADING_MARKER);
      if (m && m[1].length === level) changes.push({ from: line.from, to: line.from + m[0].length, insert: '' });
      else if (m) changes.push({ from: line.from, to: line.from + m[0].length, insert: `${marks} ` });
      else changes.push({ from: line.from, to: line.from, insert: `${marks} ` });
    }
    return applyLineChanges(target, changes);
  };
}

function removePrefixes(lines: Line[], pattern: (text: string) => RegExpMatchArray | null): LineChange[] {
  const changes: LineChange[] = [];
  for (const line of lines) {
    const m = pattern(line.text);
    if (m) changes.push({ from: line.from, to: line.from + m[0].length, insert: '' });
  }
  return changes;
}

export function toggleBlockquote(target: CommandTarget): boolean {
  const lines = selectedLines(target.state);
  const quoted = (text: string) => text.match(QUOTE_PREFIX);
  if (lines.every((l) => quoted(l.text) || isBlank(l.text))) {
    return applyLineChanges(target, removePrefixes(lines, quoted));
  }
  const changes = lines
    .filter((l) => !quoted(l.text))
    .map((l) => ({ from: l.from, to: l.from, insert: '> ' }));
  return applyLineChanges(target, changes);
}

function listToggle(own: RegExp, marker: (counter: number) => string) {
  return (target: CommandTarget): boolean => {
    const lines = selectedLines(target.state);
    const mine = (text: string) => text.match(own);
    if (lines.every((l) => mine(l.text) || isBlank(l.text))) {
      return applyLineChanges(target, removePrefixes(lines, mine));
    }
    let counter = 1;
    const changes = lines.map((l) => {
      const m = listPrefix(l.text);
      const change = { from: l.from, to: l.from + (m ? m[0].length : 0), insert: marker(counter) };
      counter += 1;
      return change;
    });
    return applyLineChanges(target, changes);
  };
}

export const toggleBulletList = listToggle(BULLET_PREFIX, () => '- ');
export const toggleNumberedList = listToggle(NUMBERED_PREFIX, (n) => `${n}. `);

export function toggleChecklist(target: CommandTarget): boolean {
  const lines = selectedLines(target.state);
  const task = (text: string) => text.match(TASK_PREFIX);
  // Blank lines alone are no checklist to remove: a lone empty line gets a box.
  if (lines.some((l) => task(l.text)) && lines.every((l) => task(l.text) || isBlank(l.text))) {
    return applyLineChanges(target, removePrefixes(lines, task));
  }
  const changes: LineChange[] = [];
  for (const l of lines) {
    if (task(l.text)) continue;
    const m = listPrefix(l.text);
    if (m) changes.push({ from: l.from, to: l.from + m[0].length, insert: '- [ ] ' });
    else if (!isBlank(l.text) || lines.length === 1) changes.push({ from: l.from, to: l.from, insert: '- [ ] ' });
  }
  return applyLineChanges(target, changes);
}

export function insertLink(target: CommandTarget): boolean {
  const { state } = target;
  const spec = state.changeByRange((range) => {
    if (range.empty) {
      return { changes: { from: range.from, insert: '[]()' }, range: EditorSelection.cursor(range.from + 1) };
    }
    const text = state.sliceDoc(range.from, range.to);
    return {
      changes: { from: range.from, to: range.to, insert: `[${text}]()` },
      range: EditorSelection.cursor(range.from + text.length + 3),
    };
  });
  run(target, spec);
  return true;
}

export function insertWikiLinkText(target: CommandTarget): boolean {
  const { state } = target;
  const spec = state.changeByRange((range) => {
    const text = state.sliceDoc(range.from, range.to);
    return {
      changes: { from: range.from, to: range.to, insert: `[[${text}]]` },
      range: EditorSelection.cursor(range.from + 2 + text.length),
    };
  });
  run(target, spec);
  return true;
}

// Inserts the link brackets and opens the title completion at once.
export function insertWikiLink(view: EditorView): boolean {
  insertWikiLinkText(view);
  startCompletion(view);
  return true;
}

// An empty cell is written as one blank so that it shows as three blanks between the bars.
const tableRow = (cells: string[]): string => `|${cells.map((c) => ` ${c === '' ? ' ' : c} `).join('|')}|`;

export function insertTable(target: CommandTarget): boolean {
  const { state } = target;
  const line = state.doc.lineAt(state.selection.main.from);
  const before = isBlank(line.text) ? '' : '\n\n';
  const next = line.number < state.doc.lines ? state.doc.line(line.number + 1) : null;
  const after = next && !isBlank(next.text) ? '\n\n' : '\n';
  const table = [tableRow(['Column 1', 'Column 2']), tableRow(['---', '---']), tableRow(['', ''])].join('\n');
  const headerStart = line.to + before.length + 2;
  run(target, {
    changes: { from: line.to, insert: before + table + after },
    selection: EditorSelection.single(headerStart, headerStart + 'Column 1'.length),
  });
  return true;
}

export function currentHeadingLevel(state: EditorState): number {
  const m = state.doc.lineAt(state.selection.main.head).text.match(HEADING_MARKER);
  const level = m ? m[1].length : 0;
  return level <= 4 ? level : 0;
}

const bindings: KeyBinding[] = [
  { key: 'Mod-b', run: toggleBold },
  { key: 'Mod-i', run: toggleItalic },
  { key: 'Mod-Shift-x', run: toggleStrikethrough },
  { key: 'Mod-e', run: toggleInlineCode },
  { key: 'Mod-k', run: insertLink },
  { key: 'Mod-1', run: toggleHeading(1) },
  { key: 'Mod-2', run: toggleHeading(2) },
  { key: 'Mod-3', run: toggleHeading(3) },
  { key: 'Mod-4', run: toggleHeading(4) },
  { key: 'Mod-Shift-.', run: toggleBlockquote },
  { key: 'Mod-Shift-8', run: toggleBulletList },
  { key: 'Mod-Shift-7', run: toggleNumberedList },
];

export const formattingKeymap = keymap.of(bindings);
