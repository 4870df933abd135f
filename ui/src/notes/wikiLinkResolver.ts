// The wiki-link title resolver shared by the editor, the reading view and list fields. Plain code,
// apart from the editor's: the workspace builds one at start-up without loading the editor.

export interface NoteTitle {
  id: string;
  title: string;
}

export interface WikiLinkResolver {
  resolveTitle: (title: string) => string | null;
  listTitles: (query: string) => string[];
  onNavigate: (id: string) => void;
  onCreate: (title: string) => void;
}

export const WIKI_LINK_PATTERN = /\[\[([^[\]\n\r]+)\]\]/g;
const MAX_TITLES = 200;

const escapeRegExp = (text: string): string => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function createWikiLinkResolver(
  titles: readonly NoteTitle[],
  onNavigate: (id: string) => void,
  onCreate?: (title: string) => void,
): WikiLinkResolver {
  const lowered = titles.map((t) => ({ ...t, lower: t.title.toLowerCase() }));
  // Looked up for every visible link on every keystroke: the first note of a title wins.
  const byTitle = new Map<string, string>();
  for (const t of lowered) if (!byTitle.has(t.lower)) byTitle.set(t.lower, t.id);
  return {
    resolveTitle(title) {
      return byTitle.get(title.toLowerCase()) ?? null;
    },
    listTitles(query) {
      const q = query.trim().toLowerCase();
      const matching = lowered.filter((t) => t.lower.includes(q));
      if (q === '') return matching.slice(0, MAX_TITLES).map((t) => t.title);
      // The query starts at a word boundary: a word character on exactly one side of it.
      const boundary = new RegExp(`\\b${escapeRegExp(q)}`);
      const starts = matching.filter((t) => t.lower.startsWith(q));
      const words = matching.filter((t) => !t.lower.startsWith(q) && boundary.test(t.lower));
      const rest = matching.filter((t) => !t.lower.startsWith(q) && !boundary.test(t.lower));
      return [...starts, ...words, ...rest].slice(0, MAX_TITLES).map((t) => t.title);
    },
    onNavigate,
    onCreate: onCreate ?? (() => {}),
  };
}
