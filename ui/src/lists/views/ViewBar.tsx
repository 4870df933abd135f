// The bar above the rows: view selector and its menu, hidden fields, filter, sort, group, search, import and export.
import { useMemo, useState, type ReactNode } from 'react';
import { IconArrowsSort, IconEyeOff, IconFileExport, IconFileImport, IconFilter, IconLayoutList } from '@tabler/icons-react';
import { usePlatform } from '../../foundation/platformContext';
import type { ListSchema, Participant } from '../model';
import type { ListViews } from '../schema';
import { LEADING_COLUMNS, type GridViewState, type ViewKind } from './viewState';
import { deleteViewMessage, filterButton, groupButton, hiddenFieldsButton, panelColumns, sortButton } from './panels';
import { FilterRows, GroupChoice, HiddenFieldsList, PopoverButton, SearchButton, SortRows } from './ViewPanels';
import { ViewDialog, ViewSelector } from './ViewSelector';
import { SaveViewAsDialog } from './SaveViewAsDialog';
import { CalendarSettingsPanel } from '../calendar';
import { CrosstabSettingsPanel } from '../crosstab';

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
  onSaveAs: (name: string, kind: ViewKind) => void;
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
  /** The last buttons of the bar (the list settings). */
  extra?: ReactNode;
}

type Panel = 'hidden' | 'filter' | 'sort' | 'group' | null;

export function ViewBar(props: ViewBarProps) {
  const { schema, views, activeId, dirty, state } = props;
  const platform = usePlatform();
  const mobile = props.mobile ?? platform.isMobile;
  const [naming, setNaming] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [panel, setPanel] = useState<Panel>(null);
  const [draftOrder, setDraftOrder] = useState<string[] | null>(null);
  const columns = useMemo(() => panelColumns(schema, state.columnOrder, props.participants), [schema, state.columnOrder, props.participants]);
  const liveOrder = useMemo(() => columns.map((c) => c.key), [columns]);
  const group = state.grouping[0];
  const isGrid = state.kind === 'grid';
  // Button texts follow only the schema, participants, order, visibility, filters, sorting and grouping.
  const hiddenText = useMemo(() => hiddenFieldsButton(state.columnVisibility, columns), [state.columnVisibility, columns]);
  const filterText = useMemo(() => filterButton(state.columnFilters, columns), [state.columnFilters, columns]);
  const sortText = useMemo(() => sortButton(state.sorting), [state.sorting]);
  const groupText = useMemo(() => groupButton(group, columns), [group, columns]);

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
    const ok = await (props.confirm ?? platform.confirm)(deleteViewMessage(name));
    if (ok) props.onDelete?.(id);
  };

  return (
    <div className={mobile ? 'view-bar view-bar--mobile' : 'view-bar'}>
      <div className="view-bar-left">
        <ViewSelector
          views={views}
          activeId={activeId}
          dirty={dirty}
          kind={state.kind}
          onSave={props.onSave}
          onSaveAs={() => setNaming('')}
          onSwitch={props.onSwitch}
          onRename={props.onRename && ((id, name) => setRenaming({ id, name }))}
          onDuplicate={props.onDuplicate}
          onDelete={props.onDelete && ((id, name) => void askDelete(id, name))}
        />
        {naming !== null && (
          <SaveViewAsDialog schema={schema} onCancel={() => setNaming(null)} onSave={(name, kind) => (props.onSaveAs(name, kind), setNaming(null))} />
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
          <PopoverButton button={hiddenText} icon={<IconEyeOff size={15} />} mobile={mobile} width={360} open={panel === 'hidden'} onOpen={(o) => openPanel(o ? 'hidden' : null)}>
            <HiddenFieldsList columns={columns} visibility={state.columnVisibility} onVisibility={setVisibility} order={draftOrder ?? liveOrder} onOrder={setDraftOrder} />
          </PopoverButton>
        )}
        <PopoverButton button={filterText} icon={<IconFilter size={15} />} mobile={mobile} width={400} open={panel === 'filter'} onOpen={(o) => openPanel(o ? 'filter' : null)}>
          <FilterRows columns={columns} filters={state.columnFilters} onFilters={(f) => props.onState({ ...state, columnFilters: f })} />
        </PopoverButton>
        {state.kind === 'calendar' && (
          <CalendarSettingsPanel schema={schema} columns={columns} settings={state.calendar} mobile={mobile} onChange={(c) => props.onState({ ...state, calendar: c })} />
        )}
        {state.kind === 'crosstab' && (
          <CrosstabSettingsPanel schema={schema} columns={columns} settings={state.crosstab} mobile={mobile} onChange={(c) => props.onState({ ...state, crosstab: c })} />
        )}
        {isGrid && (
          <PopoverButton button={sortText} icon={<IconArrowsSort size={15} />} mobile={mobile} width={360} open={panel === 'sort'} onOpen={(o) => openPanel(o ? 'sort' : null)}>
            <SortRows columns={columns} sorting={state.sorting} onSorting={(s) => props.onState({ ...state, sorting: s })} />
          </PopoverButton>
        )}
        {isGrid && (
          <PopoverButton button={groupText} icon={<IconLayoutList size={15} />} mobile={mobile} width={360} open={panel === 'group'} onOpen={(o) => openPanel(o ? 'group' : null)}>
            <GroupChoice columns={columns} groupKey={group} onGroup={(k) => props.onState({ ...state, grouping: k ? [k] : [] })} />
          </PopoverButton>
        )}
      </div>
      <div className="view-bar-right">
        <SearchButton search={props.search} onSearch={props.onSearch} openSignal={props.searchOpenSignal} />
        {!mobile && props.onImport && (
          <button type="button" className="view-bar-button" title="Import CSV or Excel" aria-label="Import CSV or Excel" onClick={props.onImport}>
            <IconFileImport size={15} aria-hidden="true" />
          </button>
        )}
        {!mobile && props.onExport && (
          <button type="button" className="view-bar-button" title="Export CSV or Excel" aria-label="Export CSV or Excel" onClick={props.onExport}>
            <IconFileExport size={15} aria-hidden="true" />
          </button>
        )}
        {props.extra}
      </div>
    </div>
  );
}

function NameDialog(props: { title: string; action: string; initial: string; onCancel: () => void; onDone: (name: string) => void }) {
  const [name, setName] = useState(props.initial);
  const trimmed = name.trim();
  return (
    <ViewDialog title={props.title} onClose={props.onCancel}>
      <label className="view-dialog-field">
        <span>View Name</span>
        <input
          autoFocus
          placeholder="Enter view name"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && trimmed) props.onDone(trimmed);
          }}
        />
      </label>
      <div className="view-dialog-buttons">
        <button type="button" className="view-dialog-button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="view-dialog-button primary" disabled={!trimmed} onClick={() => props.onDone(trimmed)}>
          {props.action}
        </button>
      </div>
    </ViewDialog>
  );
}
