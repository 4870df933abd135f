// What the view bar's panels show and do: the columns they offer, button texts, filter rows and field order.
import {
  columnTitle,
  normalizeField,
  optionsOf,
  type ListSchema,
  type Participant,
  type SelectOption,
} from '../model';
import { isFilterApplied, type ColumnFilter, type SortKey } from './viewState';

export interface PanelColumn {
  key: string;
  title: string;
  type: string;
  format?: string;
  options?: SelectOption[];
}

/** The schema's columns except "id", in the live order; columns the order lacks come last. */
export function panelColumns(schema: ListSchema, columnOrder: readonly string[], participants?: readonly Participant[] | null): PanelColumn[] {
  const keys = Object.keys(schema.properties).filter((k) => k !== 'id');
  const known = new Set(keys);
  const ordered = columnOrder.filter((k) => known.has(k));
  for (const k of keys) if (!ordered.includes(k)) ordered.push(k);
  return ordered.map((key) => {
    const field = schema.properties[key];
    const f = normalizeField(field);
    const col: PanelColumn = { key, title: columnTitle(key, field), type: String(f.type ?? 'string') };
    if (f.format) col.format = f.format;
    if (f.type === 'array') {
      const options = optionsOf(field, participants);
      if (options.length) col.options = options;
    }
    return col;
  });
}

export type FilterEditor = 'boolean' | 'options' | 'number' | 'date' | 'text';

export function filterEditorFor(col: PanelColumn): { editor: FilterEditor; operator: string } {
  if (col.type === 'boolean') return { editor: 'boolean', operator: 'is' };
  if (col.type === 'array' && col.options?.length) {
    return { editor: 'options', operator: col.format === 'multi-select' ? 'has any of' : 'is any of' };
  }
  if (col.type === 'number') return { editor: 'number', operator: 'is' };
  if (col.type === 'date' && col.format !== 'time-only') return { editor: 'date', operator: 'is' };
  return { editor: 'text', operator: 'contains' };
}

export interface ButtonText {
  text: string;
  label: string;
  active: boolean;
  count: number;
}

export function filterButton(filters: readonly ColumnFilter[], columns: readonly PanelColumn[]): ButtonText {
  const applied = filters.filter((f) => isFilterApplied(f.value));
  if (!applied.length) return { text: 'Filter', label: 'Filter', active: false, count: 0 };
  const titles = applied.map((f) => columns.find((c) => c.key === f.id)?.title ?? f.id);
  return { text: `Filtered by ${titles.join(', ')}`, label: `Filter (${applied.length} applied)`, active: true, count: applied.length };
}

export function hiddenFieldsButton(visibility: Readonly<Record<string, boolean>>, columns: readonly PanelColumn[]): ButtonText {
  const n = columns.filter((c) => visibility[c.key] === false).length;
  if (!n) return { text: 'Hide fields', label: 'Hide fields', active: false, count: 0 };
  return { text: `${n} hidden fields`, label: `Hide fields (${n} hidden)`, active: true, count: n };
}

export function sortButton(sorting: readonly SortKey[]): ButtonText {
  const n = sorting.length;
  if (!n) return { text: 'Sort', label: 'Sort', active: false, count: 0 };
  return { text: `Sorted by ${n} ${n === 1 ? 'field' : 'fields'}`, label: `Sort (${n} applied)`, active: true, count: n };
}

export function groupButton(groupKey: string | undefined, columns: readonly PanelColumn[]): ButtonText {
  if (!groupKey) return { text: 'Group', label: 'Group', active: false, count: 0 };
  const title = columns.find((c) => c.key === groupKey)?.title ?? groupKey;
  return { text: `Grouped by ${title}`, label: 'Group (1 applied)', active: true, count: 1 };
}

/** "Add filter": the first column when it has no row, else the first column without one; null when all have one. */
export function addFilterRow(filters: readonly ColumnFilter[], columns: readonly PanelColumn[]): ColumnFilter[] | null {
  const used = new Set(filters.map((f) => f.id));
  const col = columns.find((c) => !used.has(c.key));
  return col ? [...filters, { id: col.key, value: '' }] : null;
}

/** Choosing another column for a filter row clears its value. */
export function changeFilterColumn(filters: readonly ColumnFilter[], index: number, key: string): ColumnFilter[] {
  return filters.map((f, i) => (i === index ? { id: key, value: f.id === key ? f.value : '' } : f));
}

/** "Add sort": the first column without a sort key, ascending. */
export function addSortKey(sorting: readonly SortKey[], columns: readonly PanelColumn[]): SortKey[] | null {
  const used = new Set(sorting.map((s) => s.id));
  const col = columns.find((c) => !used.has(c.key));
  return col ? [...sorting, { id: col.key, desc: false }] : null;
}

/** Sorting from a column's menu: none → ascending (appended), ascending → descending, descending → none. */
export function cycleSort(sorting: readonly SortKey[], key: string): SortKey[] {
  const cur = sorting.find((s) => s.id === key);
  if (!cur) return [...sorting, { id: key, desc: false }];
  if (!cur.desc) return sorting.map((s) => (s.id === key ? { id: key, desc: true } : s));
  return sorting.filter((s) => s.id !== key);
}

/** "Hide all" keeps the first column of the current order visible. */
export function hideAllVisibility(columns: readonly PanelColumn[]): Record<string, boolean> {
  return Object.fromEntries(columns.map((c, i) => [c.key, i === 0]));
}

export function showAllVisibility(columns: readonly PanelColumn[]): Record<string, boolean> {
  return Object.fromEntries(columns.map((c) => [c.key, true]));
}

export function moveKey(keys: readonly string[], index: number, delta: -1 | 1): string[] {
  const to = index + delta;
  if (index < 0 || index >= keys.length || to < 0 || to >= keys.length) return [...keys];
  const next = [...keys];
  [next[index], next[to]] = [next[to], next[index]];
  return next;
}

export function matchesFieldSearch(col: PanelColumn, text: string): boolean {
  return col.title.toLowerCase().includes(text.trim().toLowerCase());
}

export function deleteViewMessage(name: string): string {
  return `Delete view "${name}"?`;
}

/** A date filter value read from the date input ("YYYY-MM-DD"), or the empty text. */
export function dateFilterValue(text: string): string {
  return /^\d{4}-\d{2}-\d{2}$/.test(text) ? text : '';
}

/** A number filter value from its input: empty text stays unset; 0 is a value. */
export function numberFilterValue(text: string): number | '' {
  if (text.trim() === '') return '';
  const n = Number(text);
  return Number.isFinite(n) ? n : '';
}
