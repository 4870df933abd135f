// Steps of the row pipeline: repeating rows, change stamps, autonumbers, history and undo.
import {
  autonumberKeys,
  changeTrackingKeys,
  coerceValue,
  columnTitle,
  formatDateOnly,
  isAutonumberField,
  isChangeTrackingField,
  nextOccurrenceAfter,
  parseDateOnly,
  parseRecurrence,
  tracksChanges,
} from '../model';
import type { ListRow, ListSchema } from '../model';
import { findTaskColumns, isRowDone, notDoneValue } from './taskColumns';
import type { ChangeStamp, HistoryChange, HistoryEntry, RowHistory } from './types';

const DAY_MS = 86400000;

function rowsById(rows: readonly ListRow[]): Map<string, ListRow> {
  const map = new Map<string, ListRow>();
  for (const row of rows) {
    const id = String(row.id);
    if (!map.has(id)) map.set(id, row);
  }
  return map;
}

function dateText(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/** Rows marked done whose repeat rule reads roll forward; a done copy is inserted after each. */
export function rollForwardRecurringRows(
  schema: ListSchema,
  oldRows: readonly ListRow[],
  newRows: ListRow[],
  now: Date,
  makeId: () => string,
): ListRow[] {
  const { repeat, done, due, reminder } = findTaskColumns(schema);
  if (!repeat || !done || (!due && !reminder)) return newRows;
  const previous = rowsById(oldRows);
  let changed = false;
  const result: ListRow[] = [];
  for (const row of newRows) {
    result.push(row);
    const old = previous.get(String(row.id));
    if (!old || isRowDone(old, done) || !isRowDone(row, done)) continue;
    const rule = parseRecurrence(row[repeat.key]);
    if (!rule) continue;
    const dueText = due ? dateText(row[due.key]) : '';
    const reminderText = reminder ? dateText(row[reminder.key]) : '';
    const anchor = parseDateOnly(dueText || reminderText);
    if (!anchor) continue;
    const next = nextOccurrenceAfter(rule, anchor, now);
    const reopened: ListRow = { ...row, [done.key]: notDoneValue(done) };
    if (due && dueText) reopened[due.key] = formatDateOnly(next);
    if (reminder && reminderText) {
      const oldDue = dueText ? parseDateOnly(dueText) : null;
      const oldReminder = parseDateOnly(reminderText);
      if (oldDue && oldReminder) {
        const offset = Math.round((oldReminder.getTime() - oldDue.getTime()) / DAY_MS);
        reopened[reminder.key] = formatDateOnly(
          new Date(next.getFullYear(), next.getMonth(), next.getDate() + offset),
        );
      } else {
        reopened[reminder.key] = formatDateOnly(next);
      }
    }
    const completed: ListRow = {
      ...row,
      id: makeId(),
      [repeat.key]: Array.isArray(row[repeat.key]) ? [] : '',
    };
    result[result.length - 1] = reopened;
    result.push(completed);
    changed = true;
  }
  return changed ? result : newRows;
}

/** Differences in the columns a person edits; change-tracking and autonumber columns are ignored. */
export function diffRowValues(
  oldRow: ListRow,
  newRow: ListRow,
  schema: ListSchema,
): Array<{ key: string; from: unknown; to: unknown }> {
  const diffs: Array<{ key: string; from: unknown; to: unknown }> = [];
  for (const [key, field] of Object.entries(schema.properties ?? {})) {
    if (key === 'id' || isChangeTrackingField(field) || isAutonumberField(field)) continue;
    const from = coerceValue(oldRow[key], field);
    const to = coerceValue(newRow[key], field);
    let differs: boolean;
    if (Array.isArray(from) && Array.isArray(to)) {
      differs = from.length !== to.length || from.some((item, i) => item !== to[i]);
    } else {
      differs = from !== to;
    }
    if (differs) diffs.push({ key, from, to });
  }
  return diffs;
}

export function stampChanges(
  schema: ListSchema,
  oldRows: readonly ListRow[],
  newRows: ListRow[],
  stamp: ChangeStamp,
): ListRow[] {
  const keys = changeTrackingKeys(schema);
  if (!keys.createdTime && !keys.createdBy && !keys.modifiedTime && !keys.modifiedBy) return newRows;
  const previous = rowsById(oldRows);
  let changed = false;
  const result = newRows.map((row) => {
    const old = previous.get(String(row.id));
    if (old && (old === row || diffRowValues(old, row, schema).length === 0)) return row;
    const next: ListRow = { ...row };
    if (keys.modifiedTime) next[keys.modifiedTime] = stamp.at;
    if (keys.modifiedBy) next[keys.modifiedBy] = stamp.by;
    if (!old) {
      if (keys.createdTime) next[keys.createdTime] = stamp.at;
      if (keys.createdBy) next[keys.createdBy] = stamp.by;
    }
    changed = true;
    return next;
  });
  return changed ? result : newRows;
}

function isAssignedNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1;
}

/** Numbers every row of each autonumber column that holds no whole number of at least 1. */
export function assignAutonumbers(schema: ListSchema, rows: ListRow[]): ListRow[] {
  let result = rows;
  for (const key of autonumberKeys(schema)) {
    let highest = 0;
    for (const row of result) {
      const value = row[key];
      if (isAssignedNumber(value) && value > highest) highest = value;
    }
    let copied = false;
    result.forEach((row, i) => {
      if (isAssignedNumber(row[key])) return;
      if (!copied) {
        result = result.slice();
        copied = true;
      }
      highest += 1;
      result[i] = { ...row, [key]: highest };
    });
  }
  return result;
}

const CUT_LENGTH = 32;

function cutText(value: unknown): unknown {
  if (typeof value === 'string') {
    const chars = Array.from(value);
    return chars.length > CUT_LENGTH ? chars.slice(0, CUT_LENGTH).join('') + '…' : value;
  }
  if (Array.isArray(value)) return value.map((item) => (typeof item === 'string' ? cutText(item) : item));
  return value;
}

export function historyEntriesFor(
  oldRows: readonly ListRow[],
  newRows: readonly ListRow[],
  schema: ListSchema,
  stamp: ChangeStamp,
  via: string,
  makeId: () => string,
): HistoryEntry[] {
  if (!tracksChanges(schema)) return [];
  const previous = rowsById(oldRows);
  const entry = (rowId: string, kind: HistoryEntry['kind'], changes: HistoryChange[]): HistoryEntry => ({
    id: makeId(),
    rowId,
    at: stamp.at,
    by: stamp.by,
    via,
    kind,
    changes,
  });
  const entries: HistoryEntry[] = [];
  const present = new Set<string>();
  for (const row of newRows) {
    const id = String(row.id);
    present.add(id);
    const old = previous.get(id);
    if (old === row) continue;
    if (!old) {
      entries.push(entry(id, 'created', []));
      continue;
    }
    const diffs = diffRowValues(old, row, schema);
    if (diffs.length) {
      entries.push(
        entry(
          id,
          'updated',
          diffs.map((d) => ({
            key: d.key,
            title: columnTitle(d.key, schema.properties[d.key]),
            from: cutText(d.from),
            to: cutText(d.to),
          })),
        ),
      );
    }
  }
  for (const [id] of previous) {
    if (!present.has(id)) entries.push(entry(id, 'deleted', []));
  }
  return entries;
}

export const HISTORY_LIMIT_PER_ROW = 50;

export function emptyHistory(documentId: string): RowHistory {
  return { version: 1, documentId, entries: [] };
}

/** Existing then new entries grouped by row in order of first appearance, the last 50 of each kept. */
export function mergeHistory(
  existing: RowHistory,
  newEntries: readonly HistoryEntry[],
  limit = HISTORY_LIMIT_PER_ROW,
): RowHistory {
  if (newEntries.length === 0) return existing;
  const groups = new Map<string, HistoryEntry[]>();
  for (const e of [...(Array.isArray(existing.entries) ? existing.entries : []), ...newEntries]) {
    const group = groups.get(e.rowId);
    if (group) group.push(e);
    else groups.set(e.rowId, [e]);
  }
  const entries: HistoryEntry[] = [];
  for (const group of groups.values()) entries.push(...group.slice(-limit));
  return { version: 1, documentId: existing.documentId, entries };
}

export interface UndoSnapshot {
  rows: ListRow[];
  columnKeys: string;
  /** Schemas as they were before a column's type changed: undo writes them back with the rows. */
  schemas?: { key: string; schema: ListSchema }[];
}

export const UNDO_LIMIT = 50;

export class UndoStack {
  private snapshots: UndoSnapshot[] = [];

  record(rows: ListRow[], columnKeys: string, schemas?: UndoSnapshot['schemas']): void {
    this.snapshots.push(schemas ? { rows, columnKeys, schemas } : { rows, columnKeys });
    if (this.snapshots.length > UNDO_LIMIT) this.snapshots.shift();
  }

  /** The newest snapshot taken with these columns; newer ones of other columns are dropped. */
  pop(columnKeys: string): UndoSnapshot | undefined {
    while (this.snapshots.length && this.snapshots[this.snapshots.length - 1].columnKeys !== columnKeys) {
      this.snapshots.pop();
    }
    return this.snapshots.pop();
  }

  clear(): void {
    this.snapshots = [];
  }

  get size(): number {
    return this.snapshots.length;
  }
}
