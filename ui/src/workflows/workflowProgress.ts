// A workflow's progress (how many steps are done, by status bucket) and timing (age, due date).
import { formatDateOnly, normalizeField, optionsOf, parseDateOnly } from '../lists/model';
import type { ListRow, ListSchema } from '../lists/model';
import { STATUS_TITLES, isDoneWord, isRowDone, statusColumn } from '../tasks/taskFunctions';

export interface WorkflowBucket {
  value: string;
  label: string;
  color?: string;
  icon?: string;
  count: number;
  done: boolean;
}

export interface WorkflowProgress {
  statusKey?: string;
  totalRows: number;
  doneRows: number;
  percentDone: number;
  buckets: WorkflowBucket[];
}

/** The keys of a list's metadata that workflows use; other keys are kept as they are. */
export interface ListMetadata {
  kind?: string;
  start?: string;
  due?: string;
  waitingOn?: string;
  complete?: boolean;
  completedAt?: string;
  [key: string]: unknown;
}

export const NO_STATUS_TOOLTIP = `No status column — add one titled ${STATUS_TITLES.join(', ')}`;

function buckets(schema: ListSchema, key: string, rows: readonly ListRow[]): WorkflowBucket[] {
  const field = schema.properties[key] ?? {};
  if (normalizeField(field).type === 'boolean') {
    const label = typeof field.title === 'string' && field.title !== '' ? field.title : 'Done';
    const count = rows.filter((r) => r[key] === true).length;
    return [
      { value: 'true', label, count, done: true },
      { value: 'false', label: `Not ${label}`, count: rows.length - count, done: false },
    ];
  }
  const options = optionsOf(field);
  const out: WorkflowBucket[] = options.map((o) => ({
    value: o.value,
    label: o.label,
    ...(o.color !== undefined ? { color: o.color } : {}),
    ...(o.icon !== undefined ? { icon: o.icon } : {}),
    count: 0,
    done: isDoneWord(o.value) || isDoneWord(o.label),
  }));
  let unmatched = 0;
  for (const row of rows) {
    const raw = row[key];
    const values = (Array.isArray(raw) ? raw : [raw]).filter((v) => v !== '' && v !== null && v !== undefined);
    const at = options.findIndex((o) => values.includes(o.value));
    if (at >= 0) out[at].count++;
    else unmatched++;
  }
  if (unmatched > 0) out.push({ value: '', label: '(No status)', count: unmatched, done: false });
  return out;
}

export function workflowProgress(schema: ListSchema, rows: readonly ListRow[]): WorkflowProgress {
  const key = statusColumn(schema);
  const totalRows = rows.length;
  if (!key) return { totalRows, doneRows: 0, percentDone: 0, buckets: [] };
  const doneRows = rows.filter((r) => isRowDone(schema, r, key)).length;
  return {
    statusKey: key,
    totalRows,
    doneRows,
    percentDone: totalRows === 0 ? 0 : Math.round((doneRows / totalRows) * 100),
    buckets: buckets(schema, key, rows),
  };
}

export interface WorkflowTiming {
  ageDays?: number;
  daysUntilDue?: number;
  overdue: boolean;
}

function daysBetween(from: string, to: string): number | undefined {
  const a = parseDateOnly(from);
  const b = parseDateOnly(to);
  return a && b ? Math.round((b.getTime() - a.getTime()) / 86_400_000) : undefined;
}

export function workflowTiming(metadata: ListMetadata | undefined, now: Date): WorkflowTiming {
  const today = formatDateOnly(now);
  const complete = metadata?.complete === true;
  const end = complete && metadata?.completedAt ? metadata.completedAt : today;
  const ageDays = metadata?.start ? daysBetween(metadata.start, end) : undefined;
  const daysUntilDue = metadata?.due ? daysBetween(today, metadata.due) : undefined;
  return { ageDays, daysUntilDue, overdue: daysUntilDue !== undefined && daysUntilDue < 0 && !complete };
}

export function dueLabel(days: number): string {
  if (days === 0) return 'Due today';
  if (days === 1) return 'Due tomorrow';
  if (days > 1) return `Due in ${days}d`;
  return `Overdue ${-days}d`;
}

/** All steps done, but not yet marked complete. */
export function suggestsCompletion(progress: WorkflowProgress | undefined, metadata: ListMetadata | undefined): boolean {
  return !!progress && progress.percentDone === 100 && progress.totalRows > 0 && metadata?.complete !== true;
}

export interface WorkflowGroup<T> {
  label: 'Overdue' | 'Active' | 'Complete';
  entries: T[];
}

/** Overdue and Active by progress (most done first), then name; Complete newest first. */
export function groupWorkflows<T extends { name: string; metadata: ListMetadata; progress: { percentDone: number } }>(
  entries: readonly T[],
  now: Date,
  locale?: string,
): WorkflowGroup<T>[] {
  const collator = new Intl.Collator(locale);
  const byProgress = (a: T, b: T) => b.progress.percentDone - a.progress.percentDone || collator.compare(a.name, b.name);
  const complete = entries.filter((e) => e.metadata.complete === true);
  const open = entries.filter((e) => e.metadata.complete !== true);
  const overdue = open.filter((e) => workflowTiming(e.metadata, now).overdue);
  const active = open.filter((e) => !workflowTiming(e.metadata, now).overdue);
  const completedAt = (e: T) => (typeof e.metadata.completedAt === 'string' ? e.metadata.completedAt : '');
  complete.sort((a, b) => {
    const x = completedAt(a);
    const y = completedAt(b);
    if (x === y) return 0;
    if (!x) return 1;
    if (!y) return -1;
    return x < y ? 1 : -1;
  });
  const groups: WorkflowGroup<T>[] = [
    { label: 'Overdue', entries: overdue.sort(byProgress) },
    { label: 'Active', entries: active.sort(byProgress) },
    { label: 'Complete', entries: complete },
  ];
  return groups.filter((g) => g.entries.length > 0);
}
