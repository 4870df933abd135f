// The task index entries of one list: one per row that a smart view can show.
import { formatDateOnly } from '../lists/model';
import type { ListRow, ListSchema } from '../lists/model';
import {
  COMPLETED_WINDOW_DAYS,
  dueColumn,
  importantColumn,
  priorityColumn,
  reminderColumn,
  statusColumn,
  tagsColumn,
  taskRowReader,
  taskTags,
} from './taskFunctions';

export interface TaskIndexEntry {
  listId: string;
  rowId: string;
  title: string;
  due?: string;
  reminder?: string;
  important?: true;
  done?: true;
  completedAt?: string;
  tags?: string[];
}

const DAY_MS = 24 * 60 * 60 * 1000;

function dateValue(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

// The previous entry when the new one is the same, keys and their order included: views built
// from the index then see which entries changed by identity.
function unchanged(previous: TaskIndexEntry | undefined, entry: TaskIndexEntry): TaskIndexEntry | undefined {
  if (!previous) return undefined;
  const keys = Object.keys(entry) as (keyof TaskIndexEntry)[];
  const before = Object.keys(previous);
  if (keys.length !== before.length) return undefined;
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (before[i] !== key) return undefined;
    const a = previous[key];
    const b = entry[key];
    if (a === b) continue;
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length || a.some((v, j) => v !== b[j])) return undefined;
  }
  return previous;
}

/**
 * The entries of a list's rows, in row order, an unchanged entry as its previous object. A done row keeps the completion date of its entry
 * in `previous`, or is dated today; one completed before the 45-day window is left out.
 */
export function entriesForList(
  listId: string,
  schema: ListSchema,
  rows: readonly ListRow[],
  previous: readonly TaskIndexEntry[],
  now: Date,
): TaskIndexEntry[] {
  const status = statusColumn(schema);
  const due = dueColumn(schema);
  const reminder = reminderColumn(schema);
  const important = importantColumn(schema);
  const priority = priorityColumn(schema);
  const tags = tagsColumn(schema);
  if (!status && !due && !reminder && !important && !priority && !tags) return [];
  const before = new Map(previous.map((e) => [e.rowId, e]));
  const today = formatDateOnly(now);
  const cutoff = formatDateOnly(new Date(now.getTime() - COMPLETED_WINDOW_DAYS * DAY_MS));
  const read = taskRowReader(schema, status);
  const out: TaskIndexEntry[] = [];
  for (const row of rows) {
    const rowId = String(row.id);
    const done = read.isDone(row);
    const completedAt = done ? (before.get(rowId)?.completedAt ?? today) : undefined;
    if (done && (completedAt as string) < cutoff) continue;
    const dueText = due ? dateValue(row[due]) : undefined;
    const reminderText = reminder ? dateValue(row[reminder]) : undefined;
    const isImportant = read.isImportant(row);
    const tagList = tags ? taskTags(schema, tags, row[tags]) : [];
    if (!dueText && !reminderText && !isImportant && tagList.length === 0 && !done) continue;
    const entry: TaskIndexEntry = { listId, rowId, title: read.title(row) };
    if (dueText) entry.due = dueText;
    if (reminderText) entry.reminder = reminderText;
    if (isImportant) entry.important = true;
    if (done) {
      entry.done = true;
      entry.completedAt = completedAt;
    }
    if (tagList.length > 0) entry.tags = tagList;
    out.push(unchanged(before.get(rowId), entry) ?? entry);
  }
  return out;
}
