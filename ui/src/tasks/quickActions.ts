// What the tasks panel's quick add and toggles do to a list's rows (the list is then saved, and
// the index follows from the save).
import { defaultValue, formatDateOnly, primaryFieldKey } from '../lists/model';
import type { ListRow, ListSchema } from '../lists/model';
import { rollForwardRecurringRows } from '../lists/document/rowPipeline';
import { doneValue, importantColumn, isRowDone, notDoneValue, quickAddValues, statusColumn, type SmartView } from './taskFunctions';

export type ToggleField = 'done' | 'important';

/** A new first row titled `title`, with the values the smart view gives a new task. */
export function quickAddRows(
  schema: ListSchema,
  rows: readonly ListRow[],
  title: string,
  view: SmartView,
  now: Date,
  makeId: () => string,
): ListRow[] {
  const row: ListRow = { id: makeId() };
  const primary = primaryFieldKey(schema);
  for (const [key, field] of Object.entries(schema.properties ?? {})) {
    if (key !== 'id') row[key] = key === primary ? title : defaultValue(field ?? {});
  }
  Object.assign(row, quickAddValues(schema, view, formatDateOnly(now)));
  return [row, ...rows];
}

/** The rows with one task ticked or unticked (done) or starred (important); null when nothing applies. */
export function toggleRows(
  schema: ListSchema,
  rows: readonly ListRow[],
  rowId: string,
  field: ToggleField,
  now: Date,
  makeId: () => string,
): ListRow[] | null {
  let key: string | undefined;
  let next: (row: ListRow) => unknown;
  if (field === 'done') {
    key = statusColumn(schema);
    const done = key === undefined ? undefined : doneValue(schema, key);
    if (key === undefined || done === undefined) return null;
    const column = key;
    next = (row) => (isRowDone(schema, row, column) ? notDoneValue(schema, column) : done);
  } else {
    key = importantColumn(schema);
    if (key === undefined) return null;
    const column = key;
    next = (row) => row[column] !== true;
  }
  const at = rows.findIndex((r) => String(r.id) === rowId);
  if (at < 0) return null;
  const changed = rows.map((row, i) => (i === at ? { ...row, [key as string]: next(row) } : row));
  return rollForwardRecurringRows(schema, rows, changed, now, makeId);
}
