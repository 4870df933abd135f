// In-memory full-text index of the active library's notes and lists; nothing of it is stored.
import type MiniSearch from 'minisearch';
import type { SearchOptions } from 'minisearch';
import type { LibraryItem } from '../libraries/types';
import { noteTags, stripFrontMatter } from '../notes/frontMatter';
import { lowerCaseTerm, tokenize } from './tokenize';

export interface SearchEntry {
  id: string;
  title: string;
  kind: string;
  content: string;
  tags: string;
}

export interface SearchResult {
  id: string;
  title: string;
  kind: string;
  score: number;
}

type Row = Record<string, unknown>;

export function rowsSearchText(rows: readonly unknown[]): string {
  const parts: string[] = [];
  const walk = (list: readonly unknown[]) => {
    for (const raw of list) {
      if (!raw || typeof raw !== 'object') continue;
      const row = raw as Row;
      for (const [key, value] of Object.entries(row)) {
        if (key === 'subRows') continue;
        if (typeof value === 'string' && value !== '') parts.push(value);
        else if (typeof value === 'number' && Number.isFinite(value)) parts.push(String(value));
      }
      if (Array.isArray(row.subRows)) walk(row.subRows);
    }
  };
  walk(rows);
  return parts.join(' ');
}

export function searchEntryFor(item: Pick<LibraryItem, 'id' | 'name' | 'kind' | 'document'>): SearchEntry {
  const doc = (item.document ?? {}) as { markdown?: unknown; rows?: unknown; tags?: unknown };
  const markdown = typeof doc.markdown === 'string' ? doc.markdown : '';
  if (item.kind === 'list') {
    const tags = Array.isArray(doc.tags) ? doc.tags.filter((t): t is string => typeof t === 'string') : [];
    return {
      id: item.id,
      title: item.name,
      kind: item.kind,
      content: rowsSearchText(Array.isArray(doc.rows) ? doc.rows : []),
      tags: tags.join(' '),
    };
  }
  return {
    id: item.id,
    title: item.name,
    kind: item.kind,
    content: markdown ? stripFrontMatter(markdown) : '',
    tags: markdown ? noteTags(markdown).join(' ') : '',
  };
}

// Ranking knobs pinned explicitly (they equal the component's defaults today).
export const QUERY_OPTIONS: SearchOptions = {
  prefix: true,
  fuzzy: 0.2,
  maxFuzzy: 6,
  boost: { title: 2 },
  weights: { fuzzy: 0.45, prefix: 0.375 },
  bm25: { k: 1.2, b: 0.7, d: 0.5 },
  combineWith: 'OR',
};

type Index = MiniSearch<SearchEntry>;
let component: Promise<typeof import('minisearch')> | null = null;

export const INDEX_OPTIONS = {
  idField: 'id',
  fields: ['title', 'content', 'tags'],
  storeFields: ['title', 'kind'],
  tokenize,
  processTerm: lowerCaseTerm,
  searchOptions: { tokenize, processTerm: lowerCaseTerm },
};

export async function createSearchIndex(): Promise<Index> {
  component ??= import('minisearch');
  const { default: MiniSearchClass } = await component;
  return new MiniSearchClass<SearchEntry>(INDEX_OPTIONS);
}

// Bulk loading: the component looks every term occurrence up in its term tree; during a full
// build each distinct term's posting map is looked up once and kept in a table instead, which
// takes about 40% off the build. Only for the build: afterwards removals may drop tree entries.
// Falls back to the plain path when the component's internals are not the expected ones (an
// equivalence test guards the pinned version).
type Postings = Map<number, Map<number, number>>;
interface Internals {
  _index?: { fetch?: (term: string, make: () => Postings) => Postings };
  addTerm?: (fieldId: number, documentId: number, term: string) => void;
}

export function addAllBulk(index: Index, entries: readonly SearchEntry[]): void {
  const inner = index as unknown as Internals;
  const original = inner.addTerm;
  const tree = inner._index;
  if (typeof original !== 'function' || typeof tree?.fetch !== 'function') {
    index.addAll(entries as SearchEntry[]);
    return;
  }
  const fetch = tree.fetch.bind(tree);
  const table = new Map<string, Postings>();
  inner.addTerm = (fieldId, documentId, term) => {
    let postings = table.get(term);
    if (!postings) {
      postings = fetch(term, () => new Map());
      table.set(term, postings);
    }
    let docs = postings.get(fieldId);
    if (!docs) {
      docs = new Map();
      postings.set(fieldId, docs);
    }
    docs.set(documentId, (docs.get(documentId) ?? 0) + 1);
  };
  try {
    index.addAll(entries as SearchEntry[]);
  } finally {
    delete inner.addTerm;
  }
}

export function runSearch(index: Index, query: string): SearchResult[] {
  const q = query.trim();
  if (q === '') return [];
  return index.search(q, QUERY_OPTIONS).map((hit) => ({
    id: String(hit.id),
    title: typeof hit.title === 'string' ? hit.title : '',
    kind: typeof hit.kind === 'string' ? hit.kind : '',
    score: hit.score,
  }));
}

export interface SearchSource {
  list(): Promise<LibraryItem[]>;
  // A library on disk: the items without their documents, and the documents read in batches.
  readonly listsWholeTree?: boolean;
  listItems?(): Promise<LibraryItem[]>;
  readItems?(ids: readonly string[]): Promise<LibraryItem[]>;
}

// Documents indexed per read: the page never holds more than these at once for the index.
export const INDEX_BATCH = 500;

// Every item's entry, the documents read batch by batch where the source lists without them.
async function addSourceEntries(index: Index, source: SearchSource, stillWanted: () => boolean): Promise<void> {
  if (!source.listsWholeTree || !source.listItems || !source.readItems) {
    addAllBulk(index, (await source.list()).map(searchEntryFor));
    return;
  }
  const items = await source.listItems();
  // Workbooks are found by their names; their files are not read.
  addAllBulk(index, items.filter((i) => i.kind !== 'note' && i.kind !== 'list').map(searchEntryFor));
  const ids = items.filter((i) => i.kind === 'note' || i.kind === 'list').map((i) => i.id);
  for (let at = 0; at < ids.length && stillWanted(); at += INDEX_BATCH) {
    addAllBulk(index, (await source.readItems(ids.slice(at, at + INDEX_BATCH))).map(searchEntryFor));
  }
}

export class SearchIndex {
  private index: Index | null = null;
  private stale = true;
  private building = 0;
  private listeners = new Set<() => void>();

  constructor(private source: SearchSource | null) {}

  get isBuilding(): boolean {
    return this.building > 0;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getIsBuilding = (): boolean => this.isBuilding;

  private emit(): void {
    for (const l of this.listeners) l();
  }

  // Another library or changed library settings: drop the index.
  setSource(source: SearchSource | null): void {
    if (source === this.source) return;
    this.source = source;
    this.index = null;
    this.stale = true;
  }

  ensureIndex = async (): Promise<void> => {
    if (this.index && !this.stale) return;
    const source = this.source;
    if (!source) return;
    this.building++;
    this.emit();
    try {
      const next = await createSearchIndex();
      await addSourceEntries(next, source, () => this.source === source);
      if (this.source === source) {
        this.index = next;
        this.stale = false;
      }
    } catch (error) {
      console.debug('Search index build failed:', error);
    } finally {
      this.building--;
      this.emit();
    }
  };

  replaceDocument = (item: Pick<LibraryItem, 'id' | 'name' | 'kind' | 'document'>): void => {
    if (!this.index) return;
    const entry = searchEntryFor(item);
    if (this.index.has(entry.id)) this.index.replace(entry);
    else this.index.add(entry);
  };

  markStale = (): void => {
    this.stale = true;
  };

  search = (query: string): SearchResult[] => (this.index ? runSearch(this.index, query) : []);
}
