// What the cross-tab computes: its settings against the schema, the keys of values, headers and combined cells.
import {
  datePart,
  normalizeField,
  optionsOf,
  parseDateTime,
  primaryFieldKey,
  relationTargetKey,
  textForm,
  type FieldSchema,
  type ListSchema,
  type Participant,
  type RelationTargets,
} from '../model';
import { computeSummary, isSummaryFunction, type SummaryFunction } from '../summaries';

export type CrosstabConfig = {
  rowField: string;
  columnField: string;
  valueField: string;
  /** Absent means "sum"; "sum" is never stored. */
  fn?: SummaryFunction;
};

export type CrosstabFieldKind = 'date' | 'text' | 'select' | 'relation' | 'number' | 'other';

export const BLANK_KEY = '';
export const BLANK_LABEL = '(blank)';

export function crosstabFieldKind(field: FieldSchema | undefined): CrosstabFieldKind {
  if (!field) return 'other';
  const f = normalizeField(field);
  if (f.type === 'relation') return f.relation && typeof f.relation === 'object' ? 'relation' : 'other';
  if (f.type === 'date') return 'date';
  if (f.type === 'string') return 'text';
  if (f.type === 'array') return 'select';
  if (f.type === 'number') return 'number';
  return 'other';
}

const GROUPING: ReadonlySet<CrosstabFieldKind> = new Set(['date', 'text', 'select', 'relation']);

/** Columns other than "id" that rows and columns can be grouped by, in schema order. */
export function groupingColumns(schema: ListSchema): string[] {
  return Object.keys(schema.properties ?? {}).filter((k) => k !== 'id' && GROUPING.has(crosstabFieldKind(schema.properties[k])));
}

export function valueColumns(schema: ListSchema): string[] {
  return Object.keys(schema.properties ?? {}).filter((k) => k !== 'id' && crosstabFieldKind(schema.properties[k]) === 'number');
}

export function defaultCrosstabConfig(schema: ListSchema): CrosstabConfig | undefined {
  const grouping = groupingColumns(schema);
  const values = valueColumns(schema);
  if (grouping.length < 2 || values.length === 0) return undefined;
  const kind = (k: string) => crosstabFieldKind(schema.properties[k]);
  const columnField = grouping.find((k) => kind(k) === 'date') ?? grouping[1];
  const others = grouping.filter((k) => k !== columnField);
  const rowField = others.find((k) => kind(k) === 'select' || kind(k) === 'relation') ?? others[0];
  return { rowField, columnField, valueField: values[0] };
}

/** Whether the list can have a cross-tab at all. */
export function canCreateCrosstab(schema: ListSchema): boolean {
  return defaultCrosstabConfig(schema) !== undefined;
}

export function resolveCrosstabConfig(schema: ListSchema, settings: unknown): CrosstabConfig | undefined {
  const fallback = defaultCrosstabConfig(schema);
  if (!fallback) return undefined;
  const s = settings && typeof settings === 'object' ? (settings as Record<string, unknown>) : {};
  const grouping = groupingColumns(schema);
  const pick = (v: unknown, allowed: string[], dflt: string) => (typeof v === 'string' && allowed.includes(v) ? v : dflt);
  const columnField = pick(s.columnField, grouping, fallback.columnField);
  let rowField = pick(s.rowField, grouping, fallback.rowField);
  if (rowField === columnField) rowField = grouping.find((k) => k !== columnField)!;
  const config: CrosstabConfig = { rowField, columnField, valueField: pick(s.valueField, valueColumns(schema), fallback.valueField) };
  if (isSummaryFunction(s.fn) && s.fn !== 'sum') config.fn = s.fn;
  return config;
}

/** The keys a cell value counts under; the blank key alone when it has none. */
export function valueKeys(value: unknown, field: FieldSchema | undefined): string[] {
  const f = field ? normalizeField(field) : {};
  let elements: unknown[];
  if (typeof value === 'string' && f.type === 'array' && f.format === 'multi-select') elements = value.split(',');
  else if (Array.isArray(value)) elements = value;
  else elements = [value];
  const isDate = f.type === 'date';
  const keys: string[] = [];
  for (const el of elements) {
    if (el === null || el === undefined) continue;
    let text = textForm(el).trim();
    if (isDate) text = datePart(text);
    if (text && !keys.includes(text)) keys.push(text);
  }
  return keys.length ? keys : [BLANK_KEY];
}

export interface CrosstabHeader {
  key: string;
  label: string;
  tooltip?: string;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function dateLabels(key: string): { label: string; tooltip?: string } {
  const d = /^\d{4}-\d{2}-\d{2}$/.test(key) ? parseDateTime(key) : null;
  if (!d) return { label: key };
  return {
    label: d.toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric' }),
    tooltip: d.toLocaleDateString(undefined, { dateStyle: 'full' }),
  };
}

/** Sorted headers of the distinct keys; "(blank)" last when a row had no key. */
export function crosstabHeaders(
  keys: Iterable<string>,
  field: FieldSchema | undefined,
  participants?: readonly Participant[] | null,
  targets?: RelationTargets | null,
): CrosstabHeader[] {
  const distinct = [...new Set(keys)];
  const hasBlank = distinct.includes(BLANK_KEY);
  const present = distinct.filter((k) => k !== BLANK_KEY);
  const kind = crosstabFieldKind(field);
  let headers: CrosstabHeader[];
  if (kind === 'select') {
    const options = optionsOf(field!, participants);
    const rank = new Map(options.map((o, i) => [o.value, i]));
    headers = present.map((key) => ({ key, label: options.find((o) => o.value === key)?.label ?? key }));
    headers.sort((a, b) => {
      const ra = rank.get(a.key) ?? Infinity;
      const rb = rank.get(b.key) ?? Infinity;
      return ra !== rb ? (ra < rb ? -1 : 1) : collator.compare(a.label, b.label);
    });
  } else if (kind === 'date') {
    headers = [...present].sort().map((key) => ({ key, ...dateLabels(key) }));
  } else {
    const label = kind === 'relation' ? relationLabeller(field!, targets) : (key: string) => key;
    headers = present.map((key) => ({ key, label: label(key) })).sort((a, b) => collator.compare(a.label, b.label));
  }
  if (hasBlank) headers.push({ key: BLANK_KEY, label: BLANK_LABEL });
  return headers;
}

function relationLabeller(field: FieldSchema, targets?: RelationTargets | null): (id: string) => string {
  const targetKey = relationTargetKey(field);
  const target = targetKey !== undefined ? targets?.[targetKey] : undefined;
  const primary = target ? primaryFieldKey(target.schema) : undefined;
  return (id) => {
    const row = target?.rows.find((r) => textForm(r.id) === id);
    const text = row && primary !== undefined ? textForm(row[primary]).trim() : '';
    return text || id;
  };
}

export interface CrosstabResult {
  rows: CrosstabHeader[];
  columns: CrosstabHeader[];
  /** Result per cell, keyed by `cellKey(row, column)`; cells without numbers are absent. */
  cells: Map<string, number>;
  rowTotals: Map<string, number>;
  columnTotals: Map<string, number>;
  total?: number;
}

export function cellKey(rowKey: string, columnKey: string): string {
  return `${rowKey}\u0000${columnKey}`;
}

function push(map: Map<string, unknown[]>, key: string, value: unknown) {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

function combine(fn: SummaryFunction, lists: Map<string, unknown[]>): Map<string, number> {
  const out = new Map<string, number>();
  for (const [key, values] of lists) {
    const r = computeSummary(fn, values);
    if (r !== undefined) out.set(key, r);
  }
  return out;
}

export function computeCrosstab(
  rows: readonly Record<string, unknown>[],
  schema: ListSchema,
  config: CrosstabConfig,
  participants?: readonly Participant[] | null,
  targets?: RelationTargets | null,
): CrosstabResult {
  const fn = config.fn ?? 'sum';
  const rowField = schema.properties[config.rowField];
  const columnField = schema.properties[config.columnField];
  const all: unknown[] = [];
  const byRow = new Map<string, unknown[]>();
  const byColumn = new Map<string, unknown[]>();
  const byCell = new Map<string, unknown[]>();
  for (const row of rows) {
    const value = row[config.valueField];
    const rowKeys = valueKeys(row[config.rowField], rowField);
    const columnKeys = valueKeys(row[config.columnField], columnField);
    all.push(value);
    for (const r of rowKeys) push(byRow, r, value);
    for (const c of columnKeys) push(byColumn, c, value);
    for (const r of rowKeys) for (const c of columnKeys) push(byCell, cellKey(r, c), value);
  }
  return {
    rows: crosstabHeaders(byRow.keys(), rowField, participants, targets),
    columns: crosstabHeaders(byColumn.keys(), columnField, participants, targets),
    cells: combine(fn, byCell),
    rowTotals: combine(fn, byRow),
    columnTotals: combine(fn, byColumn),
    total: computeSummary(fn, all),
  };
}
