// The bar above the rows: view selector, save and save-as, sort, group and search.
import { useState } from 'react';
import { columnKeys, columnTitle, type ListSchema } from '../model';
import type { ListViews } from '../schema';
import type { GridViewState } from './viewState';

export interface ViewBarProps {
  schema: ListSchema;
  views: ListViews;
  activeId: string;
  dirty: boolean;
  state: GridViewState;
  search: string;
  onSearch: (text: string) => void;
  onState: (state: GridViewState) => void;
  onSwitch: (id: string) => void;
  onSave: () => void;
  onSaveAs: (name: string) => void;
}

export function ViewBar(props: ViewBarProps) {
  const { schema, views, activeId, dirty, state } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const [naming, setNaming] = useState<string | null>(null);
  const active = views.views.find((v) => v.id === activeId);
  const keys = columnKeys(schema).filter((k) => k !== 'id');
  const title = (k: string) => columnTitle(k, schema.properties[k]);
  const sortCount = state.sorting.length;
  const group = state.grouping[0];
  return (
    <div className="view-bar" style={{ display: 'flex', gap: 8, minHeight: 40, alignItems: 'center' }}>
      <div className="view-bar-left" style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
        <div className="view-selector" style={{ position: 'relative' }}>
          <button type="button" onClick={() => setMenuOpen((o) => !o)}>
            {active?.name || 'All Items'}
            {dirty && (
              <span className="view-selector-modified" title="Unsaved changes">
                {' *'}
              </span>
            )}
          </button>
          {menuOpen && (
            <div role="menu" style={{ position: 'absolute', width: 220, zIndex: 1000, background: 'var(--mantine-color-body, white)' }}>
              <button type="button" role="menuitem" disabled={!dirty} onClick={() => (setMenuOpen(false), props.onSave())}>
                Save view
              </button>
              <button type="button" role="menuitem" onClick={() => (setMenuOpen(false), setNaming(''))}>
                Save view as…
              </button>
              <div>Views</div>
              {views.views.map((v) => (
                <button key={v.id} type="button" role="menuitem" style={{ fontWeight: v.id === activeId ? 700 : 400 }} onClick={() => (setMenuOpen(false), props.onSwitch(v.id))}>
                  {v.name}
                </button>
              ))}
            </div>
          )}
        </div>
        {naming !== null && (
          <div role="dialog" aria-label="Save View As">
            <label>
              View Name
              <input
                autoFocus
                placeholder="Enter view name"
                value={naming}
                onChange={(e) => setNaming(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' && naming.trim()) {
                    props.onSaveAs(naming.trim());
                    setNaming(null);
                  }
                }}
              />
            </label>
            <button type="button" onClick={() => setNaming(null)}>
              Cancel
            </button>
            <button type="button" disabled={!naming.trim()} onClick={() => (props.onSaveAs(naming.trim()), setNaming(null))}>
              Save
            </button>
          </div>
        )}
        <span className="view-bar-divider" />
        <select
          className={sortCount ? 'view-bar-button active' : 'view-bar-button'}
          aria-label={sortCount ? `Sort (${sortCount} applied)` : 'Sort'}
          value={state.sorting[0] ? `${state.sorting[0].id}:${state.sorting[0].desc ? 'desc' : 'asc'}` : ''}
          onChange={(e) => {
            const [id, dir] = e.target.value.split(':');
            props.onState({ ...state, sorting: id ? [{ id, desc: dir === 'desc' }] : [] });
          }}
        >
          <option value="">Sort</option>
          {keys.flatMap((k) => [
            <option key={`${k}:asc`} value={`${k}:asc`}>{`${title(k)} A→Z`}</option>,
            <option key={`${k}:desc`} value={`${k}:desc`}>{`${title(k)} Z→A`}</option>,
          ])}
        </select>
        <select
          className={group ? 'view-bar-button active' : 'view-bar-button'}
          aria-label={group ? 'Group (1 applied)' : 'Group'}
          value={group ?? ''}
          onChange={(e) => props.onState({ ...state, grouping: e.target.value ? [e.target.value] : [] })}
        >
          <option value="">Group</option>
          {keys.map((k) => (
            <option key={k} value={k}>{`Grouped by ${title(k)}`}</option>
          ))}
        </select>
      </div>
      <div className="view-bar-right" style={{ marginLeft: 'auto' }}>
        <input
          className="view-bar-search"
          placeholder="Search within view..."
          aria-label="Search"
          value={props.search}
          onChange={(e) => props.onSearch(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && props.search) {
              e.preventDefault();
              props.onSearch('');
            }
          }}
        />
      </div>
    </div>
  );
}
