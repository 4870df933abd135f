// The grid's columns: its own leading columns, then the visible fields (the group-by field first),
// their widths, which field carries the tree and which columns a frozen grid pins.
import { useMemo } from 'react';
import { normalizeField, primaryFieldKey, type FieldSchema, type ListSchema } from '../model';
import type { GridViewState } from '../views/viewState';
import { hierarchyColumn, pinnedColumns } from './columns';
import { LEADING_WIDTHS } from './GridRows';
import { ADD_COLUMN_WIDTH } from './GridHeader';

/** The grid's own columns in front of the fields: row number and expander only when the schema asks for them. */
export function leadingColumns(showRowNumbers: boolean, showExpander: boolean): string[] {
  return ['__drag', ...(showRowNumbers ? ['__rowNumber'] : []), ...(showExpander ? ['__expand'] : []), '__actions'];
}

// A date with its time ("May 1, 2024, 09:15 AM") needs more room than the common width.
function defaultWidth(key: string, field: FieldSchema | undefined): number {
  if (key === 'label') return 300;
  return field && normalizeField(field).type === 'date' && normalizeField(field).format === 'date-time' ? 200 : 150;
}

export function useGridColumns(schema: ListSchema, keys: readonly string[], liveState: GridViewState | null) {
  const visibleKeys = useMemo(
    () => (liveState ? liveState.columnOrder.filter((k) => keys.includes(k) && liveState.columnVisibility[k] !== false) : []),
    [liveState, keys],
  );
  const groupKey = liveState?.grouping[0];
  const fieldOrder = useMemo(() => (groupKey ? [groupKey, ...visibleKeys.filter((k) => k !== groupKey)] : visibleKeys), [visibleKeys, groupKey]);
  const showRowNumbers = schema.showRowNumbers === true;
  const showExpander = schema.showRowExpandColumn === true;
  const columns = useMemo(() => [...leadingColumns(showRowNumbers, showExpander), ...fieldOrder], [showRowNumbers, showExpander, fieldOrder]);
  const firstField = columns.length - fieldOrder.length;
  const treeColumn = useMemo(() => {
    const key = hierarchyColumn(fieldOrder, schema.properties, keys);
    const at = key ? columns.indexOf(key) : -1;
    return at >= 0 ? at : firstField;
  }, [fieldOrder, schema.properties, keys, columns, firstField]);
  const sizing = liveState?.columnSizing;
  const widths = useMemo(() => columns.map((id) => LEADING_WIDTHS[id] ?? sizing?.[id] ?? defaultWidth(id, schema.properties[id])), [columns, sizing, schema.properties]);
  const freeze = schema.freezePrimaryColumn === true;
  const primaryKey = primaryFieldKey(schema);
  const pins = useMemo(() => pinnedColumns(columns, widths, firstField, primaryKey, freeze), [columns, widths, firstField, primaryKey, freeze]);
  const width = widths.reduce((a, w) => a + w, 0) + (schema.showAddColumn === true ? ADD_COLUMN_WIDTH : 0);
  // Rows grow with their content only while a visible text column wraps.
  const wrapRows = useMemo(
    () => fieldOrder.some((k) => schema.properties[k]?.wrapText === true && normalizeField(schema.properties[k]).type === 'string'),
    [fieldOrder, schema.properties],
  );
  return { visibleKeys, groupKey, fieldOrder, showRowNumbers, columns, firstField, treeColumn, widths, widthsKey: widths.join(','), width, wrapRows, pins };
}
