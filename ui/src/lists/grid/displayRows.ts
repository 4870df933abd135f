// Displayed rows: search with ancestors and descendants, the sub-row tree, held rows and their reasons.
import { displayText, normalizeField, type ListSchema, type RelationTargets } from '../model';
import { columnFilterMatches } from '../views/rowLogic';

export interface GridRow {
  _id: string;
  parentId?: string;
  [key: string]: unknown;
}

/**
 * Where a row with a given key stands in a row array. The map is kept across arrays: a position it
 * gives is checked against the array, and only a miss builds it again, so edits that replace rows in
 * place cost no pass over every row.
 */
export class RowPositions<T> {
  private map = new Map<string, number>();
  constructor(private readonly keyOf: (row: T, index: number) => string) {}

  indexOf(rows: readonly T[], key: string): number {
    const at = this.map.get(key);
    if (at !== undefined && at < rows.length && this.keyOf(rows[at], at) === key) return at;
    this.map = new Map();
    rows.forEach((r, i) => {
      const k = this.keyOf(r, i);
      if (!this.map.has(k)) this.map.set(k, i);
    });
    return this.map.get(key) ?? -1;
  }
}

export interface TreeNode {
  row: GridRow;
  subRows: TreeNode[];
  depth: number;
}

export type HeldMap = ReadonlyMap<string, GridRow>;

/**
 * The snapshot of a new row held where no row stood to copy (the filter shows none): search and
 * filters let it through until it is released.
 */
export const SHOWN_NEW = Symbol('shown new row');

function shownAnyway(row: GridRow): boolean {
  return (row as { [SHOWN_NEW]?: boolean })[SHOWN_NEW] === true;
}

/** The row as sorting, filtering, grouping and search see it: its snapshot while held. */
export function seenRow(row: GridRow, held: HeldMap): GridRow {
  return held.size ? (held.get(row._id) ?? row) : row;
}

export function searchableKeys(schema: ListSchema, visibleKeys: readonly string[]): string[] {
  return visibleKeys.filter((k) => schema.properties[k] && normalizeField(schema.properties[k]).type !== 'boolean');
}

export function rowMatchesSearch(row: GridRow, needle: string, schema: ListSchema, keys: readonly string[], targets?: RelationTargets | null): boolean {
  for (const k of keys) {
    if (displayText(row[k], schema.properties[k], targets).toLowerCase().includes(needle)) return true;
  }
  return false;
}

function parentOf(row: GridRow): string | undefined {
  return row.parentId && row.parentId !== row._id ? row.parentId : undefined;
}

/** Rows on a parent loop, or whose chain leads into one, count as top-level rows. */
function effectiveParents(rows: readonly GridRow[], present: ReadonlySet<string>): Map<string, string | undefined> {
  const byId = new Map(rows.map((r) => [r._id, r]));
  const result = new Map<string, string | undefined>();
  for (const row of rows) {
    const p = parentOf(row);
    if (!p || !present.has(p)) {
      result.set(row._id, undefined);
      continue;
    }
    const seen = new Set<string>([row._id]);
    let cur: string | undefined = p;
    let loop = false;
    while (cur) {
      if (seen.has(cur)) {
        loop = true;
        break;
      }
      seen.add(cur);
      const r = byId.get(cur);
      const next = r ? parentOf(r) : undefined;
      cur = next && present.has(next) ? next : undefined;
    }
    result.set(row._id, loop ? undefined : p);
  }
  return result;
}

/** Search: matches plus all their ancestors and descendants, in row order; null when no search. */
export function searchRows(
  rows: readonly GridRow[],
  search: string,
  schema: ListSchema,
  visibleKeys: readonly string[],
  held: HeldMap,
  targets?: RelationTargets | null,
): GridRow[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...rows];
  const keys = searchableKeys(schema, visibleKeys);
  const all = new Set(rows.map((r) => r._id));
  const parents = effectiveParents(rows, all);
  const matched = new Set(
    rows
      .filter((r) => {
        const seen = seenRow(r, held);
        return shownAnyway(seen) || rowMatchesSearch(seen, needle, schema, keys, targets);
      })
      .map((r) => r._id),
  );
  if (matched.size === 0) return [];
  const keep = new Set(matched);
  for (const id of matched) {
    let p = parents.get(id);
    const seen = new Set<string>();
    while (p && !seen.has(p)) {
      seen.add(p);
      keep.add(p);
      p = parents.get(p);
    }
  }
  for (const row of rows) {
    let p = parents.get(row._id);
    const seen = new Set<string>();
    while (p && !seen.has(p)) {
      if (matched.has(p)) {
        keep.add(row._id);
        break;
      }
      seen.add(p);
      p = parents.get(p);
    }
  }
  return rows.filter((r) => keep.has(r._id));
}

export function buildTree(rows: readonly GridRow[]): TreeNode[] {
  // A flat list (no row names another as its parent) needs no parent resolution.
  if (!rows.some((r) => parentOf(r) !== undefined)) {
    return rows.map((row) => ({ row, subRows: [], depth: 0 }));
  }
  const present = new Set(rows.map((r) => r._id));
  const parents = effectiveParents(rows, present);
  const nodes = new Map<string, TreeNode>(rows.map((r) => [r._id, { row: r, subRows: [], depth: 0 }]));
  const top: TreeNode[] = [];
  for (const r of rows) {
    const node = nodes.get(r._id)!;
    const p = parents.get(r._id);
    if (p && nodes.has(p)) nodes.get(p)!.subRows.push(node);
    else top.push(node);
  }
  const setDepth = (list: TreeNode[], d: number) => {
    for (const n of list) {
      n.depth = d;
      setDepth(n.subRows, d + 1);
    }
  };
  setDepth(top, 0);
  return top;
}

/**
 * Whether some row names an existing other row as its parent (all rows count, not only displayed
 * ones). `idOf` gives a row's key: display rows by default, stored rows by their `id`.
 */
export function hasHierarchy<R extends { parentId?: unknown }>(rows: readonly R[], idOf: (row: R) => unknown = (r) => (r as unknown as GridRow)._id): boolean {
  let ids: Set<unknown> | null = null;
  for (const r of rows) {
    if (!r.parentId || r.parentId === idOf(r)) continue;
    ids ??= new Set(rows.map(idOf));
    if (ids.has(r.parentId)) return true;
  }
  return false;
}

export interface FilterSpec {
  id: string;
  value: unknown;
}

/** Filters a tree: a failing parent hides its subtree; a failing child is hidden under a passing parent. */
export function filterTree(nodes: readonly TreeNode[], filters: readonly FilterSpec[], schema: ListSchema, held: HeldMap): TreeNode[] {
  const active = filters.filter((f) => schema.properties[f.id]);
  if (!active.length) return [...nodes];
  const walk = (list: readonly TreeNode[]): TreeNode[] =>
    list
      .filter((n) => {
        const row = seenRow(n.row, held);
        return shownAnyway(row) || active.every((f) => columnFilterMatches(schema.properties[f.id], row[f.id], f.value));
      })
      .map((n) => ({ ...n, subRows: walk(n.subRows) }));
  return walk(nodes);
}

export type HeldReason = 'reorder' | 'filtered' | 'unsearched';
export const HELD_NOTICES: Record<HeldReason, string> = {
  reorder: 'Edited. This row moves to its new place in the sort or grouping when you select another row.',
  filtered: 'Edited. This row no longer matches the filter and will be hidden when you select another row.',
  unsearched: 'Edited. This row no longer matches the search and will be hidden when you select another row.',
};

function differs(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length !== b.length || a.some((x, i) => x !== b[i]);
  return a !== b;
}

export function heldReason(
  current: GridRow,
  snapshot: GridRow | undefined,
  ctx: { search: string; schema: ListSchema; visibleKeys: readonly string[]; filters: readonly FilterSpec[]; sortKeys: readonly string[]; groupKey?: string; targets?: RelationTargets | null },
): HeldReason | null {
  if (!snapshot || snapshot === current) return null;
  const needle = ctx.search.trim().toLowerCase();
  if (needle && !rowMatchesSearch(current, needle, ctx.schema, searchableKeys(ctx.schema, ctx.visibleKeys), ctx.targets)) return 'unsearched';
  for (const f of ctx.filters) {
    const field = ctx.schema.properties[f.id];
    if (field && !columnFilterMatches(field, current[f.id], f.value)) return 'filtered';
  }
  const keys = ctx.groupKey ? [...ctx.sortKeys, ctx.groupKey] : ctx.sortKeys;
  if (keys.some((k) => differs(snapshot[k], current[k]))) return 'reorder';
  return null;
}

/** Releasing held rows waits 600 ms when the last pointer press came less than 800 ms before. */
export function heldReleaseDelay(lastPressAt: number | null, now: number): number {
  return lastPressAt !== null && now - lastPressAt >= 0 && now - lastPressAt < 800 ? 600 : 0;
}
