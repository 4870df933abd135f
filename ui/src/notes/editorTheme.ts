// Looks of the live-preview classes and wiki-link chips inside the note editor.
import { EditorView } from '@codemirror/view';

const mono = "'JetBrains Mono', 'Cascadia Code', Consolas, monospace";

export const noteEditorTheme = EditorView.baseTheme({
  '&': { minHeight: '380px' },
  '.cm-scroller': { minHeight: '380px' },
  '.cm-vorn-preview-line': { transition: 'all .12s' },
  '.cm-vorn-h1': { fontSize: '1.55em', fontWeight: '700', letterSpacing: '-.02em', lineHeight: '1.2' },
  '.cm-vorn-h2': { fontSize: '1.25em', fontWeight: '650', letterSpacing: '-.01em', lineHeight: '1.25' },
  '.cm-vorn-h3': { fontSize: '1.1em', fontWeight: '600', lineHeight: '1.3' },
  '.cm-vorn-h4': { fontSize: '1em', fontWeight: '600', lineHeight: '1.3', opacity: '.9' },
  '.cm-line.cm-vorn-list-line': {
    position: 'relative',
    paddingLeft: 'calc(1.6em + var(--vorn-list-indent, 0ch))',
  },
  '.cm-line.cm-vorn-list-line::before': {
    position: 'absolute',
    left: 'var(--vorn-list-indent, 0ch)',
    width: '1.3em',
    textAlign: 'right',
    opacity: '.92',
  },
  '.cm-line.cm-vorn-list-bullet::before': { content: '"•"' },
  '.cm-line.cm-vorn-list-numbered::before': {
    content: 'attr(data-vorn-number) "."',
    fontVariantNumeric: 'tabular-nums',
    fontSize: '.95em',
  },
  '.cm-line.cm-vorn-list-task::before': { content: '"☐"', textAlign: 'center' },
  '.cm-line.cm-vorn-list-task.cm-vorn-list-checked::before': { content: '"☑"' },
  '.cm-vorn-blockquote': {
    borderLeft: '3px solid var(--blockquote-border, #6a7a8a)',
    paddingLeft: '.75em',
    color: 'var(--muted)',
  },
  '.cm-vorn-strikethrough': { textDecoration: 'line-through', opacity: '.7' },
  '.cm-vorn-comment': {
    background: 'color-mix(in srgb, var(--accent) 18%, transparent)',
    borderBottom: '2px solid var(--accent)',
  },
  '.cm-vorn-link': {
    color: 'var(--link-color, #7ea8ff)',
    textDecoration: 'underline',
    textDecorationColor: '#7ea8ff66',
    cursor: 'pointer',
  },
  '.cm-vorn-inline-code': {
    fontFamily: mono,
    fontSize: '.9em',
    borderRadius: '4px',
    padding: '.1em .35em',
    background: 'var(--code-bg, rgba(126, 168, 255, .18))',
  },
  '.cm-vorn-code-block': {
    fontFamily: mono,
    fontSize: '.9em',
    paddingLeft: '1em',
    background: 'var(--code-bg, rgba(126, 168, 255, .18))',
  },
  '.cm-vorn-table-row': { fontFamily: mono, fontSize: '.9em', background: 'var(--table-row-bg)' },
  '.cm-vorn-table-header': { fontWeight: '600', background: 'var(--table-header-bg)' },
  '.cm-vorn-table-separator': { opacity: '.5', fontSize: '.85em' },
  '.cm-vorn-frontmatter, .cm-vorn-frontmatter *': {
    color: 'var(--cm-tok-markup)',
    fontWeight: 'normal',
    fontStyle: 'normal',
    textDecoration: 'none',
  },
  '.cm-vorn-hr': {
    border: 'none',
    borderTop: '1px solid var(--hr-color, #6a7a8a)',
    margin: '.5em 0',
    opacity: '.4',
  },
  '.cm-vorn-wikilink': {
    padding: '.05em .35em',
    borderRadius: '4px',
    background: '#7ea8ff24',
    color: 'var(--link-color, #7ea8ff)',
    cursor: 'pointer',
  },
  '.cm-vorn-wikilink.cm-vorn-wikilink-unresolved': {
    background: 'transparent',
    border: '1px dashed rgba(126,168,255,.5)',
  },
});
