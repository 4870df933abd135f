// A view turned into the grid's live state and back, the unsaved-changes test and the view operations.
import { resolveCalendarConfig } from '../calendar/calendarLogic';
import { resolveCrosstabConfig } from '../crosstab/crosstabLogic';
import type { ListSchema } from '../model';
import { defaultViewsDocument, type ListViews, type ViewColumn, type ViewDefinition } from '../schema';
import { isSummaryFunction, type SummaryFunction } from '../summaries';

export type ViewKind = 'grid' | 'calendar' | 'crosstab';
export interface SortKey {
  id: string;
  desc: boolean;
}
export interface ColumnFilter {
  id: string;
  value: unknown;
}

export interface GridViewState {
  columnOrder: string[];
  columnSizing: Record<string, number>;
  columnVisibility: Record<string, boolean>;
  sorting: SortKey[];
  columnFilters: ColumnFilter[];
  grouping: string[];
  expanded: true | Record<string, boolean>;
  summaries: Record<string, SummaryFunction>;
  kind: ViewKind;
  calendar?: Record<string, unknown>;
  crosstab?: Record<string, unknown>;
}

/** The grid's own leading columns; they always stand first and never reach a view. */
export const LEADING_COLUMNS = ['__drag', '__rowNumber', '__expand', '__actions'] as const;
const LEADING = new Set<string>(LEADING_COLUMNS);

export function viewKind(view: ViewDefinition | undefined): ViewKind {
  return view?.kind === 'calendar' ? 'calendar' : view?.kind === 'crosstab' ? 'crosstab' : 'grid';
}

export function withViewKind(view: ViewDefinition, kind: ViewKind, settings?: Record<string, unknown>): ViewDefinition {
  const { kind: _k, calendar: _c, crosstab: _x, ...rest } = view;
  if (kind === 'calendar' && settings) return { ...rest, kind, calendar: settings };
  if (kind === 'crosstab' && settings) return { ...rest, kind, crosstab: settings };
  return rest as ViewDefinition;
}

/**
 * The calendar or cross-tab settings in force. With the schema they are resolved as the calendar and
 * the cross-tab show them: a reference to a gone or unfit column falls back to the kind's default
 * (the first date column, the default cross-tab fields), so a view keeps its kind; nothing only when
 * the list cannot have that kind at all, and such a view captures as a grid. Given only the column
 * keys, references to gone columns are left out and nothing comes back when a required one is gone.
 */
export function settingsForColumns(
  kind: ViewKind,
  settings: unknown,
  columns: ListSchema | ReadonlySet<string>,
): Record<string, unknown> | undefined {
  if (!(columns instanceof Set)) {
    const schema = columns as ListSchema;
    if (kind === 'calendar') return resolveCalendarConfig(schema, settings);
    if (kind === 'crosstab') return resolveCrosstabConfig(schema, settings);
    return undefined;
  }
  const known = columns as ReadonlySet<string>;
  if (!settings || typeof settings !== 'object' || Array.isArray(settings)) return undefined;
  const s = settings as Record<string, unknown>;
  const has = (k: unknown) => typeof k === 'string' && known.has(k);
  if (kind === 'calendar') {
    if (!has(s.dateField)) return undefined;
    const { colorField, ...rest } = s;
    return colorField === undefined || has(colorField) ? s : rest;
  }
  if (kind === 'crosstab') return has(s.rowField) && has(s.columnField) && has(s.valueField) ? s : undefined;
  return undefined;
}

export function mergeViewColumns(keys: readonly string[], viewColumns: readonly ViewColumn[] | undefined): ViewColumn[] {
  const known = new Set(keys);
  const sorted = [...(Array.isArray(viewColumns) ? viewColumns : [])]
    .filter((c) => c && known.has(c.key))
    .sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
  const seen = new Set<string>();
  const merged: ViewColumn[] = [];
  for (const c of sorted) {
    if (seen.has(c.key)) continue;
    seen.add(c.key);
    const col: ViewColumn = { key: c.key, order: 0, visible: c.visible !== false };
    if (typeof c.width === 'number' && Number.isFinite(c.width)) col.width = c.width;
    merged.push(col);
  }
  for (const key of keys) if (!seen.has(key)) merged.push({ key, order: 0, visible: true });
  return merged.map((c, order) => ({ ...c, order }));
}

/** The live state of a view; with the schema, calendar and cross-tab settings are those in force. */
export function gridStateFromView(view: ViewDefinition, keys: readonly string[], schema?: ListSchema): GridViewState {
  const known = new Set(keys);
  const columns = schema ?? known;
  const merged = mergeViewColumns(keys, view.columns);
  const columnSizing: Record<string, number> = {};
  const columnVisibility: Record<string, boolean> = {};
  for (const c of merged) {
    if (c.width !== undefined) columnSizing[c.key] = c.width;
    columnVisibility[c.key] = c.visible !== false;
  }
  const sort = Array.isArray(view.sort) ? (view.sort as { key: string; direction?: string }[]) : [];
  const filter = view.filter as { conditions?: { field: string; value?: unknown }[] } | undefined;
  const conditions = Array.isArray(filter?.conditions) ? filter.conditions : [];
  const summaries: Record<string, SummaryFunction> = {};
  for (const [k, fn] of Object.entries((view.summaries as Record<string, unknown>) ?? {})) {
    if (known.has(k) && isSummaryFunction(fn)) summaries[k] = fn;
  }
  const expandedIds = view.expandedRowIds;
  const kind = viewKind(view);
  return {
    columnOrder: [...LEADING_COLUMNS, ...merged.map((c) => c.key)],
    columnSizing,
    columnVisibility,
    sorting: sort.filter((s) => known.has(s.key)).map((s) => ({ id: s.key, desc: s.direction === 'desc' })),
    columnFilters: conditions.filter((c) => known.has(c.field)).map((c) => ({ id: c.field, value: c.value ?? '' })),
    grouping: typeof view.groupBy === 'string' && known.has(view.groupBy) ? [view.groupBy] : [],
    expanded: Array.isArray(expandedIds) ? Object.fromEntries(expandedIds.map((id: string) => [id, true])) : true,
    summaries,
    kind,
    calendar: kind === 'calendar' ? settingsForColumns(kind, view.calendar, columns) : undefined,
    crosstab: kind === 'crosstab' ? settingsForColumns(kind, view.crosstab, columns) : undefined,
  };
}

function isEmptyFilterValue(v: unknown): boolean {
  return v === '' || v === null || v === undefined || (Array.isArray(v) && v.length === 0);
}

/**
 * The view that the live state saves as. Pass the schema that `gridStateFromView` got, so that a
 * calendar or cross-tab is captured with the settings it shows.
 */
export function viewFromGridState(
  keys: readonly string[],
  state: GridViewState,
  id: string,
  name: string,
  schema?: ListSchema,
): ViewDefinition {
  const known = new Set(keys);
  const order = state.columnOrder.filter((k) => !LEADING.has(k) && known.has(k));
  for (const k of keys) if (!order.includes(k)) order.push(k);
  const view: ViewDefinition = {
    id,
    name,
    columns: order.map((key, i) => {
      const c: ViewColumn = { key, order: i, visible: state.columnVisibility[key] !== false };
      if (state.columnSizing[key] !== undefined) c.width = state.columnSizing[key];
      return c;
    }),
  };
  const sort = state.sorting.filter((s) => known.has(s.id));
  if (sort.length) view.sort = sort.map((s) => ({ key: s.id, direction: s.desc ? 'desc' : 'asc' }));
  const filters = state.columnFilters.filter((f) => known.has(f.id));
  if (filters.length) {
    view.filter = {
      logic: 'and',
      conditions: filters.map((f) => ({
        field: f.id,
        operator: typeof f.value === 'string' ? 'contains' : 'eq',
        value: f.value ?? '',
      })),
    };
  }
  if (state.grouping[0] && known.has(state.grouping[0])) view.groupBy = state.grouping[0];
  view.expandedRowIds = state.expanded === true ? true : Object.keys(state.expanded).filter((k) => (state.expanded as Record<string, boolean>)[k]);
  const summaries = Object.fromEntries(Object.entries(state.summaries).filter(([k]) => known.has(k)));
  if (Object.keys(summaries).length) view.summaries = summaries;
  const settings = state.kind === 'calendar' ? state.calendar : state.kind === 'crosstab' ? state.crosstab : undefined;
  return withViewKind(view, state.kind, settingsForColumns(state.kind, settings, schema ?? known));
}

export function viewsEqual(a: ViewDefinition, b: ViewDefinition): boolean {
  const norm = (v: ViewDefinition) =>
    JSON.stringify([
      v.columns ?? [],
      v.sort ?? [],
      v.filter ?? null,
      v.groupBy ?? null,
      v.expandedRowIds ?? true,
      v.summaries ?? {},
      viewKind(v),
      v.calendar ?? null,
      v.crosstab ?? null,
    ]);
  return norm(a) === norm(b);
}

/** The in-memory document used when a list has no views document yet. */
export function builtInViews(): ListViews {
  return defaultViewsDocument([]);
}

/** The document that loading yields: the stored one when it has views, else the built-in one. */
export function loadedViews(stored: ListViews | null | undefined): { document: ListViews; activeId: string; stored: boolean } {
  if (stored && Array.isArray(stored.views) && stored.views.length > 0) {
    const active = stored.views.find((v) => v.id === stored.defaultViewId) ?? stored.views[0];
    return { document: stored, activeId: active.id, stored: true };
  }
  return { document: builtInViews(), activeId: 'default', stored: false };
}

export function createView(doc: ListViews, captured: ViewDefinition, name: string, now: number): ListViews {
  const view = { ...captured, id: `view_${now}`, name };
  return { ...doc, defaultViewId: view.id, views: [...doc.views, view] };
}

export function renameView(doc: ListViews, id: string, name: string): ListViews {
  return { ...doc, views: doc.views.map((v) => (v.id === id ? { ...v, name } : v)) };
}

export function duplicateView(doc: ListViews, id: string, now: number): ListViews {
  const source = doc.views.find((v) => v.id === id);
  if (!source) return doc;
  const copy = { ...structuredClone(source), id: `view_${now}`, name: `${source.name} (copy)` };
  return { ...doc, defaultViewId: copy.id, views: [...doc.views, copy] };
}

/** Null when refused (the last view cannot be deleted). */
export function deleteView(doc: ListViews, id: string, activeId: string): { document: ListViews; activeId: string } | null {
  if (doc.views.length <= 1) return null;
  const views = doc.views.filter((v) => v.id !== id);
  if (views.length === doc.views.length) return null;
  const defaultViewId = id === activeId || id === doc.defaultViewId ? views[0].id : doc.defaultViewId;
  return { document: { ...doc, views, defaultViewId }, activeId: id === activeId ? views[0].id : activeId };
}

export function saveActiveView(doc: ListViews, captured: ViewDefinition): ListViews {
  return { ...doc, views: doc.views.map((v) => (v.id === captured.id ? captured : v)) };
}

/**
 * A stored view's columns with the keys in `order` placed as the order has them (the view's other
 * keys keep their slots), widths and visibility kept.
 */
function reorderedColumns(keys: readonly string[], columns: readonly ViewColumn[] | undefined, order: (current: string[]) => string[]): ViewColumn[] {
  const merged = mergeViewColumns(keys, columns);
  const byKey = new Map(merged.map((c) => [c.key, c]));
  return order(merged.map((c) => c.key))
    .filter((k) => byKey.has(k))
    .map((key, i) => ({ ...byKey.get(key)!, order: i }));
}

/** Every view of the document with `added` columns placed after `afterKey` (views without it put them last). */
export function placeColumnsInViews(doc: ListViews, keys: readonly string[], added: readonly string[], afterKey: string): ListViews {
  return {
    ...doc,
    views: doc.views.map((v) => ({
      ...v,
      columns: reorderedColumns(keys, v.columns, (current) => {
        if (!current.includes(afterKey)) return current;
        const rest = current.filter((k) => !added.includes(k));
        const at = rest.indexOf(afterKey) + 1;
        return [...rest.slice(0, at), ...added, ...rest.slice(at)];
      }),
    })),
  };
}

/** The document with one view's fields in the given order (keys it does not name keep their slots after them). */
export function orderViewFields(doc: ListViews, viewId: string, keys: readonly string[], fields: readonly string[]): ListViews {
  return {
    ...doc,
    views: doc.views.map((v) =>
      v.id !== viewId ? v : { ...v, columns: reorderedColumns(keys, v.columns, (current) => [...fields.filter((k) => current.includes(k)), ...current.filter((k) => !fields.includes(k))]) },
    ),
  };
}

export function isFilterApplied(value: unknown): boolean {
  return !isEmptyFilterValue(value);
}
