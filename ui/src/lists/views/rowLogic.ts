// How views treat values: the column filter test, natural-order sorting and grouping.
import {
  columnTitle,
  displayText,
  normalizeField,
  optionsOf,
  primaryFieldKey,
  textForm,
  type FieldSchema,
  type ListSchema,
  type RelationTargets,
} from '../model';

function lower(v: unknown): string {
  return v === null || v === undefined ? '' : textForm(v).toLowerCase();
}

function readNumber(v: unknown): number {
  if (v === '' || v === null || v === undefined) return 0;
  return typeof v === 'number' ? v : Number(v);
}

function matchOne(field: FieldSchema, cell: unknown, filter: unknown): boolean {
  const f = normalizeField(field);
  const ft = lower(filter);
  if (Array.isArray(cell)) return cell.some((el) => lower(el) === ft);
  if (f.type === 'boolean') return Boolean(cell) === (filter === true || filter === 'true');
  if (f.type === 'number') {
    const want = typeof filter === 'number' ? filter : filter === '' ? NaN : Number(filter);
    if (!Number.isFinite(want)) return true;
    return readNumber(cell) === want;
  }
  // A select-type column holding one value (a single select, or a plain value in another select).
  if (f.type === 'array') return lower(cell) === ft;
  return lower(cell).includes(ft);
}

export function columnFilterMatches(field: FieldSchema, cell: unknown, filter: unknown): boolean {
  if (filter === '' || filter === null || filter === undefined) return true;
  if (Array.isArray(filter)) return filter.length === 0 || filter.some((one) => matchOne(field, cell, one));
  return matchOne(field, cell, filter);
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Texts in case-insensitive, digit-aware order; numbers numerically; others plainly. */
export function compareValues(a: unknown, b: unknown): number {
  if (typeof a === 'string' && typeof b === 'string') return collator.compare(a, b);
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  const x = Array.isArray(a) ? a.join(',') : a;
  const y = Array.isArray(b) ? b.join(',') : b;
  if (typeof x === 'string' && typeof y === 'string') return collator.compare(x, y);
  return (x as number) < (y as number) ? -1 : (x as number) > (y as number) ? 1 : 0;
}

/** A key whose plain comparison gives the case-insensitive, digit-aware order. */
export function naturalKey(text: string): string {
  // eslint-disable-next-line no-control-regex
  const plain = /^[\x00-\x7f]*$/.test(text) ? text : text.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  return plain
    .toLowerCase()
    .replace(/\d+/g, (d) => {
      const t = d.replace(/^0+(?=\d)/, '');
      return t.length >= 20 ? t : t.padStart(20, '0');
    });
}

/** The value a sort compares: texts by `naturalKey`, lists as their joined text, others as they are; missing is undefined. */
function sortValue(v: unknown): unknown {
  if (v === undefined || v === null) return undefined;
  if (typeof v === 'string') return naturalKey(v);
  if (Array.isArray(v)) return naturalKey(v.join(','));
  return v;
}

/**
 * Sorts stably by the sort keys, reading each value once: texts by `naturalKey`, numbers
 * numerically; rows without a value go last ascending and first descending. The keys sit in one
 * flat array per sort key and the rows are sorted as positions, so large lists allocate little.
 */
export function sortByKeys<T>(items: readonly T[], sorting: readonly SortSpec[], valueOf: (item: T, key: string) => unknown): T[] {
  if (!sorting.length || items.length < 2) return [...items];
  const n = items.length;
  const columns = sorting.map((s) => {
    const values: unknown[] = new Array(n);
    for (let i = 0; i < n; i++) values[i] = sortValue(valueOf(items[i], s.id));
    return values;
  });
  const order: number[] = new Array(n);
  for (let i = 0; i < n; i++) order[i] = i;
  order.sort((a, b) => {
    for (let k = 0; k < columns.length; k++) {
      const x = columns[k][a];
      const y = columns[k][b];
      const xm = x === undefined;
      const ym = y === undefined;
      if (xm || ym) {
        if (xm && ym) continue;
        return (xm ? 1 : -1) * (sorting[k].desc ? -1 : 1);
      }
      const c = (x as number) < (y as number) ? -1 : (x as number) > (y as number) ? 1 : 0;
      if (c !== 0) return sorting[k].desc ? -c : c;
    }
    return a - b;
  });
  return order.map((i) => items[i]);
}

export interface SortSpec {
  id: string;
  desc: boolean;
}

/** A stable order of rows by the sort keys; rows without a value go last ascending, first descending. */
export function compareBySort<T>(sorting: readonly SortSpec[], valueOf: (row: T, key: string) => unknown) {
  return (a: T, b: T): number => {
    for (const s of sorting) {
      const x = valueOf(a, s.id);
      const y = valueOf(b, s.id);
      const xm = x === undefined || x === null;
      const ym = y === undefined || y === null;
      let c: number;
      if (xm || ym) {
        if (xm && ym) continue;
        // missing sorts after present ascending and before descending, so no flip below
        c = xm ? 1 : -1;
        if (s.desc) c = -c;
        return c;
      }
      c = compareValues(x, y);
      if (c !== 0) return s.desc ? -c : c;
    }
    return 0;
  };
}

/** Group key of a value: lists become their elements joined by commas. */
export function groupValueText(value: unknown): string {
  if (Array.isArray(value)) return value.map(textForm).join(',');
  return textForm(value);
}

function truthy(v: unknown): boolean {
  if (typeof v === 'string') return v !== '' && v.toLowerCase() !== 'false';
  return Boolean(v);
}

export function groupLabel(
  key: string,
  schema: ListSchema,
  value: unknown,
  rowsById?: ReadonlyMap<string, Record<string, unknown>>,
  relationTargets?: RelationTargets | null,
): string {
  const field = schema.properties[key];
  if (!field) return textForm(value);
  const f = normalizeField(field);
  const title = columnTitle(key, field);
  if (f.type === 'boolean') return truthy(value) ? title : `Not ${title}`;
  // The rows without a value get a heading too, not only their count.
  if (value === null || value === undefined || textForm(value).trim() === '') return `No ${title}`;
  if (f.type === 'array' && optionsOf(f).length === 0 && f.optionsSource !== 'participants') {
    const primary = primaryFieldKey(schema);
    const items = Array.isArray(value) ? value.map(textForm) : textForm(value) === '' ? [] : [textForm(value)];
    return items
      .map((id) => {
        const row = rowsById?.get(id);
        return row && primary ? textForm(row[primary]) || id : id;
      })
      .join(', ');
  }
  return displayText(value, field, relationTargets) || textForm(value);
}

export interface RowGroup<T> {
  value: string;
  rows: T[];
}

/** Groups in the order of their first rows. */
export function groupRows<T>(rows: readonly T[], valueOf: (row: T) => unknown): RowGroup<T>[] {
  const groups = new Map<string, RowGroup<T>>();
  for (const row of rows) {
    const v = groupValueText(valueOf(row));
    let g = groups.get(v);
    if (!g) {
      g = { value: v, rows: [] };
      groups.set(v, g);
    }
    g.rows.push(row);
  }
  return [...groups.values()];
}
