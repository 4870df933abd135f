// The rows the grid shows (search, tree, filters, sort, groups; held rows through their snapshots),
// their numbers and positions, and the values the column summaries count.
import { useMemo, useRef } from 'react';
import { normalizeField, type ListSchema, type RelationTargets } from '../model';
import type { GridViewState } from '../views/viewState';
import { hasHierarchy, type GridRow, type HeldMap } from './displayRows';
import { patchPipeline, pipelineRun, runPipeline, type DisplayItem, type PipelineInput, type PipelineRun } from './pipeline';

const NO_ITEMS: DisplayItem[] = [];
const NO_NUMBERS: number[] = [];

export interface DisplayedRowsInput {
  rows: readonly GridRow[];
  schema: ListSchema;
  liveState: GridViewState | null;
  search: string;
  visibleKeys: readonly string[];
  fieldOrder: readonly string[];
  groupKey?: string;
  held: HeldMap;
  showRowNumbers: boolean;
  relationTargets?: RelationTargets | null;
}

export function useDisplayedRows(o: DisplayedRowsInput) {
  const { rows, schema, liveState, held } = o;
  // An edit replaces a row in place: the last run is patched instead of run again over every row.
  const last = useRef<PipelineRun | null>(null);
  const pipeline = useMemo(() => {
    if (!liveState) return { items: NO_ITEMS, topRows: [] as GridRow[] };
    const input: PipelineInput = {
      rows,
      schema,
      search: o.search,
      visibleKeys: o.visibleKeys,
      filters: liveState.columnFilters,
      sorting: liveState.sorting,
      groupBy: o.groupKey,
      expanded: liveState.expanded,
      summaries: liveState.summaries,
      held,
      relationTargets: o.relationTargets,
    };
    const output = (last.current && patchPipeline(last.current, input)) ?? runPipeline(input);
    last.current = pipelineRun(input, output, last.current);
    return output;
  }, [rows, schema, o.search, o.visibleKeys, liveState, o.groupKey, held, o.relationTargets]);
  const items = pipeline.items;
  const hierarchy = useMemo(() => hasHierarchy(rows), [rows]);
  // Only columns with a chosen summary need their values.
  const summaries = liveState?.summaries;
  const summaryValues = useMemo(() => {
    const out: Record<string, unknown[]> = {};
    for (const key of o.fieldOrder) {
      const f = schema.properties[key];
      if (f && summaries?.[key] && normalizeField(f).type === 'number') out[key] = pipeline.topRows.map((r) => r[key]);
    }
    return out;
  }, [pipeline.topRows, o.fieldOrder, schema, summaries]);
  // Row numbers follow the displayed order of the rows; group rows take no number.
  const rowNumbers = useMemo(() => {
    let n = 0;
    return o.showRowNumbers ? items.map((it) => (it.kind === 'row' ? ++n : 0)) : NO_NUMBERS;
  }, [items, o.showRowNumbers]);
  const displayed = useMemo(() => items.map((it) => (it.kind === 'row' ? it.row : null)), [items]);
  // Built on first use: most changes of the displayed rows never look a row up.
  const positionOf = useMemo(() => lazyPositions(displayed), [displayed]);
  return { items, hierarchy, summaryValues, rowNumbers, displayed, positionOf };
}

function lazyPositions(displayed: readonly (GridRow | null)[]): Pick<Map<string | undefined, number>, 'get' | 'has'> {
  let map: Map<string | undefined, number> | null = null;
  const built = () => (map ??= new Map(displayed.map((r, i) => [r?._id, i])));
  return { get: (id) => built().get(id), has: (id) => built().has(id) };
}
