// The four smart views of the tasks panel, built from the task index alone.
import { formatDateOnly, parseDateOnly } from '../lists/model';
import { TODAY_TAGS, type SmartView } from './taskFunctions';
import type { TaskIndexEntry } from './taskIndex';

export interface TaskGroup {
  // Unlabelled groups show no header.
  label?: 'Suggestions' | 'Overdue' | 'Today' | 'Tomorrow' | 'This week' | 'Later';
  tasks: TaskIndexEntry[];
}

export type SmartViews = Record<SmartView, TaskGroup[]>;

export const SMART_VIEWS: readonly { id: SmartView; label: string; empty: string }[] = [
  { id: 'today', label: 'Today', empty: 'Nothing here yet. Tag a task “Today” in its list to plan your day.' },
  { id: 'important', label: 'Important', empty: 'No tasks are marked important.' },
  { id: 'planned', label: 'Planned', empty: 'No tasks have a due or reminder date.' },
  { id: 'completed', label: 'Completed', empty: 'Nothing completed in the last 45 days.' },
];

/** The due date, else the reminder. */
export function taskDate(task: TaskIndexEntry): string | undefined {
  return task.due ?? task.reminder;
}

/** The leading "YYYY-MM-DD" of a date text, else the whole text. */
export function datePartOf(text: string): string {
  return /^\d{4}-\d{2}-\d{2}/.test(text) ? text.slice(0, 10) : text;
}

function localDay(now: Date, offsetDays: number): string {
  return formatDateOnly(new Date(now.getFullYear(), now.getMonth(), now.getDate() + offsetDays));
}

function compareTasks(collator: Intl.Collator) {
  return (a: TaskIndexEntry, b: TaskIndexEntry): number => {
    const da = taskDate(a);
    const db = taskDate(b);
    if (da !== undefined && db === undefined) return -1;
    if (da === undefined && db !== undefined) return 1;
    if (da !== undefined && db !== undefined && da !== db) return da < db ? -1 : 1;
    if (Boolean(a.important) !== Boolean(b.important)) return a.important ? -1 : 1;
    return collator.compare(a.title, b.title);
  };
}

export function buildSmartViews(entries: readonly TaskIndexEntry[], now: Date, locale?: string): SmartViews {
  const order = compareTasks(new Intl.Collator(locale));
  const today = localDay(now, 0);
  const tomorrow = localDay(now, 1);
  const inAWeek = localDay(now, 7);
  const open = entries.filter((e) => !e.done);
  const tagged = (e: TaskIndexEntry) => (e.tags ?? []).some((t) => TODAY_TAGS.includes(t));
  const taggedToday = open.filter(tagged).sort(order);
  const suggestions = open
    .filter((e) => {
      const date = taskDate(e);
      return !tagged(e) && date !== undefined && datePartOf(date) <= today;
    })
    .sort(order);

  const buckets: Record<NonNullable<TaskGroup['label']>, TaskIndexEntry[]> = {
    Suggestions: [],
    Overdue: [],
    Today: [],
    Tomorrow: [],
    'This week': [],
    Later: [],
  };
  for (const task of open) {
    const date = taskDate(task);
    if (date === undefined) continue;
    const day = datePartOf(date);
    const label = day < today ? 'Overdue' : day === today ? 'Today' : day === tomorrow ? 'Tomorrow' : day <= inAWeek ? 'This week' : 'Later';
    buckets[label].push(task);
  }
  const planned = (['Overdue', 'Today', 'Tomorrow', 'This week', 'Later'] as const)
    .filter((label) => buckets[label].length > 0)
    .map((label) => ({ label, tasks: buckets[label].sort(order) }));

  const completed = entries
    .filter((e) => e.done && e.completedAt)
    .sort((a, b) => (a.completedAt === b.completedAt ? 0 : (a.completedAt as string) < (b.completedAt as string) ? 1 : -1));

  return {
    today: [{ tasks: taggedToday }, ...(suggestions.length > 0 ? [{ label: 'Suggestions' as const, tasks: suggestions }] : [])],
    important: [{ tasks: open.filter((e) => e.important).sort(order) }],
    planned,
    completed: [{ tasks: completed }],
  };
}

export function viewCount(groups: readonly TaskGroup[]): number {
  return groups.reduce((n, g) => n + g.tasks.length, 0);
}

/**
 * "Today", "Tomorrow", "Yesterday", a weekday within the coming week, else the day and short
 * month (with the year when it is not this year); a date that cannot be read stays as stored.
 */
export function dateLabel(text: string, now: Date, locale?: string): string {
  const date = parseDateOnly(datePartOf(text));
  if (!date) return text;
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const days = Math.round((date.getTime() - today.getTime()) / 86_400_000);
  if (days === 0) return 'Today';
  if (days === 1) return 'Tomorrow';
  if (days === -1) return 'Yesterday';
  if (days >= 2 && days <= 6) return date.toLocaleDateString(locale, { weekday: 'long' });
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short' };
  if (date.getFullYear() !== now.getFullYear()) options.year = 'numeric';
  return date.toLocaleDateString(locale, options);
}

/** Open and dated before today. */
export function isOverdue(task: TaskIndexEntry, now: Date): boolean {
  const date = taskDate(task);
  return !task.done && date !== undefined && datePartOf(date) < localDay(now, 0);
}
