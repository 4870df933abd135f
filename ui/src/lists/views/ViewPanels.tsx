// The view bar's popover panels: hidden fields, filter, sort, group and search.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { MultiSelect, Switch, TextInput } from '@mantine/core';
import { DateInput } from '@mantine/dates';
import '@mantine/dates/styles.css';
import {
  IconArrowDown,
  IconArrowUp,
  IconCalendar,
  IconHash,
  IconLetterCase,
  IconSearch,
  IconSelector,
  IconSquareCheck,
  IconX,
} from '@tabler/icons-react';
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
import { AnchoredPanel, BarButton, useDismiss } from './BarButton';
import { PanelSelect } from './PanelSelect';

interface PopoverButtonProps {
  button: ButtonText;
  width: number;
  open: boolean;
  onOpen: (open: boolean) => void;
  children: ReactNode;
  icon?: ReactNode;
  mobile?: boolean;
}

/** A bar button with its panel below; Escape or a press outside closes the panel. */
export function PopoverButton({ button, width, open, onOpen, children, icon, mobile }: PopoverButtonProps) {
  const root = useRef<HTMLDivElement>(null);
  const anchor = useRef<HTMLDivElement>(null);
  useDismiss(root, open, () => onOpen(false));
  return (
    <div ref={root} style={{ flex: 'none' }}>
      <div ref={anchor} style={{ display: 'inline-flex' }}>
        <BarButton button={button} icon={icon} mobile={mobile} expanded={open} onClick={() => onOpen(!open)} />
      </div>
      {open && (
        <AnchoredPanel anchor={anchor} width={width}>
          {children}
        </AnchoredPanel>
      )}
    </div>
  );
}

function PanelHeader(props: { title: string; clearLabel?: string; onClear?: () => void }) {
  return (
    <div className="view-bar-panel-header">
      <span>{props.title}</span>
      {props.onClear && (
        <button type="button" className="view-bar-link danger" onClick={props.onClear}>
          {props.clearLabel ?? 'Clear all'}
        </button>
      )}
    </div>
  );
}

/** Icon of a column type in the hidden-fields list. */
export function ColumnTypeIcon({ type }: { type: string }) {
  const size = 14;
  if (type === 'number') return <IconHash size={size} aria-hidden="true" />;
  if (type === 'date') return <IconCalendar size={size} aria-hidden="true" />;
  if (type === 'boolean') return <IconSquareCheck size={size} aria-hidden="true" />;
  if (type === 'array') return <IconSelector size={size} aria-hidden="true" />;
  return <IconLetterCase size={size} aria-hidden="true" />;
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
  const tip = searching ? 'Clear the search box to reorder fields' : undefined;
  return (
    <>
      <TextInput
        className="hidden-fields-search"
        size="xs"
        placeholder="Find a field"
        aria-label="Find a field"
        leftSection={<IconSearch size={13} aria-hidden="true" />}
        value={find}
        onChange={(e) => setFind(e.currentTarget.value)}
      />
      <div className="hidden-fields-list">
        {shown.map((c) => {
          const i = props.order.indexOf(c.key);
          const visible = props.visibility[c.key] !== false;
          return (
            <div key={c.key} className="hidden-fields-row">
              <Switch size="xs" withThumbIndicator={false} aria-label={c.title} checked={visible} onChange={() => props.onVisibility({ [c.key]: !visible })} />
              <ColumnTypeIcon type={c.type} />
              <span className="hidden-fields-title">{c.title}</span>
              <button
                type="button"
                className="view-bar-icon-button"
                aria-label={`Move ${c.title} up`}
                title={tip}
                disabled={searching || i <= 0}
                onClick={() => props.onOrder(moveKey(props.order, i, -1))}
              >
                <IconArrowUp size={13} aria-hidden="true" />
              </button>
              <button
                type="button"
                className="view-bar-icon-button"
                aria-label={`Move ${c.title} down`}
                title={tip}
                disabled={searching || i >= props.order.length - 1}
                onClick={() => props.onOrder(moveKey(props.order, i, 1))}
              >
                <IconArrowDown size={13} aria-hidden="true" />
              </button>
            </div>
          );
        })}
      </div>
      <div className="hidden-fields-footer">
        <button type="button" className="view-bar-link" onClick={() => props.onVisibility(hideAllVisibility(ordered))}>
          Hide all
        </button>
        <button type="button" className="view-bar-link" onClick={() => props.onVisibility(showAllVisibility(ordered))}>
          Show all
        </button>
      </div>
    </>
  );
}

/** The columns a row's select offers: its own and those no other row uses. */
function choosable(columns: readonly PanelColumn[], used: readonly string[], own: string): PanelColumn[] {
  const taken = new Set(used.filter((k) => k !== own));
  return columns.filter((c) => !taken.has(c.key));
}

export function FilterRows(props: { columns: PanelColumn[]; filters: ColumnFilter[]; onFilters: (f: ColumnFilter[]) => void }) {
  const { columns, filters, onFilters } = props;
  const next = addFilterRow(filters, columns);
  const set = (i: number, value: unknown) => onFilters(filters.map((f, j) => (j === i ? { ...f, value } : f)));
  const used = filters.map((f) => f.id);
  return (
    <>
      <PanelHeader title="Filters" onClear={filters.length > 0 ? () => onFilters([]) : undefined} />
      {filters.length === 0 && <div className="view-bar-panel-empty">No filters applied. Add a filter to narrow down records.</div>}
      {filters.map((f, i) => {
        const col = columns.find((c) => c.key === f.id);
        if (!col) return null;
        const { editor, operator } = filterEditorFor(col);
        return (
          <div key={`${f.id}:${i}`} className="condition-row">
            <PanelSelect
              className="condition-row-field"
              label="Field"
              value={f.id}
              data={choosable(columns, used, f.id).map((c) => ({ value: c.key, label: c.title }))}
              onChange={(key) => onFilters(changeFilterColumn(filters, i, key))}
            />
            <span className="condition-row-operator">{operator}</span>
            <div className="condition-row-value">
              <FilterValue key={f.id} editor={editor} col={col} value={f.value} onChange={(v) => set(i, v)} />
            </div>
            <button
              type="button"
              className="condition-row-remove view-bar-icon-button"
              aria-label="Remove filter"
              onClick={() => onFilters(filters.filter((_, j) => j !== i))}
            >
              <IconX size={14} aria-hidden="true" />
            </button>
          </div>
        );
      })}
      <div>
        <button type="button" className="view-bar-link" disabled={!next} onClick={() => next && onFilters(next)}>
          Add filter
        </button>
      </div>
    </>
  );
}

function FilterValue(props: { editor: string; col: PanelColumn; value: unknown; onChange: (v: unknown) => void }) {
  const { editor, col, value, onChange } = props;
  if (editor === 'boolean') {
    return (
      <PanelSelect
        label="Value"
        placeholder="Select..."
        value={value === true || value === 'true' ? 'true' : value === false || value === 'false' ? 'false' : null}
        data={[
          { value: 'true', label: 'Checked' },
          { value: 'false', label: 'Unchecked' },
        ]}
        onChange={onChange}
      />
    );
  }
  if (editor === 'options') {
    const chosen = Array.isArray(value) ? value.map(String) : [];
    return (
      <MultiSelect
        aria-label="Value"
        size="xs"
        searchable
        placeholder={chosen.length ? undefined : 'Select...'}
        data={uniqueOptions(col.options ?? [])}
        value={chosen}
        onChange={(v) => onChange(v)}
        comboboxProps={{ withinPortal: false }}
      />
    );
  }
  if (editor === 'number') return <NumberFilterInput value={value} onChange={onChange} />;
  if (editor === 'date') {
    return (
      <DateInput
        aria-label="Value"
        size="xs"
        clearable
        highlightToday
        valueFormat="YYYY-MM-DD"
        placeholder="Pick date..."
        value={typeof value === 'string' && dateFilterValue(value) ? value : null}
        onChange={(v) => onChange(typeof v === 'string' ? dateFilterValue(v.slice(0, 10)) : '')}
        popoverProps={{ withinPortal: false }}
      />
    );
  }
  return <TextInput size="xs" aria-label="Value" placeholder="Enter value..." value={typeof value === 'string' ? value : ''} onChange={(e) => onChange(e.currentTarget.value)} />;
}

// Option lists can repeat a value; the picker needs each once.
function uniqueOptions(options: readonly { value: string; label: string }[]): { value: string; label: string }[] {
  const seen = new Set<string>();
  const out: { value: string; label: string }[] = [];
  for (const o of options) {
    const value = String(o.value);
    if (seen.has(value)) continue;
    seen.add(value);
    out.push({ value, label: String(o.label ?? value) });
  }
  return out;
}

// Keeps what is typed (a lone "-" or "1." on the way to a number) while the filter holds only numbers.
function NumberFilterInput(props: { value: unknown; onChange: (v: unknown) => void }) {
  // A view written elsewhere may hold the number as text.
  const outside = typeof props.value === 'number' || typeof props.value === 'string' ? String(props.value) : '';
  const [text, setText] = useState(outside);
  useEffect(() => {
    setText((t) => (numberFilterValue(t) === numberFilterValue(outside) ? t : outside));
  }, [outside]);
  return (
    <TextInput
      size="xs"
      inputMode="decimal"
      aria-label="Value"
      placeholder="Enter number..."
      value={text}
      onChange={(e) => {
        setText(e.currentTarget.value);
        props.onChange(numberFilterValue(e.currentTarget.value));
      }}
    />
  );
}

export function SortRows(props: { columns: PanelColumn[]; sorting: SortKey[]; onSorting: (s: SortKey[]) => void }) {
  const { columns, sorting, onSorting } = props;
  const next = addSortKey(sorting, columns);
  const used = sorting.map((s) => s.id);
  return (
    <>
      <PanelHeader title="Sort" onClear={sorting.length > 0 ? () => onSorting([]) : undefined} />
      {sorting.length === 0 && <div className="view-bar-panel-empty">No sorting applied. Add a sort to order records.</div>}
      {sorting.map((s, i) => (
        <div key={`${s.id}:${i}`} className="sort-row">
          <PanelSelect
            className="sort-row-field"
            label="Sort field"
            value={s.id}
            data={choosable(columns, used, s.id).map((c) => ({ value: c.key, label: c.title }))}
            onChange={(key) => onSorting(sorting.map((x, j) => (j === i ? { id: key, desc: x.desc } : x)))}
          />
          <div className="sort-direction" role="group" aria-label="Direction">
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
          </div>
          <button type="button" className="view-bar-icon-button" aria-label="Remove sort" onClick={() => onSorting(sorting.filter((_, j) => j !== i))}>
            <IconX size={14} aria-hidden="true" />
          </button>
        </div>
      ))}
      <div>
        <button type="button" className="view-bar-link" disabled={!next} onClick={() => next && onSorting(next)}>
          Add sort
        </button>
      </div>
    </>
  );
}

export function GroupChoice(props: { columns: PanelColumn[]; groupKey: string | undefined; onGroup: (key: string | undefined) => void }) {
  return (
    <>
      <PanelHeader title="Group by" clearLabel="Clear" onClear={props.groupKey ? () => props.onGroup(undefined) : undefined} />
      <PanelSelect
        label="Group by"
        placeholder="Select a field..."
        clearable
        value={props.groupKey ?? null}
        data={props.columns.map((c) => ({ value: c.key, label: c.title }))}
        onChange={(key) => props.onGroup(key || undefined)}
      />
    </>
  );
}

/** The search popover; `openSignal` changing (Ctrl+F in the grid) opens it and selects the text. */
export function SearchButton(props: { search: string; onSearch: (t: string) => void; openSignal?: number }) {
  const [open, setOpen] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const anchor = useRef<HTMLButtonElement>(null);
  useDismiss(root, open, () => setOpen(false));
  useEffect(() => {
    if (props.openSignal) setOpen(true);
  }, [props.openSignal]);
  // Focused at once and again in the next frame (after the popover is placed), its text selected,
  // so that the keys typed right after Ctrl+F land in the search box.
  useEffect(() => {
    if (!open) return;
    const focus = () => {
      inputRef.current?.focus();
      inputRef.current?.select();
    };
    focus();
    // Not again once it has the focus: that would select what was typed since.
    const frame = requestAnimationFrame(() => {
      if (document.activeElement !== inputRef.current) focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [open, props.openSignal]);
  const active = props.search !== '';
  return (
    <div ref={root} style={{ flex: 'none' }}>
      <button
        ref={anchor}
        type="button"
        className={active ? 'view-bar-button view-bar-search-button active' : 'view-bar-button view-bar-search-button'}
        aria-label="Search"
        aria-expanded={open}
        title={active ? `Searching: ${props.search}` : 'Search (Ctrl+F)'}
        onClick={() => setOpen((o) => !o)}
      >
        <IconSearch size={15} aria-hidden="true" />
      </button>
      {open && (
        <AnchoredPanel anchor={anchor} width={260} align="right" className="view-bar-search-popover">
          <div style={{ display: 'flex', alignItems: 'center', gap: 4 }}>
            <TextInput
              ref={inputRef}
              className="view-bar-search-field"
              classNames={{ input: 'view-bar-search' }}
              size="xs"
              leftSection={<IconSearch size={13} aria-hidden="true" />}
              placeholder="Search within view..."
              value={props.search}
              style={{ flex: 1, minWidth: 0 }}
              onChange={(e) => props.onSearch(e.currentTarget.value)}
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
              <button type="button" className="view-bar-icon-button" aria-label="Clear search" onClick={() => props.onSearch('')}>
                <IconX size={14} aria-hidden="true" />
              </button>
            )}
          </div>
        </AnchoredPanel>
      )}
    </div>
  );
}
