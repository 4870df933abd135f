// Reminders: desktop notifications for due and reminder times that have arrived, each announced
// once per library (the keys already announced are kept in local storage for 90 days).
import { hasTime, parseDateOnly, parseDateTime } from '../lists/model';
import type { TaskIndexEntry } from './taskIndex';

export const NOTIFIER_PERIOD_MS = 300_000;
export const NOTIFIED_KEY_PREFIX = 'vorn.tasks.notified.';
const SUMMARY_ABOVE = 3;
const KEEP_DAYS = 90;
const DAY_MS = 86_400_000;

export interface Notifications {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  notify(message: { title: string; body: string }): Promise<void>;
}

export interface NotifierDeps {
  libraryPath: string;
  readTaskLists(): Promise<readonly unknown[]>;
  readTaskIndex(): Promise<readonly TaskIndexEntry[]>;
  notifications: Notifications;
  store: { read(key: string): string | null; write(key: string, value: string): void };
  now(): Date;
}

type Trigger = 'due' | 'reminder';

/** The moment a due or reminder value stands for: 09:00 local time for a date alone. */
export function triggerTime(value: string): Date | null {
  if (!hasTime(value)) {
    const day = parseDateOnly(value);
    return day ? new Date(day.getFullYear(), day.getMonth(), day.getDate(), 9) : null;
  }
  return parseDateTime(value);
}

export function notifiedKey(entry: TaskIndexEntry, trigger: Trigger, value: string): string {
  return `${entry.listId}|${entry.rowId}|${trigger}|${value}`;
}

function readNotified(deps: NotifierDeps): Set<string> {
  try {
    const parsed: unknown = JSON.parse(deps.store.read(NOTIFIED_KEY_PREFIX + deps.libraryPath) ?? '[]');
    return new Set(Array.isArray(parsed) ? parsed.filter((k): k is string => typeof k === 'string') : []);
  } catch {
    return new Set();
  }
}

// A key stays while its value cannot be read or lies within the last 90 days.
function stillKept(key: string, now: Date): boolean {
  const time = triggerTime(key.slice(key.lastIndexOf('|') + 1));
  return time === null || now.getTime() - time.getTime() <= KEEP_DAYS * DAY_MS;
}

export function notificationsFor(due: readonly { entry: TaskIndexEntry; trigger: Trigger }[]): { title: string; body: string }[] {
  if (due.length > SUMMARY_ABOVE) {
    return [{ title: 'Tasks due', body: `${due.length} tasks have a due or reminder date that's arrived.` }];
  }
  return due.map(({ entry, trigger }) => ({ title: entry.title, body: trigger === 'due' ? 'Due' : 'Reminder' }));
}

/** One run: announce what has arrived and is not yet announced. */
export async function runTaskNotifier(deps: NotifierDeps): Promise<void> {
  const lists = await deps.readTaskLists();
  const entries = await deps.readTaskIndex();
  if (lists.length === 0 || entries.length === 0) return;
  const now = deps.now();
  const notified = readNotified(deps);
  const due: { entry: TaskIndexEntry; trigger: Trigger; key: string }[] = [];
  for (const entry of entries) {
    if (entry.done) continue;
    for (const trigger of ['due', 'reminder'] as const) {
      const value = entry[trigger];
      if (!value) continue;
      const time = triggerTime(value);
      const key = notifiedKey(entry, trigger, value);
      if (!time || time.getTime() > now.getTime() || notified.has(key)) continue;
      due.push({ entry, trigger, key });
    }
  }
  if (due.length === 0) return;
  const { notifications } = deps;
  if (!(await notifications.isPermissionGranted()) && (await notifications.requestPermission()) !== 'granted') return;
  for (const message of notificationsFor(due)) await notifications.notify(message);
  for (const { key } of due) notified.add(key);
  const kept = [...notified].filter((key) => stillKept(key, now));
  deps.store.write(NOTIFIED_KEY_PREFIX + deps.libraryPath, JSON.stringify(kept));
}
