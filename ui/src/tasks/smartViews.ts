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

// Tasks equal in every sort key keep the order of their lists' ids, then of their row ids, so
// that a view built again after one list changed orders them as one built from scratch.
function byPlace(a: TaskIndexEntry, b: TaskIndexEntry): number {
  if (a.listId !== b.listId) return a.listId < b.listId ? -1 : 1;
  return a.rowId === b.rowId ? 0 : a.rowId < b.rowId ? -1 : 1;
}

function compareTasks(collator: Intl.Collator) {
  return (a: TaskIndexEntry, b: TaskIndexEntry): number => {
    const da = taskDate(a);
    const db = taskDate(b);
    if (da !== undefined && db === undefined) return -1;
    if (da === undefined && db !== undefined) return 1;
    if (da !== undefined && db !== undefined && da !== db) return da < db ? -1 : 1;
    if (Boolean(a.important) !== Boolean(b.important)) return a.important ? -1 : 1;
    return collator.compare(a.title, b.title) || byPlace(a, b);
  };
}

// Newest completion first; on the same day by title.
function compareCompleted(collator: Intl.Collator) {
  return (a: TaskIndexEntry, b: TaskIndexEntry): number => {
    const ca = a.completedAt as string;
    const cb = b.completedAt as string;
    if (ca !== cb) return ca < cb ? 1 : -1;
    return collator.compare(a.title, b.title) || byPlace(a, b);
  };
}

// The lists the views are made of; a task sits in any number of them. A list is sorted when a
// view that shows it is first asked for (the panel shows one view at a time).
const SLOTS = ['taggedToday', 'suggestions', 'important', 'Overdue', 'Today', 'Tomorrow', 'This week', 'Later', 'completed'] as const;
type Slot = (typeof SLOTS)[number];
interface SlotTasks {
  tasks: TaskIndexEntry[];
  sorted: boolean;
}
type Slots = Record<Slot, SlotTasks>;
const VIEW_SLOTS: Record<SmartView, readonly Slot[]> = {
  today: ['taggedToday', 'suggestions'],
  important: ['important'],
  planned: ['Overdue', 'Today', 'Tomorrow', 'This week', 'Later'],
  completed: ['completed'],
};

interface Days {
  today: string;
  tomorrow: string;
  inAWeek: string;
}

function slotsOf(task: TaskIndexEntry, { today, tomorrow, inAWeek }: Days): Slot[] {
  if (task.done) return task.completedAt ? ['completed'] : [];
  const out: Slot[] = [];
  const taggedToday = (task.tags ?? []).some((t) => TODAY_TAGS.includes(t));
  const date = taskDate(task);
  const day = date === undefined ? undefined : datePartOf(date);
  if (taggedToday) out.push('taggedToday');
  else if (day !== undefined && day <= today) out.push('suggestions');
  if (task.important) out.push('important');
  if (day !== undefined) out.push(day < today ? 'Overdue' : day === today ? 'Today' : day === tomorrow ? 'Tomorrow' : day <= inAWeek ? 'This week' : 'Later');
  return out;
}

/** The smart views that show `task` on the day of `now`. */
export function viewsOf(task: TaskIndexEntry, now: Date): SmartView[] {
  const slots = slotsOf(task, daysOf(now));
  return SMART_VIEWS.map((v) => v.id).filter((view) => VIEW_SLOTS[view].some((slot) => slots.includes(slot)));
}

function emptyLists(): Record<Slot, TaskIndexEntry[]> {
  return Object.fromEntries(SLOTS.map((slot) => [slot, []])) as unknown as Record<Slot, TaskIndexEntry[]>;
}

// The index entries and the views' lists made from them, for the next views after a change.
export interface BuiltViews {
  entries: readonly TaskIndexEntry[];
  today: string;
  locale: string | undefined;
  collator: Intl.Collator;
  slots: Slots;
}

function sortedTasks(built: BuiltViews, slot: Slot): TaskIndexEntry[] {
  const list = built.slots[slot];
  if (!list.sorted) {
    list.tasks.sort(orderOf(slot, built.collator));
    list.sorted = true;
  }
  return list.tasks;
}

/**
 * Sorts one list of the views not sorted yet, the longest first; answers whether others wait. The
 * panel calls it while the page is idle, so that switching views finds them sorted.
 */
export function sortOneMore(built: BuiltViews): boolean {
  let next: Slot | null = null;
  for (const slot of SLOTS) {
    const list = built.slots[slot];
    if (!list.sorted && list.tasks.length > 1 && (next === null || list.tasks.length > built.slots[next].tasks.length)) next = slot;
  }
  if (next === null) return false;
  sortedTasks(built, next);
  return SLOTS.some((slot) => !built.slots[slot].sorted && built.slots[slot].tasks.length > 1);
}

/** One view's groups, its lists sorted now if they were not yet. */
export function smartView(built: BuiltViews, view: SmartView): TaskGroup[] {
  const tasks = (slot: Slot) => sortedTasks(built, slot);
  if (view === 'today') {
    const suggestions = tasks('suggestions');
    return [{ tasks: tasks('taggedToday') }, ...(suggestions.length > 0 ? [{ label: 'Suggestions' as const, tasks: suggestions }] : [])];
  }
  if (view === 'planned') {
    return (['Overdue', 'Today', 'Tomorrow', 'This week', 'Later'] as const)
      .filter((label) => built.slots[label].tasks.length > 0)
      .map((label) => ({ label, tasks: tasks(label) }));
  }
  return [{ tasks: tasks(view) }];
}

/** The number of tasks a view shows, without sorting it. */
export function smartViewSize(built: BuiltViews, view: SmartView): number {
  return VIEW_SLOTS[view].reduce((n, slot) => n + built.slots[slot].tasks.length, 0);
}

function daysOf(now: Date): Days {
  return { today: localDay(now, 0), tomorrow: localDay(now, 1), inAWeek: localDay(now, 7) };
}

function orderOf(slot: Slot, collator: Intl.Collator) {
  return slot === 'completed' ? compareCompleted(collator) : compareTasks(collator);
}

function buildAll(entries: readonly TaskIndexEntry[], now: Date, locale?: string): BuiltViews {
  const days = daysOf(now);
  const lists = emptyLists();
  for (const task of entries) for (const slot of slotsOf(task, days)) lists[slot].push(task);
  const slots = Object.fromEntries(SLOTS.map((slot) => [slot, { tasks: lists[slot], sorted: false }])) as unknown as Slots;
  return { entries, today: days.today, locale, collator: new Intl.Collator(locale), slots };
}

type Order = (a: TaskIndexEntry, b: TaskIndexEntry) => number;

// The first place in `sorted` from `from` on whose task sorts after `task`.
function placeAfter(sorted: readonly TaskIndexEntry[], task: TaskIndexEntry, order: Order, from = 0): number {
  let lo = from;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (order(sorted[mid], task) <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// `sorted` without the tasks of `gone` and with those of `more` (both sorted by the same order),
// each found by a binary search, in one copy; null when a task of `gone` is not there.
function patchSorted(sorted: readonly TaskIndexEntry[], gone: readonly TaskIndexEntry[], more: readonly TaskIndexEntry[], order: Order) {
  const out = sorted.slice();
  const drop: number[] = [];
  for (const task of gone) {
    // Tasks that sort as equal sit together, just before where `task` would go.
    let at = placeAfter(sorted, task, order) - 1;
    while (at >= 0 && sorted[at] !== task && order(sorted[at], task) === 0) at--;
    if (at < 0 || sorted[at] !== task) return null;
    drop.push(at);
  }
  drop.sort((a, b) => b - a);
  // A few changes are spliced in place; more are merged in one pass.
  if (drop.length + more.length <= 16) {
    for (const at of drop) out.splice(at, 1);
    let from = 0;
    for (const task of more) {
      from = placeAfter(out, task, order, from);
      out.splice(from, 0, task);
      from++;
    }
    return out;
  }
  const dropped = new Set(drop);
  const kept = sorted.filter((_, i) => !dropped.has(i));
  out.length = 0;
  let from = 0;
  for (const task of more) {
    const at = placeAfter(kept, task, order, from);
    for (let i = from; i < at; i++) out.push(kept[i]);
    out.push(task);
    from = at;
  }
  for (let i = from; i < kept.length; i++) out.push(kept[i]);
  return out;
}

// The entries that went from `before` and came into `after`, by identity. A change of the index
// keeps the entries of other lists in their order and puts rebuilt lists at the end, so one walk
// pairs up nearly all entries; those it leaves over on both sides are the moved ones.
function changesBetween(before: readonly TaskIndexEntry[], after: readonly TaskIndexEntry[]) {
  const left: TaskIndexEntry[] = [];
  let j = 0;
  for (const task of before) {
    if (j < after.length && after[j] === task) j++;
    else left.push(task);
  }
  const came = after.slice(j);
  if (left.length === 0 || came.length === 0) return { added: came, removed: left };
  const moved = new Set(left);
  const stayed = new Set(came.filter((task) => moved.has(task)));
  return { added: came.filter((task) => !stayed.has(task)), removed: left.filter((task) => !stayed.has(task)) };
}

/**
 * The views of `entries`, built from `previous` when the entries changed little since: a change
 * of the index keeps the entry objects it did not change, so only the entries that came and went
 * are placed, each by a binary search. The result is the same as a build from scratch.
 */
export function updateSmartViews(previous: BuiltViews | null, entries: readonly TaskIndexEntry[], now: Date, locale?: string): BuiltViews {
  const days = daysOf(now);
  if (!previous || previous.today !== days.today || previous.locale !== locale) return buildAll(entries, now, locale);
  if (previous.entries === entries) return previous;
  const { added, removed } = changesBetween(previous.entries, entries);
  // Past a point, sorting everything again is cheaper than placing each change.
  if (added.length + removed.length > 64 + entries.length / 16) return buildAll(entries, now, locale);
  const { collator } = previous;
  const fresh = emptyLists();
  const gone = emptyLists();
  for (const task of added) for (const slot of slotsOf(task, days)) fresh[slot].push(task);
  for (const task of removed) for (const slot of slotsOf(task, days)) gone[slot].push(task);
  const slots = { ...previous.slots };
  for (const slot of SLOTS) {
    if (fresh[slot].length + gone[slot].length === 0) continue;
    const before = previous.slots[slot];
    if (!before.sorted) {
      // Not sorted yet: the tasks change places when the list is sorted.
      const drop = new Set(gone[slot]);
      const out = drop.size > 0 ? before.tasks.filter((task) => !drop.has(task)) : before.tasks.slice();
      for (const task of fresh[slot]) out.push(task);
      slots[slot] = { tasks: out, sorted: false };
      continue;
    }
    const order = orderOf(slot, collator);
    const patched = patchSorted(before.tasks, gone[slot], fresh[slot].sort(order), order);
    if (!patched) return buildAll(entries, now, locale);
    slots[slot] = { tasks: patched, sorted: true };
  }
  return { entries, today: days.today, locale, collator, slots };
}

export function buildSmartViews(entries: readonly TaskIndexEntry[], now: Date, locale?: string): SmartViews {
  const built = buildAll(entries, now, locale);
  return { today: smartView(built, 'today'), important: smartView(built, 'important'), planned: smartView(built, 'planned'), completed: smartView(built, 'completed') };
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
