// From the grid rows to the flat list the table renders: search, tree, filters, sort, groups.
import type { ListSchema, RelationTargets } from '../model';
import { groupAggregate, isSummaryFunction, type SummaryFunction } from '../summaries';
import { compareValues, sortByKeys, groupLabel, groupRows, type SortSpec } from '../views/rowLogic';
import { buildTree, filterTree, searchRows, seenRow, type FilterSpec, type GridRow, type HeldMap, type TreeNode } from './displayRows';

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
