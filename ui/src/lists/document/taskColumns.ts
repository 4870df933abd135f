// Task columns of a list (done, due, reminder, repeat) and the done test.
import { normalizeField, optionsOf } from '../model';
import type { FieldSchema, ListRow, ListSchema } from '../model';

export interface TaskColumn {
  key: string;
  field: FieldSchema;
}

export interface TaskColumns {
  done?: TaskColumn;
  due?: TaskColumn;
  reminder?: TaskColumn;
  repeat?: TaskColumn;
}

const DONE_WORDS = ['done', 'complete', 'completed', 'closed', 'finished'];

type Kind = 'boolean' | 'select' | 'date' | 'text';

function kindOf(field: FieldSchema): Kind | null {
  const f = normalizeField(field);
  if (f.type === 'boolean') return 'boolean';
  if (f.type === 'date') return 'date';
  if (f.type === 'string') return 'text';
  if (f.type === 'array' && (f.format === 'single-select' || f.format === 'multi-select')) return 'select';
  return null;
}

function findByTitle(schema: ListSchema, title: string, kinds: readonly Kind[]): TaskColumn | undefined {
  const wanted = title.toLowerCase();
  for (const [key, field] of Object.entries(schema.properties ?? {})) {
    const t = typeof field.title === 'string' ? field.title.trim().toLowerCase() : '';
    const kind = kindOf(field);
    if (t === wanted && kind && kinds.includes(kind)) return { key, field };
  }
  return undefined;
}

export function findTaskColumns(schema: ListSchema): TaskColumns {
  const columns: TaskColumns = {};
  for (const title of ['Done', 'Status', 'Completed']) {
    columns.done = findByTitle(schema, title, ['boolean', 'select']);
    if (columns.done) break;
  }
  columns.due = findByTitle(schema, 'Due', ['date']);
  columns.reminder = findByTitle(schema, 'Reminder', ['date']);
  const recurrence = Object.entries(schema.properties ?? {}).find(([, f]) => f.optionsSource === 'recurrence');
  columns.repeat = recurrence
    ? { key: recurrence[0], field: recurrence[1] }
    : findByTitle(schema, 'Repeat', ['select', 'text']);
  for (const k of Object.keys(columns) as (keyof TaskColumns)[]) if (!columns[k]) delete columns[k];
  return columns;
}

function isDoneWord(text: unknown): boolean {
  return typeof text === 'string' && DONE_WORDS.includes(text.trim().toLowerCase());
}

export function isRowDone(row: ListRow, done: TaskColumn): boolean {
  const value = row[done.key];
  if (kindOf(done.field) === 'boolean') return value === true;
  const options = optionsOf(done.field);
  const values = Array.isArray(value) ? value : [value];
  return values.some((v) => isDoneWord(v) || isDoneWord(options.find((o) => o.value === v)?.label));
}

export function notDoneValue(done: TaskColumn): unknown {
  const f = normalizeField(done.field);
  if (f.type === 'boolean') return false;
  const multi = f.format === 'multi-select';
  let value: string | undefined = typeof f.defaultOptionValue === 'string' ? f.defaultOptionValue : undefined;
  if (value === undefined) {
    value = optionsOf(f).find((o) => !isDoneWord(o.value) && !isDoneWord(o.label))?.value;
  }
  if (value === undefined) return multi ? [] : '';
  return multi ? [value] : value;
}
