import { useEffect, useMemo, useRef, useState } from 'react';
import { IconBriefcase, IconFileText, IconTable, IconX } from '@tabler/icons-react';
import type { SearchResult } from './searchIndex';

export const QUERY_WAIT_MS = 180;

export interface SearchPanelProps {
  activeTabId: string | null;
  isBuilding: boolean;
  onEnsureIndex(): void;
  onSearch(query: string): SearchResult[];
  onSelect(id: string): void;
}

function KindIcon({ kind }: { kind: string }) {
  if (kind === 'list') return <IconTable size={15} />;
  if (kind === 'workbook') return <IconBriefcase size={15} />;
  return <IconFileText size={15} />;
}

export function SearchPanel(p: SearchPanelProps) {
  const [text, setText] = useState('');
  const [query, setQuery] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const { onEnsureIndex, onSearch, isBuilding } = p;

  useEffect(() => {
    onEnsureIndex();
  }, [onEnsureIndex]);
  useEffect(() => input.current?.focus(), []);
  useEffect(() => {
    const timer = setTimeout(() => setQuery(text), QUERY_WAIT_MS);
    return () => clearTimeout(timer);
  }, [text]);
  // Recomputed when the waited-for query changes, or when a build finishes.
  const results = useMemo(() => (query.trim() && !isBuilding ? onSearch(query) : []), [query, onSearch, isBuilding]);

  let body;
  if (isBuilding) body = <div className="file-tree-empty">Building search index...</div>;
  else if (query.trim()) {
    body =
      results.length === 0 ? (
        <div className="file-tree-empty">{`No matches for "${query}".`}</div>
      ) : (
        results.map((r) => (
          <div
            key={r.id}
            className={`file-tree-node file-tree-document${r.id === p.activeTabId ? ' active' : ''}`}
            onClick={() => p.onSelect(r.id)}
          >
            <KindIcon kind={r.kind} />
            <span className="file-tree-label">{r.title}</span>
          </div>
        ))
      );
  } else body = <div className="file-tree-empty">Search across note content and list rows.</div>;

  return (
    <div className="search-panel">
      <div className="panel-toolbar">
        <span className="panel-heading">Search</span>
      </div>
      <div className="search-bar">
        <input
          ref={input}
          value={text}
          placeholder="Search notes and lists..."
          aria-label="Search notes and lists"
          onChange={(e) => setText(e.target.value)}
        />
        {text && (
          <button type="button" className="icon-button" title="Clear search" aria-label="Clear search" onClick={() => setText('')}>
            <IconX size={14} />
          </button>
        )}
      </div>
      <div className="search-results">{body}</div>
    </div>
  );
}
