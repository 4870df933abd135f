// The reading view of a note: Markdown rendered and sanitised, wiki links as anchors, task boxes
// that write back into the Markdown, and the view's clicks.

import { Marked } from 'marked';
import DOMPurify from 'dompurify';
import { GFM, parser as markdownParser } from '@lezer/markdown';
import { frontMatterRange } from './frontMatter';
import { WIKI_LINK_PATTERN, type WikiLinkResolver } from './wikiLinks';

// Allowed addresses: the listed schemes, anything starting with a non-letter (relative paths,
// anchors), or a scheme-less run of letters; everything else (javascript:, data: links...) goes.
export const ALLOWED_URI_REGEXP =
  /^(?:(?:ftps?|https?|mailto|tel|callto|sms|cid|xmpp|blob):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

const renderer = new Marked({ gfm: true, breaks: true });

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function markdownToHtml(text: string): string {
  return renderer.parse(text, { async: false });
}

export function renderMarkdown(text: string): string {
  return DOMPurify.sanitize(markdownToHtml(text), { ALLOWED_URI_REGEXP });
}

// The same, as a detached DOM fragment: task boxes are then numbered on the nodes themselves.
export function renderMarkdownFragment(text: string): DocumentFragment {
  const fragment = DOMPurify.sanitize(markdownToHtml(text), {
    ALLOWED_URI_REGEXP,
    RETURN_DOM_FRAGMENT: true,
  });
  const result = fragment ?? document.createDocumentFragment();
  enableTaskCheckboxes(result);
  return result;
}

export function wikiLinkAnchor(title: string, resolved: boolean): string {
  const cls = resolved ? 'wiki-link' : 'wiki-link wiki-link-unresolved';
  const escaped = escapeHtml(title);
  return `<a href="#" class="${cls}" data-wiki-link="${escaped}">${escaped}</a>`;
}

export function linkWikiLinks(text: string, isResolved: (title: string) => boolean): string {
  return text.replace(WIKI_LINK_PATTERN, (_all, inner: string) => {
    const title = inner.trim();
    return wikiLinkAnchor(title, isResolved(title));
  });
}

// Enables the rendered check boxes and numbers them in document order from 0.
export function enableTaskCheckboxes(root: ParentNode): void {
  const boxes = root.querySelectorAll<HTMLInputElement>('input[type="checkbox" i]');
  boxes.forEach((box, index) => {
    box.removeAttribute('disabled');
    box.setAttribute('data-task-index', String(index));
    // Named by its item's text, as a person reading the list would call it.
    box.setAttribute('aria-label', box.closest('li')?.textContent?.trim() || 'Task');
  });
}

const taskParser = markdownParser.configure(GFM);

// Offsets of the task boxes ("[ ]", "[x]") in the order the renderer draws them: taken from the
// Markdown syntax tree, so boxes inside quotes count and task-like lines in code do not.
// Front matter is not drawn, so boxes are counted in the text after it.
export function taskMarkerOffsets(text: string): number[] {
  const offsets: number[] = [];
  const bodyStart = frontMatterRange(text)?.to ?? 0;
  taskParser.parse(text.slice(bodyStart)).iterate({
    enter(node) {
      if (node.name !== 'TaskMarker') return;
      const from = bodyStart + node.from;
      const to = bodyStart + node.to;
      const lineEnd = text.indexOf('\n', to);
      const rest = text.slice(to, lineEnd < 0 ? text.length : lineEnd);
      // A box with nothing after it is not drawn, so it takes no number.
      if (rest.trim() !== '') offsets.push(from);
    },
  });
  return offsets;
}

export function toggleTaskAt(text: string, index: number): string {
  const offset = taskMarkerOffsets(text)[index];
  if (offset === undefined) return text;
  const box = text[offset + 1];
  const flipped = box === 'x' || box === 'X' ? ' ' : 'x';
  return text.slice(0, offset + 1) + flipped + text.slice(offset + 2);
}

export interface ReadingActions {
  markdown: string;
  onMarkdownChange: (markdown: string) => void;
  resolver: WikiLinkResolver;
  openExternalUrl: (url: string) => void;
}

// A click (or Enter/Space on an anchor) in the reading view; answers whether it was handled.
export function handleReadingActivation(event: Event, actions: ReadingActions): boolean {
  const target = event.target as Element | null;
  if (!target || typeof target.closest !== 'function') return false;
  const box = target.closest('input[data-task-index]');
  if (box) {
    event.preventDefault();
    const raw = box.getAttribute('data-task-index') ?? '';
    if (/^\d+$/.test(raw)) actions.onMarkdownChange(toggleTaskAt(actions.markdown, Number(raw)));
    return true;
  }
  const wiki = target.closest('a[data-wiki-link]');
  if (wiki) {
    event.preventDefault();
    const title = wiki.getAttribute('data-wiki-link') ?? '';
    const id = actions.resolver.resolveTitle(title);
    if (id) actions.resolver.onNavigate(id);
    else actions.resolver.onCreate(title);
    return true;
  }
  const anchor = target.closest('a');
  const href = anchor?.getAttribute('href');
  if (anchor && href) {
    event.preventDefault();
    actions.openExternalUrl(href);
    return true;
  }
  return false;
}
