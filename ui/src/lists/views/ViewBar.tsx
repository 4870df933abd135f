// The bar above the rows: view selector and its menu, hidden fields, filter, sort, group, search, import and export.
import { useMemo, useState } from 'react';
import type { ListSchema, Participant } from '../model';
import type { ListViews } from '../schema';
import { LEADING_COLUMNS, type GridViewState } from './viewState';
import { deleteViewMessage, filterButton, groupButton, hiddenFieldsButton, panelColumns, sortButton } from './panels';
import { FilterRows, GroupChoice, HiddenFieldsList, PopoverButton, SearchButton, SortRows } from './ViewPanels';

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
  participants?: Participant[];
  onRename?: (id: string, name: string) => void;
  onDuplicate?: (id: string) => void;
  onDelete?: (id: string) => void;
  /** Asks before deleting a view; resolves true to go ahead. */
  confirm?: (message: string) => Promise<boolean>;
  onImport?: () => void;
  onExport?: () => void;
  /** Changes each time Ctrl+F is pressed in the grid. */
  searchOpenSignal?: number;
  mobile?: boolean;
}

type Panel = 'hidden' | 'filter' | 'sort' | 'group' | null;

export function ViewBar(props: ViewBarProps) {
  const { schema, views, activeId, dirty, state } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const [naming, setNaming] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [panel, setPanel] = useState<Panel>(null);
  const [draftOrder, setDraftOrder] = useState<string[] | null>(null);
  const active = views.views.find((v) => v.id === activeId);
  const columns = useMemo(() => panelColumns(schema, state.columnOrder, props.participants), [schema, state.columnOrder, props.participants]);
  const liveOrder = useMemo(() => columns.map((c) => c.key), [columns]);
  const group = state.grouping[0];
  const isGrid = state.kind === 'grid';

  // Reordering in the hidden-fields panel is applied when the panel closes.
  const openPanel = (next: Panel) => {
    if (panel === 'hidden' && next !== 'hidden' && draftOrder && draftOrder.join('\n') !== liveOrder.join('\n')) {
      props.onState({ ...state, columnOrder: [...LEADING_COLUMNS, ...draftOrder] });
    }
    setDraftOrder(next === 'hidden' ? liveOrder : null);
    setPanel(next);
  };
  const setVisibility = (v: Record<string, boolean>) => {
    const merged: Record<string, boolean> = { ...state.columnVisibility, ...v };
    for (const c of columns) if (!(c.key in merged)) merged[c.key] = true;
    props.onState({ ...state, columnVisibility: merged });
  };
  const askDelete = async (id: string, name: string) => {
    setMenuOpen(false);
    const ok = props.confirm ? await props.confirm(deleteViewMessage(name)) : true;
    if (ok) props.onDelete?.(id);
  };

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
                <div key={v.id} style={{ display: 'flex', alignItems: 'center' }}>
                  <button type="button" role="menuitem" style={{ flex: 1, fontWeight: v.id === activeId ? 700 : 400 }} onClick={() => (setMenuOpen(false), props.onSwitch(v.id))}>
                    {v.name}
                    {v.id === activeId && dirty ? ' *' : ''}
                  </button>
                  {props.onRename && (
                    <button type="button" aria-label={`Rename ${v.name}`} onClick={() => (setMenuOpen(false), setRenaming({ id: v.id, name: v.name }))}>
                      ✎
                    </button>
                  )}
                  {props.onDuplicate && (
                    <button type="button" aria-label={`Duplicate ${v.name}`} onClick={() => (setMenuOpen(false), props.onDuplicate!(v.id))}>
                      ⧉
                    </button>
                  )}
                  {props.onDelete && views.views.length > 1 && (
                    <button type="button" aria-label={`Delete ${v.name}`} style={{ color: 'var(--mantine-color-red-6, red)' }} onClick={() => void askDelete(v.id, v.name)}>
                      🗑
                    </button>
                  )}
                </div>
              ))}
            </div>
          )}
        </div>
        {naming !== null && (
          <NameDialog title="Save View As" action="Save" initial="" onCancel={() => setNaming(null)} onDone={(name) => (props.onSaveAs(name), setNaming(null))} />
        )}
        {renaming && (
          <NameDialog
            title="Rename View"
            action="Rename"
            initial={renaming.name}
            onCancel={() => setRenaming(null)}
            onDone={(name) => (props.onRename?.(renaming.id, name), setRenaming(null))}
          />
        )}
        <span className="view-bar-divider" />
        {isGrid && (
          <PopoverButton button={hiddenFieldsButton(state.columnVisibility, columns)} width={360} open={panel === 'hidden'} onOpen={(o) => openPanel(o ? 'hidden' : null)}>
            <HiddenFieldsList columns={columns} visibility={state.columnVisibility} onVisibility={setVisibility} order={draftOrder ?? liveOrder} onOrder={setDraftOrder} />
          </PopoverButton>
        )}
        <PopoverButton button={filterButton(state.columnFilters, columns)} width={400} open={panel === 'filter'} onOpen={(o) => openPanel(o ? 'filter' : null)}>
          <FilterRows columns={columns} filters={state.columnFilters} onFilters={(f) => props.onState({ ...state, columnFilters: f })} />
        </PopoverButton>
        {isGrid && (
          <PopoverButton button={sortButton(state.sorting)} width={360} open={panel === 'sort'} onOpen={(o) => openPanel(o ? 'sort' : null)}>
            <SortRows columns={columns} sorting={state.sorting} onSorting={(s) => props.onState({ ...state, sorting: s })} />
          </PopoverButton>
        )}
        {isGrid && (
          <PopoverButton button={groupButton(group, columns)} width={360} open={panel === 'group'} onOpen={(o) => openPanel(o ? 'group' : null)}>
            <GroupChoice columns={columns} groupKey={group} onGroup={(k) => props.onState({ ...state, grouping: k ? [k] : [] })} />
          </PopoverButton>
        )}
      </div>
      <div className="view-bar-right" style={{ marginLeft: 'auto', display: 'flex', gap: 8, alignItems: 'center' }}>
        <SearchButton search={props.search} onSearch={props.onSearch} openSignal={props.searchOpenSignal} />
        {!props.mobile && props.onImport && (
          <button type="button" className="view-bar-button" title="Import CSV or Excel" aria-label="Import CSV or Excel" onClick={props.onImport}>
            ⭳
          </button>
        )}
        {!props.mobile && props.onExport && (
          <button type="button" className="view-bar-button" title="Export CSV or Excel" aria-label="Export CSV or Excel" onClick={props.onExport}>
            ⭱
          </button>
        )}
      </div>
    </div>
  );
}

function NameDialog(props: { title: string; action: string; initial: string; onCancel: () => void; onDone: (name: string) => void }) {
  const [name, setName] = useState(props.initial);
  const trimmed = name.trim();
  return (
    <div role="dialog" aria-label={props.title}>
      <label>
        View Name
        <input
          autoFocus
          placeholder="Enter view name"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && trimmed) props.onDone(trimmed);
            if (e.key === 'Escape') props.onCancel();
          }}
        />
      </label>
      <button type="button" onClick={props.onCancel}>
        Cancel
      </button>
      <button type="button" disabled={!trimmed} onClick={() => props.onDone(trimmed)}>
        {props.action}
      </button>
    </div>
  );
}
