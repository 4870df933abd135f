// The view bar's popover panels: hidden fields, filter, sort, group and search.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { ColumnFilter, SortKey } from './viewState';
import {
  addFilterRow,
  addSortKey,
  changeFilterColumn,
  dateFilterValue,
  filterEditorFor,
  hideAllVisibility,
  matchesFieldSearch,
  moveKey,
  numberFilterValue,
  showAllVisibility,
  type ButtonText,
  type PanelColumn,
} from './panels';

interface PopoverButtonProps {
  button: ButtonText;
  width: number;
  open: boolean;
  onOpen: (open: boolean) => void;
  children: ReactNode;
}

/** A bar button with its panel below; Escape closes the panel. */
export function PopoverButton({ button, width, open, onOpen, children }: PopoverButtonProps) {
  return (
    <div style={{ position: 'relative' }}>
      <button
        type="button"
        className={button.active ? 'view-bar-button active' : 'view-bar-button'}
        aria-label={button.label}
        aria-expanded={open}
        onClick={() => onOpen(!open)}
      >
        {button.active ? <span className="view-bar-button-badge">{button.text}</span> : button.text}
      </button>
      {open && (
        <div
          role="dialog"
          className="view-bar-panel"
          style={{ position: 'absolute', top: '100%', left: 0, width, zIndex: 1000, background: 'var(--mantine-color-body, white)' }}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              onOpen(false);
            }
          }}
        >
          {children}
        </div>
      )}
    </div>
  );
}

export function HiddenFieldsList(props: {
  columns: PanelColumn[];
  visibility: Readonly<Record<string, boolean>>;
  onVisibility: (v: Record<string, boolean>) => void;
  order: string[];
  onOrder: (keys: string[]) => void;
}) {
  const [find, setFind] = useState('');
  const byKey = new Map(props.columns.map((c) => [c.key, c]));
  const ordered = props.order.map((k) => byKey.get(k)).filter((c): c is PanelColumn => !!c);
  const shown = ordered.filter((c) => matchesFieldSearch(c, find));
  const searching = find.trim() !== '';
  return (
    <>
      <input placeholder="Find a field" aria-label="Find a field" value={find} onChange={(e) => setFind(e.target.value)} />
      <div style={{ maxHeight: 400, overflowY: 'auto' }}>
        {shown.map((c) => {
          const i = props.order.indexOf(c.key);
          const visible = props.visibility[c.key] !== false;
          const tip = searching ? 'Clear the search box to reorder fields' : undefined;
          return (
            <div key={c.key} className="hidden-fields-row" style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
              <input
                type="checkbox"
                role="switch"
                aria-label={c.title}
                checked={visible}
                onChange={() => props.onVisibility({ [c.key]: !visible })}
              />
              <span aria-hidden="true">{typeIcon(c)}</span>
              <span style={{ flex: 1 }}>{c.title}</span>
              <button type="button" aria-label={`Move ${c.title} up`} title={tip} disabled={searching || i <= 0} onClick={() => props.onOrder(moveKey(props.order, i, -1))}>
                ↑
              </button>
              <button
                type="button"
                aria-label={`Move ${c.title} down`}
                title={tip}
                disabled={searching || i >= props.order.length - 1}
                onClick={() => props.onOrder(moveKey(props.order, i, 1))}
              >
                ↓
              </button>
            </div>
          );
        })}
      </div>
      <div style={{ display: 'flex', gap: 8 }}>
        <button type="button" onClick={() => props.onVisibility(hideAllVisibility(ordered))}>
          Hide all
        </button>
        <button type="button" onClick={() => props.onVisibility(showAllVisibility(ordered))}>
          Show all
        </button>
      </div>
    </>
  );
}

function typeIcon(c: PanelColumn): string {
  if (c.type === 'number') return '#';
  if (c.type === 'date') return '📅';
  if (c.type === 'boolean') return '☑';
  if (c.type === 'array') return '⇕';
  return 'Aa';
}

export function FilterRows(props: { columns: PanelColumn[]; filters: ColumnFilter[]; onFilters: (f: ColumnFilter[]) => void }) {
  const { columns, filters, onFilters } = props;
  const next = addFilterRow(filters, columns);
  const set = (i: number, value: unknown) => onFilters(filters.map((f, j) => (j === i ? { ...f, value } : f)));
  return (
    <>
      <div className="view-bar-panel-header" style={{ display: 'flex', justifyContent: 'space-between' }}>
        <strong>Filters</strong>
        {filters.length > 0 && (
          <button type="button" style={{ color: 'var(--mantine-color-red-6, red)' }} onClick={() => onFilters([])}>
            Clear all
          </button>
        )}
      </div>
      {filters.length === 0 && <div>No filters applied. Add a filter to narrow down records.</div>}
      {filters.map((f, i) => {
        const col = columns.find((c) => c.key === f.id);
        if (!col) return null;
        const { editor, operator } = filterEditorFor(col);
        return (
          <div key={`${f.id}:${i}`} className="condition-row" style={{ display: 'flex', gap: 6, alignItems: 'center' }}>
            <select className="condition-row-field" aria-label="Field" value={f.id} onChange={(e) => onFilters(changeFilterColumn(filters, i, e.target.value))}>
              {columns.map((c) => (
                <option key={c.key} value={c.key}>
                  {c.title}
                </option>
              ))}
            </select>
            <span>{operator}</span>
            <div className="condition-row-value">
              <FilterValue editor={editor} col={col} value={f.value} onChange={(v) => set(i, v)} />
            </div>
            <button type="button" className="condition-row-remove" aria-label="Remove filter" onClick={() => onFilters(filters.filter((_, j) => j !== i))}>
              ×
            </button>
          </div>
        );
      })}
      <button type="button" disabled={!next} onClick={() => next && onFilters(next)}>
        Add filter
      </button>
    </>
  );
}

function FilterValue(props: { editor: string; col: PanelColumn; value: unknown; onChange: (v: unknown) => void }) {
  const { editor, col, value, onChange } = props;
  if (editor === 'boolean') {
    return (
      <select aria-label="Value" value={value === 'true' || value === 'false' ? value : ''} onChange={(e) => onChange(e.target.value)}>
        <option value="">Select...</option>
        <option value="true">Checked</option>
        <option value="false">Unchecked</option>
      </select>
    );
  }
  if (editor === 'options') {
    const chosen = new Set(Array.isArray(value) ? value.map(String) : []);
    return <OptionPicker options={col.options ?? []} chosen={chosen} onChange={onChange} />;
  }
  if (editor === 'number') {
    return (
      <input
        type="number"
        aria-label="Value"
        placeholder="Enter number..."
        value={typeof value === 'number' ? String(value) : ''}
        onChange={(e) => onChange(numberFilterValue(e.target.value))}
      />
    );
  }
  if (editor === 'date') {
    return (
      <input
        type="date"
        aria-label="Value"
        placeholder="Pick date..."
        value={typeof value === 'string' ? dateFilterValue(value) : ''}
        onChange={(e) => onChange(dateFilterValue(e.target.value))}
      />
    );
  }
  return <input aria-label="Value" placeholder="Enter value..." value={typeof value === 'string' ? value : ''} onChange={(e) => onChange(e.target.value)} />;
}

function OptionPicker(props: { options: { value: string; label: string }[]; chosen: Set<string>; onChange: (v: string[]) => void }) {
  const [find, setFind] = useState('');
  const needle = find.trim().toLowerCase();
  return (
    <div>
      <input aria-label="Value" placeholder={props.chosen.size ? '' : 'Select...'} value={find} onChange={(e) => setFind(e.target.value)} />
      <div style={{ maxHeight: 200, overflowY: 'auto' }}>
        {props.options
          .filter((o) => !needle || o.label.toLowerCase().includes(needle))
          .map((o) => (
            <label key={o.value} style={{ display: 'block' }}>
              <input
                type="checkbox"
                checked={props.chosen.has(o.value)}
                onChange={() => {
                  const next = new Set(props.chosen);
                  if (next.has(o.value)) next.delete(o.value);
                  else next.add(o.value);
                  props.onChange(props.options.map((x) => x.value).filter((v) => next.has(v)));
                }}
              />
              {o.label}
            </label>
          ))}
      </div>
    </div>
  );
}

export function SortRows(props: { columns: PanelColumn[]; sorting: SortKey[]; onSorting: (s: SortKey[]) => void }) {
  const { columns, sorting, onSorting } = props;
  const next = addSortKey(sorting, columns);
  return (
    <>
      <div className="view-bar-panel-header" style={{ display: 'flex', justifyContent: 'space-between' }}>
        <strong>Sort</strong>
        {sorting.length > 0 && (
          <button type="button" style={{ color: 'var(--mantine-color-red-6, red)' }} onClick={() => onSorting([])}>
            Clear all
          </button>
        )}
      </div>
      {sorting.length === 0 && <div>No sorting applied. Add a sort to order records.</div>}
      {sorting.map((s, i) => (
        <div key={`${s.id}:${i}`} style={{ display: 'flex', gap: 6, alignItems: 'center' }}>
          <select aria-label="Sort field" value={s.id} onChange={(e) => onSorting(sorting.map((x, j) => (j === i ? { id: e.target.value, desc: x.desc } : x)))}>
            {columns.map((c) => (
              <option key={c.key} value={c.key}>
                {c.title}
              </option>
            ))}
          </select>
          {(['A→Z', 'Z→A'] as const).map((label, d) => (
            <button
              key={label}
              type="button"
              aria-pressed={s.desc === (d === 1)}
              onClick={() => onSorting(sorting.map((x, j) => (j === i ? { id: x.id, desc: d === 1 } : x)))}
            >
              {label}
            </button>
          ))}
          <button type="button" aria-label="Remove sort" onClick={() => onSorting(sorting.filter((_, j) => j !== i))}>
            ×
          </button>
        </div>
      ))}
      <button type="button" disabled={!next} onClick={() => next && onSorting(next)}>
        Add sort
      </button>
    </>
  );
}

export function GroupChoice(props: { columns: PanelColumn[]; groupKey: string | undefined; onGroup: (key: string | undefined) => void }) {
  return (
    <>
      <div className="view-bar-panel-header" style={{ display: 'flex', justifyContent: 'space-between' }}>
        <strong>Group by</strong>
        {props.groupKey && (
          <button type="button" style={{ color: 'var(--mantine-color-red-6, red)' }} onClick={() => props.onGroup(undefined)}>
            Clear
          </button>
        )}
      </div>
      <select aria-label="Group by" value={props.groupKey ?? ''} onChange={(e) => props.onGroup(e.target.value || undefined)}>
        <option value="">Select a field...</option>
        {props.columns.map((c) => (
          <option key={c.key} value={c.key}>
            {c.title}
          </option>
        ))}
      </select>
    </>
  );
}

/** The search popover; `openSignal` changing (Ctrl+F in the grid) opens it and selects the text. */
export function SearchButton(props: { search: string; onSearch: (t: string) => void; openSignal?: number }) {
  const [open, setOpen] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (props.openSignal) setOpen(true);
  }, [props.openSignal]);
  useEffect(() => {
    if (open) {
      inputRef.current?.focus();
      inputRef.current?.select();
    }
  }, [open, props.openSignal]);
  const active = props.search !== '';
  return (
    <div style={{ position: 'relative' }}>
      <button
        type="button"
        className={active ? 'view-bar-button view-bar-search-button active' : 'view-bar-button view-bar-search-button'}
        aria-label="Search"
        title={active ? `Searching: ${props.search}` : 'Search (Ctrl+F)'}
        onClick={() => setOpen((o) => !o)}
      >
        ⌕
      </button>
      {open && (
        <div style={{ position: 'absolute', right: 0, top: '100%', width: 260, zIndex: 1000, background: 'var(--mantine-color-body, white)' }}>
          <input
            ref={inputRef}
            className="view-bar-search"
            placeholder="Search within view..."
            value={props.search}
            onChange={(e) => props.onSearch(e.target.value)}
            onKeyDown={(e) => {
              if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
                e.preventDefault();
                e.currentTarget.select();
              } else if (e.key === 'Enter') {
                e.preventDefault();
                setOpen(false);
              } else if (e.key === 'Escape') {
                e.preventDefault();
                e.stopPropagation();
                if (props.search) props.onSearch('');
                else setOpen(false);
              }
            }}
          />
          {active && (
            <button type="button" aria-label="Clear search" onClick={() => props.onSearch('')}>
              ×
            </button>
          )}
        </div>
      )}
    </div>
  );
}
