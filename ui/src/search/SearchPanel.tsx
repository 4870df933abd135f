import { useEffect, useMemo, useRef, useState } from 'react';
import { IconBriefcase, IconFileText, IconTable, IconX } from '@tabler/icons-react';
import type { SearchResult } from './searchIndex';

export const QUERY_WAIT_MS = 180;

// Result rows have one height, so that a query matching most of a large library creates only the
// rows in view; a panel that is not laid out (no height yet) renders every row.
export const RESULT_ROW_HEIGHT = 28;
const OVERSCAN = 10;

export function resultWindow(count: number, scrollTop: number, viewport: number): [number, number] {
  if (viewport <= 0) return [0, count];
  const last = Math.min(count, Math.ceil((scrollTop + viewport) / RESULT_ROW_HEIGHT) + OVERSCAN);
  return [Math.min(last, Math.max(0, Math.floor(scrollTop / RESULT_ROW_HEIGHT) - OVERSCAN)), last];
}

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
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  useEffect(() => {
    if (box.current) box.current.scrollTop = 0;
    setView((v) => ({ ...v, top: 0 }));
  }, [results]);
  const [first, last] = resultWindow(results.length, view.top, view.height);

  let body;
  if (isBuilding) body = <div className="file-tree-empty">Building search index...</div>;
  else if (query.trim()) {
    body =
      results.length === 0 ? (
        <div className="file-tree-empty">{`No matches for "${query}".`}</div>
      ) : (
        <>
          {first > 0 && <div style={{ height: first * RESULT_ROW_HEIGHT }} aria-hidden />}
          {results.slice(first, last).map((r) => (
            <div
              key={r.id}
              className={`file-tree-node file-tree-document${r.id === p.activeTabId ? ' active' : ''}`}
              style={{ height: RESULT_ROW_HEIGHT, boxSizing: 'border-box' }}
              onClick={() => p.onSelect(r.id)}
            >
              <KindIcon kind={r.kind} />
              <span className="file-tree-label">{r.title}</span>
            </div>
          ))}
          {last < results.length && <div style={{ height: (results.length - last) * RESULT_ROW_HEIGHT }} aria-hidden />}
        </>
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
      <div
        className="search-results"
        ref={box}
        onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
      >
        {body}
      </div>
    </div>
  );
}
