import { describe, expect, it } from 'vitest';
import type { ListRow, ListSchema } from '../model';
import {
  UndoStack,
  assignAutonumbers,
  historyEntriesFor,
  mergeHistory,
  rollForwardRecurringRows,
  stampChanges,
} from './rowPipeline';
import { applyMetadataPatch } from './metadata';
import { findTaskColumns, isRowDone, notDoneValue } from './taskColumns';
import type { HistoryEntry } from './types';

const taskSchema = (done: ListSchema['properties'][string]): ListSchema => ({
  properties: {
    id: { type: 'string' },
    name: { type: 'string', title: 'Name' },
    done,
    due: { type: 'date', title: 'Due' },
    reminder: { type: 'date', title: ' reminder ' },
    repeat: { type: 'array', format: 'single-select', title: 'Repeat', optionsSource: 'recurrence' },
  },
});
const boolDone = taskSchema({ type: 'boolean', title: 'Done' });
const selectDone = taskSchema({
  type: 'array',
  format: 'single-select',
  title: 'Status',
  options: [
    { value: 'a', label: 'Finished' },
    { value: 'b', label: 'Open' },
  ],
});
const WEEKLY = 'FREQ=WEEKLY;INTERVAL=1';
const NOW = new Date(2024, 4, 20, 10, 0);

describe('rollForwardRecurringRows', () => {
  const ids = () => {
    let n = 0;
    return () => `new${++n}`;
  };

  it('reopens a repeating task, keeps its reminder distance and inserts a done copy', () => {
    const old: ListRow = { id: 'r1', name: 'Water', done: false, due: '2024-05-06', reminder: '2024-05-04', repeat: WEEKLY };
    const other: ListRow = { id: 'r2', done: false, repeat: '' };
    const result = rollForwardRecurringRows(boolDone, [old, other], [{ ...old, done: true }, other], NOW, ids());
    expect(result).toEqual([
      { id: 'r1', name: 'Water', done: false, due: '2024-05-27', reminder: '2024-05-25', repeat: WEEKLY },
      { id: 'new1', name: 'Water', done: true, due: '2024-05-06', reminder: '2024-05-04', repeat: '' },
      other,
    ]);
  });

  it.each<[string, ListSchema, ListRow, ListRow, ListRow | null]>([
    [
      'due with a time of day becomes date-only',
      boolDone,
      { id: 'r', done: false, due: '2024-05-06T09:00', repeat: WEEKLY },
      { id: 'r', done: true, due: '2024-05-06T09:00', repeat: WEEKLY },
      { id: 'r', done: false, due: '2024-05-27', repeat: WEEKLY },
    ],
    [
      'reminder alone anchors',
      boolDone,
      { id: 'r', done: false, due: '', reminder: '2024-05-19', repeat: 'FREQ=DAILY' },
      { id: 'r', done: true, due: '', reminder: '2024-05-19', repeat: 'FREQ=DAILY' },
      { id: 'r', done: false, due: '', reminder: '2024-05-21', repeat: 'FREQ=DAILY' },
    ],
    [
      'select done column reopens to the first open option',
      selectDone,
      { id: 'r', done: 'b', due: '2024-05-06', repeat: WEEKLY },
      { id: 'r', done: 'a', due: '2024-05-06', repeat: WEEKLY },
      { id: 'r', done: 'b', due: '2024-05-27', repeat: WEEKLY },
    ],
    ['already done', boolDone, { id: 'r', done: true, due: '2024-05-06', repeat: WEEKLY }, { id: 'r', done: true, due: '2024-05-06', repeat: WEEKLY }, null],
    ['not repeating', boolDone, { id: 'r', done: false, due: '2024-05-06', repeat: '' }, { id: 'r', done: true, due: '2024-05-06', repeat: '' }, null],
    ['no readable date', boolDone, { id: 'r', done: false, due: 'soon', repeat: WEEKLY }, { id: 'r', done: true, due: 'soon', repeat: WEEKLY }, null],
  ])('%s', (_name, schema, oldRow, newRow, reopened) => {
    const result = rollForwardRecurringRows(schema, [oldRow], [newRow], NOW, ids());
    if (reopened === null) {
      expect(result).toEqual([newRow]);
    } else {
      expect(result[0]).toEqual(reopened);
      expect(result).toHaveLength(2);
    }
  });

  it('does not roll a row created done', () => {
    const row = { id: 'x', done: true, due: '2024-05-06', repeat: WEEKLY };
    expect(rollForwardRecurringRows(boolDone, [], [row], NOW, ids())).toEqual([row]);
  });

  it('finds task columns and done values', () => {
    const columns = findTaskColumns(selectDone);
    expect([columns.done?.key, columns.due?.key, columns.reminder?.key, columns.repeat?.key]).toEqual(['done', 'due', 'reminder', 'repeat']);
    expect(isRowDone({ id: '1', done: ['b', 'a'] }, columns.done!)).toBe(true);
    expect(isRowDone({ id: '1', done: ' Closed ' }, columns.done!)).toBe(true);
    expect(notDoneValue({ key: 'm', field: { type: 'array', format: 'multi-select', defaultOptionValue: 'z' } })).toEqual(['z']);
    expect(notDoneValue({ key: 'm', field: { type: 'array', format: 'multi-select', options: [{ value: 'done', label: 'x' }] } })).toEqual([]);
  });
});

const tracked: ListSchema = {
  properties: {
    id: { type: 'string' },
    name: { type: 'string', title: 'Name' },
    n: { type: 'number', computed: { kind: 'autonumber' } },
    created: { type: 'date', format: 'date-time', computed: { kind: 'created-time' } },
    created_by: { type: 'array', format: 'single-select', computed: { kind: 'created-by' } },
    modified: { type: 'date', format: 'date-time', computed: { kind: 'modified-time' } },
    modified_by: { type: 'array', format: 'single-select', computed: { kind: 'modified-by' } },
  },
};
const stamp = { at: '2024-05-20T10:00', by: 'me' };

describe('stampChanges', () => {
  const old: ListRow = { id: 'a', name: 'x', created: 'c0', created_by: 'u0', modified: 'm0', modified_by: 'u0' };

  it.each<[string, ListRow, Partial<ListRow>]>([
    ['edited row gets modified stamps only', { ...old, name: 'y' }, { created: 'c0', modified: stamp.at, modified_by: 'me' }],
    ['replaced but unchanged row keeps its stamps', { ...old }, { modified: 'm0', modified_by: 'u0' }],
    ['new row gets all four', { id: 'b', name: 'z' }, { created: stamp.at, created_by: 'me', modified: stamp.at, modified_by: 'me' }],
    ['autonumber change alone is no edit', { ...old, n: 4 }, { modified: 'm0' }],
  ])('%s', (_name, row, expected) => {
    expect(stampChanges(tracked, [old], [row], stamp)[0]).toMatchObject(expected);
  });
});

describe('assignAutonumbers', () => {
  it.each<[string, unknown[], unknown[]]>([
    ['continues after the highest', [3, 7, undefined, null], [3, 7, 8, 9]],
    ['renumbers zero and fractions', [0, 2.5, 2], [3, 4, 2]],
    ['starts at one', ['x', undefined], [1, 2]],
  ])('%s', (_name, values, expected) => {
    const rows = values.map((n, i) => ({ id: String(i), n }));
    expect(assignAutonumbers(tracked, rows).map((r) => r.n)).toEqual(expected);
  });

  it('keeps the same array when nothing is assigned', () => {
    const rows = [{ id: '1', n: 1 }];
    expect(assignAutonumbers(tracked, rows)).toBe(rows);
  });
});

describe('history', () => {
  let n = 0;
  const makeId = () => `h${++n}`;

  it('records created, updated with cut values, and deleted rows', () => {
    const long = 'x'.repeat(40);
    const kept = { id: 'k', name: 'same' };
    const oldRows: ListRow[] = [kept, { id: 'u', name: 'short' }, { id: 'd', name: 'gone' }];
    const newRows: ListRow[] = [kept, { id: 'u', name: long }, { id: 'c', name: 'new' }];
    const entries = historyEntriesFor(oldRows, newRows, tracked, stamp, 'self-declared', makeId);
    expect(entries.map((e) => [e.rowId, e.kind])).toEqual([
      ['u', 'updated'],
      ['c', 'created'],
      ['d', 'deleted'],
    ]);
    expect(entries[0].changes).toEqual([{ key: 'name', title: 'Name', from: 'short', to: 'x'.repeat(32) + '…' }]);
    expect(entries[0]).toMatchObject({ at: stamp.at, by: 'me', via: 'self-declared' });
  });

  it('records nothing for lists without change tracking', () => {
    expect(historyEntriesFor([], [{ id: 'a' }], { properties: { id: {} } }, stamp, 'self-declared', makeId)).toEqual([]);
  });

  it('keeps the last 50 entries of each row', () => {
    const entry = (rowId: string, i: number): HistoryEntry => ({
      id: `${rowId}${i}`,
      rowId,
      at: '',
      by: '',
      via: 'self-declared',
      kind: 'updated',
      changes: [],
    });
    const existing = {
      version: 1 as const,
      documentId: 'doc',
      entries: [entry('b', 0), ...Array.from({ length: 60 }, (_x, i) => entry('a', i))],
    };
    const merged = mergeHistory(existing, [entry('a', 60), entry('c', 0)]);
    expect(merged.entries.map((e) => e.id)).toEqual([
      'b0',
      ...Array.from({ length: 50 }, (_x, i) => `a${i + 11}`),
      'c0',
    ]);
    expect(mergeHistory(existing, [])).toBe(existing);
  });
});

describe('UndoStack', () => {
  it('keeps 50 snapshots and skips ones of other columns', () => {
    const stack = new UndoStack();
    for (let i = 0; i < 55; i++) stack.record([{ id: String(i) }], 'id|a');
    expect(stack.size).toBe(50);
    stack.record([{ id: 'new' }], 'id|a|b');
    expect(stack.pop('id|a')?.rows[0].id).toBe('54');
    expect(stack.size).toBe(48);
  });
});

describe('applyMetadataPatch', () => {
  const now = new Date(2024, 4, 20);
  it.each<[string, Record<string, unknown> | undefined, Record<string, unknown>, Record<string, unknown> | undefined]>([
    ['sets and removes keys', { a: 1, b: 2 }, { a: undefined, c: 3 }, { b: 2, c: 3 }],
    ['stamps completion', { complete: false }, { complete: true }, { complete: true, completedAt: '2024-05-20' }],
    ['keeps an explicit date', undefined, { complete: true, completedAt: 'x' }, { complete: true, completedAt: 'x' }],
    ['clears completion', { complete: true, completedAt: 'x' }, { complete: false }, { complete: false }],
    ['drops empty metadata', { a: 1 }, { a: undefined }, undefined],
  ])('%s', (_name, metadata, patch, expected) => {
    const doc = { rows: [], markdown: '', ...(metadata ? { metadata } : {}) };
    expect(applyMetadataPatch(doc, patch, now).metadata).toEqual(expected);
  });
});
