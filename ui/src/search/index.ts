// Full-text search of the active library: the in-memory index and the Search mode of the left pane.
export { SearchIndex, createSearchIndex, runSearch, searchEntryFor, rowsSearchText, QUERY_OPTIONS } from './searchIndex';
export type { SearchEntry, SearchResult, SearchSource } from './searchIndex';
export { SearchPanel, QUERY_WAIT_MS } from './SearchPanel';
export type { SearchPanelProps } from './SearchPanel';
