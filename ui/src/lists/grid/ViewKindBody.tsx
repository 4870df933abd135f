// The calendar or cross-tab shown in place of the table, fed with the rows that the search and filters keep.
import { useMemo } from 'react';
import type { ListSchema, Participant, RelationTargets } from '../model';
import { CalendarView, resolveCalendarConfig } from '../calendar';
import { CrosstabView, resolveCrosstabConfig } from '../crosstab';
import type { ViewDefinition } from '../schema';
import { withViewKind, type GridViewState, type ViewKind } from '../views/viewState';
import type { FilterSpec, GridRow } from './displayRows';
import { runPipeline } from './pipeline';

export interface ViewKindBodyProps {
  kind: Exclude<ViewKind, 'grid'>;
  settings: unknown;
  schema: ListSchema;
  rows: readonly GridRow[];
  search: string;
  visibleKeys: readonly string[];
  filters: readonly FilterSpec[];
  participants?: Participant[];
  relationTargets?: RelationTargets | null;
  onOpenRow: (rowId: string) => void;
  onCreateRow: (dateField: string, value: string) => void;
  onMoveRow: (rowId: string, dateField: string, value: string) => void;
}

const NOTHING_HELD = new Map<string, GridRow>();
const emptyStyle = { padding: 24, textAlign: 'center', color: 'var(--mantine-color-dimmed)' } as const;

/**
 * The captured view marked with a new kind: the live settings of that kind, else its defaults;
 * a kind the list cannot show yet becomes a grid.
 */
export function viewOfKind(schema: ListSchema, captured: ViewDefinition, live: Pick<GridViewState, 'calendar' | 'crosstab'>, kind: ViewKind): ViewDefinition {
  const settings =
    kind === 'calendar' ? resolveCalendarConfig(schema, live.calendar) : kind === 'crosstab' ? resolveCrosstabConfig(schema, live.crosstab) : undefined;
  return withViewKind(captured, settings ? kind : 'grid', settings);
}

/** Every row at every level that the search and the filters keep, in list order. */
export function keptRows(input: Pick<ViewKindBodyProps, 'rows' | 'schema' | 'search' | 'visibleKeys' | 'filters' | 'relationTargets'>): GridRow[] {
  const { items } = runPipeline({
    rows: input.rows,
    schema: input.schema,
    search: input.search,
    visibleKeys: input.visibleKeys,
    filters: input.filters,
    sorting: [],
    expanded: true,
    summaries: {},
    held: NOTHING_HELD,
    relationTargets: input.relationTargets,
  });
  return items.flatMap((it) => (it.kind === 'row' ? [it.row] : []));
}

export function ViewKindBody(props: ViewKindBodyProps) {
  const { kind, schema, settings } = props;
  const rows = useMemo(
    () => keptRows(props),
    [props.rows, props.schema, props.search, props.visibleKeys, props.filters, props.relationTargets],
  );
  const calendar = useMemo(() => (kind === 'calendar' ? resolveCalendarConfig(schema, settings) : undefined), [kind, schema, settings]);
  const crosstab = useMemo(() => (kind === 'crosstab' ? resolveCrosstabConfig(schema, settings) : undefined), [kind, schema, settings]);
  if (kind === 'calendar') {
    if (!calendar) {
      return (
        <div className="calendar-empty" style={emptyStyle}>
          This calendar needs a date column. Add one to see records here.
        </div>
      );
    }
    return (
      <CalendarView
        rows={rows}
        schema={schema}
        config={calendar}
        participants={props.participants}
        onOpenRow={props.onOpenRow}
        onCreateRow={(value) => props.onCreateRow(calendar.dateField, value)}
        onMoveRow={(id, value) => props.onMoveRow(id, calendar.dateField, value)}
      />
    );
  }
  if (!crosstab) {
    return (
      <div className="crosstab-empty" style={emptyStyle}>
        This cross-tab needs a number column and two columns to group by. Add them to see a summary here.
      </div>
    );
  }
  return <CrosstabView rows={rows} schema={schema} config={crosstab} participants={props.participants} relationTargets={props.relationTargets} />;
}
