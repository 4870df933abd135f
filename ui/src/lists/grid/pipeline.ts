// From the grid rows to the flat list the table renders: search, tree, filters, sort, groups.
import type { ListSchema, RelationTargets } from '../model';
import { groupAggregate, isSummaryFunction, type SummaryFunction } from '../summaries';
import { compareValues, sortByKeys, groupLabel, groupRows, type SortSpec } from '../views/rowLogic';
import { RowPositions, buildTree, filterTree, searchRows, seenRow, type FilterSpec, type GridRow, type HeldMap, type TreeNode } from './displayRows';

export type DisplayItem =
  | { kind: 'row'; row: GridRow; depth: number; hasChildren: boolean; expanded: boolean }
  | { kind: 'group'; id: string; key: string; value: unknown; label: string; count: number; rows: GridRow[]; expanded: boolean };

export interface PipelineInput {
  rows: readonly GridRow[];
  schema: ListSchema;
  search: string;
  visibleKeys: readonly string[];
  filters: readonly FilterSpec[];
  sorting: readonly SortSpec[];
  groupBy?: string;
  expanded: true | Record<string, boolean>;
  summaries: Record<string, SummaryFunction>;
  held: HeldMap;
  relationTargets?: RelationTargets | null;
}

export interface PipelineOutput {
  items: DisplayItem[];
  /** Top-level rows that pass search and filters (summaries count these). */
  topRows: GridRow[];
}

export function runPipeline(input: PipelineInput): PipelineOutput {
  const { schema, held } = input;
  const searching = input.search.trim() !== '';
  const searched = searchRows(input.rows, input.search, schema, input.visibleKeys, held, input.relationTargets);
  let tree = filterTree(buildTree(searched), input.filters, schema, held);
  const sorting = input.sorting.filter((s) => schema.properties[s.id]);
  if (sorting.length) {
    const sortList = (list: TreeNode[]): TreeNode[] =>
      sortByKeys(
        list.map((n) => (n.subRows.length ? { ...n, subRows: sortList(n.subRows) } : n)),
        sorting,
        (n, k) => seenRow(n.row, held)[k],
      );
    tree = sortList(tree);
  }
  const isExpanded = (id: string) => searching || input.expanded === true || input.expanded[id] === true;
  const items: DisplayItem[] = [];
  const pushTree = (list: readonly TreeNode[], depth: number) => {
    for (const n of list) {
      const open = isExpanded(n.row._id);
      items.push({ kind: 'row', row: n.row, depth, hasChildren: n.subRows.length > 0, expanded: open });
      if (open) pushTree(n.subRows, depth + 1);
    }
  };
  const topRows = tree.map((n) => n.row);
  const groupKey = input.groupBy && schema.properties[input.groupBy] ? input.groupBy : undefined;
  if (!groupKey) {
    pushTree(tree, 0);
    return { items, topRows };
  }
  const byNode = new Map(tree.map((n) => [n.row._id, n]));
  let groups = groupRows(tree, (n) => seenRow(n.row, held)[groupKey]);
  const firstSort = sorting[0];
  if (firstSort) {
    if (firstSort.id === groupKey) {
      groups = [...groups].sort((a, b) => (firstSort.desc ? -1 : 1) * compareValues(a.value, b.value));
    } else if (schema.properties[firstSort.id]?.type === 'number') {
      const fn: SummaryFunction = isSummaryFunction(input.summaries[firstSort.id]) ? input.summaries[firstSort.id] : 'sum';
      const agg = (g: (typeof groups)[number]) => groupAggregate(fn, g.rows.map((n) => seenRow(n.row, held)[firstSort.id])) ?? 0;
      groups = [...groups].sort((a, b) => (firstSort.desc ? -1 : 1) * (agg(a) - agg(b)));
    }
  }
  const rowsById = new Map(input.rows.map((r) => [r._id, r as Record<string, unknown>]));
  for (const g of groups) {
    const id = `${groupKey}:${g.value}`;
    const sample = seenRow(g.rows[0].row, held)[groupKey];
    const open = isExpanded(id);
    items.push({
      kind: 'group',
      id,
      key: groupKey,
      value: sample,
      label: groupLabel(groupKey, schema, sample, rowsById, input.relationTargets),
      count: g.rows.length,
      rows: g.rows.map((n) => n.row),
      expanded: open,
    });
    if (open) pushTree(g.rows.map((n) => byNode.get(n.row._id)!), 1);
  }
  return { items, topRows };
}

function sameCell(a: unknown, b: unknown): boolean {
  return a === b || (Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => x === b[i]));
}

const PATCH_LIMIT = 256;

/**
 * The output of `runPipeline` for `next`, worked out from the last run when only a few rows were
 * replaced in place (an edit): those rows stand where their predecessors stood when nothing that
 * places a row changed for them (identifier, parent, and the values that search, filters, sort and
 * group read, as held rows show them). Null when the whole pipeline must run.
 */
export interface PipelineRun {
  input: PipelineInput;
  output: PipelineOutput;
  /** Where rows stand in the output, kept across patched runs. */
  itemAt: RowPositions<DisplayItem>;
  topAt: RowPositions<GridRow>;
}

export function pipelineRun(input: PipelineInput, output: PipelineOutput, last?: PipelineRun | null): PipelineRun {
  return {
    input,
    output,
    itemAt: last?.itemAt ?? new RowPositions<DisplayItem>((it) => (it.kind === 'row' ? it.row._id : `\u0000${it.id}`)),
    topAt: last?.topAt ?? new RowPositions<GridRow>((r) => r._id),
  };
}

export function patchPipeline(prev: PipelineRun, next: PipelineInput): PipelineOutput | null {
  const a = prev.input;
  if (
    a.schema !== next.schema ||
    a.search !== next.search ||
    a.visibleKeys !== next.visibleKeys ||
    a.filters !== next.filters ||
    a.sorting !== next.sorting ||
    a.groupBy !== next.groupBy ||
    a.expanded !== next.expanded ||
    a.summaries !== next.summaries ||
    a.held !== next.held ||
    a.rows.length !== next.rows.length ||
    (next.search.trim() !== '' && a.relationTargets !== next.relationTargets)
  ) {
    return null;
  }
  const changed: number[] = [];
  for (let i = 0; i < next.rows.length; i++) {
    if (next.rows[i] === a.rows[i]) continue;
    if (changed.push(i) > PATCH_LIMIT) return null;
  }
  if (changed.length === 0) return prev.output;
  // A group's label and sample come from its rows: grouped lists run whole.
  if (next.groupBy && next.schema.properties[next.groupBy]) return null;
  const keys = new Set<string>([...next.filters.map((f) => f.id), ...next.sorting.map((s) => s.id)]);
  if (next.search.trim() !== '') for (const k of next.visibleKeys) keys.add(k);
  const { held } = next;
  for (const i of changed) {
    const was = a.rows[i];
    const now = next.rows[i];
    if (was._id !== now._id || was.parentId !== now.parentId) return null;
    const seenWas = seenRow(was, held);
    const seenNow = seenRow(now, held);
    for (const k of keys) if (!sameCell(seenWas[k], seenNow[k])) return null;
  }
  const items = prev.output.items.slice();
  const topRows = prev.output.topRows.slice();
  for (const i of changed) {
    const row = next.rows[i];
    const at = prev.itemAt.indexOf(items, row._id);
    const item = at < 0 ? undefined : items[at];
    if (item?.kind === 'row' && item.row === a.rows[i]) items[at] = { ...item, row };
    const top = prev.topAt.indexOf(topRows, row._id);
    if (top >= 0 && topRows[top] === a.rows[i]) topRows[top] = row;
  }
  return { items, topRows };
}
