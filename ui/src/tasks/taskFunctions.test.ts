import { describe, expect, it } from 'vitest';
import type { FieldSchema, ListRow, ListSchema } from '../lists/model';
import {
  doneValue,
  dueColumn,
  isRowDone,
  isRowImportant,
  notDoneValue,
  quickAddValues,
  statusColumn,
  taskTags,
  taskTitle,
  todayTagValue,
} from './taskFunctions';
import { entriesForList } from './taskIndex';
import { quickAddRows, toggleRows } from './quickActions';

const schema = (properties: Record<string, FieldSchema>, extra: Partial<ListSchema> = {}): ListSchema => ({
  type: 'object',
  properties: { id: { type: 'string', title: 'Id' }, ...properties },
  ...extra,
});
const select = (title: string, options: [string, string][], more: Partial<FieldSchema> = {}): FieldSchema => ({
  type: 'array',
  format: 'single-select',
  title,
  options: options.map(([value, label]) => ({ value, label })),
  ...more,
});
const row = (id: string, values: Record<string, unknown> = {}): ListRow => ({ id, ...values });

const openClosed = schema({ name: { type: 'string', title: 'Name' }, status: select('Status', [['open', 'Open'], ['closed', 'Closed']]) });

describe('done and not-done values guessed from the status column', () => {
  const multi = schema({ s: select('Done', [['todo', 'To do'], ['fin', 'Finished']], { format: 'multi-select' }) });
  const bool = schema({ d: { type: 'boolean', title: 'Done' } });
  const defaulted = schema({ s: select('Status', [['open', 'Open'], ['closed', 'Closed'], ['later', 'Later']], { defaultOptionValue: 'later' }) });
  const onlyDone = schema({ s: select('Status', [['done', 'Done']]) });
  const noOptions = schema({ s: select('Status', []) });
  it.each([
    ['Open/Closed: Closed is done, Open is not', openClosed, 'status', 'closed', 'open'],
    ['boolean', bool, 'd', true, false],
    ['multi-select wraps the value', multi, 's', ['fin'], ['todo']],
    ['a default option is the not-done value', defaulted, 's', 'closed', 'later'],
    ['no open option: an empty text', onlyDone, 's', 'done', ''],
    ['no options: no done value', noOptions, 's', undefined, ''],
  ])('%s', (_name, s, key, done, notDone) => {
    expect(doneValue(s, key)).toEqual(done);
    expect(notDoneValue(s, key)).toEqual(notDone);
  });

  it.each([
    [openClosed, 'status', row('r', { status: 'closed' }), true],
    [openClosed, 'status', row('r', { status: 'open' }), false],
    [openClosed, 'status', row('r', { status: 'Complete' }), true],
    [openClosed, 'status', row('r', { status: '' }), false],
    [bool, 'd', row('r', { d: true }), true],
    [bool, 'd', row('r', { d: 'true' }), false],
    [multi, 's', row('r', { s: ['todo', 'fin'] }), true],
    [multi, 's', row('r', { s: ['todo'] }), false],
  ])('isRowDone %#', (s, key, r, expected) => {
    expect(isRowDone(s, r, key)).toBe(expected);
  });
});

describe('task columns found by title', () => {
  it.each([
    ['"Done" is preferred to "Status"', schema({ s: select('Status', [['x', 'X']]), d: { type: 'boolean', title: 'Done' } }), 'd'],
    ['blanks and case do not matter', schema({ c: { type: 'boolean', title: '  completed ' } }), 'c'],
    ['a text column is no status column', schema({ s: { type: 'string', title: 'Status' } }), undefined],
  ])('status: %s', (_n, s, key) => expect(statusColumn(s)).toBe(key));

  it.each([
    ['Due with blanks around it', ' Due ', 'date', 'due'],
    ['"Due date" is another title', 'Due date', 'date', undefined],
    ['a text column titled Due', 'Due', 'string', undefined],
  ])('due: %s', (_n, title, type, key) => expect(dueColumn(schema({ due: { type, title } }))).toBe(key));
});

describe('important', () => {
  const prio = schema({ p: select('Priority', [['p1', 'Urgent'], ['p2', 'Normal']]), imp: { type: 'boolean', title: 'Important' } });
  it.each([
    ['an option labelled Urgent with the value p1', row('r', { p: 'p1' }), true],
    ['a normal priority', row('r', { p: 'p2' }), false],
    ['the word itself as value', row('r', { p: 'High' }), true],
    ['the Important column ticked', row('r', { imp: true }), true],
    ['nothing', row('r'), false],
  ])('%s', (_n, r, expected) => expect(isRowImportant(prio, r)).toBe(expected));
});

describe('titles, tags and today tags', () => {
  const s = schema(
    { name: { type: 'string', title: 'Name' }, note: { type: 'string', title: 'Note' }, tags: select('Tags', [['t1', 'My Day'], ['w', 'Work']], { format: 'multi-select' }) },
    { primaryField: 'name' },
  );
  it('title: the primary field, else the first other text, else "(Untitled task)"', () => {
    expect(taskTitle(s, row('r', { name: '  Pay  ' }))).toBe('Pay');
    expect(taskTitle(s, row('r', { name: ' ', note: 'Call' }))).toBe('Call');
    expect(taskTitle(s, row('r'))).toBe('(Untitled task)');
  });
  it('tags: the trimmed, lower-cased value and its label, without repeats', () => {
    expect(taskTags(s, 'tags', [' t1 ', 'w', 'Custom', ''])).toEqual(['t1', 'my day', 'w', 'work', 'custom']);
  });
  it('today tag: the option named today or my day; "Today" without options', () => {
    expect(todayTagValue(s, 'tags')).toEqual(['t1']);
    expect(todayTagValue(schema({ tags: select('Tags', [], { format: 'multi-select' }) }), 'tags')).toEqual(['Today']);
    expect(todayTagValue(schema({ tags: select('Tags', [['w', 'Work']]) }), 'tags')).toBeUndefined();
  });
});

describe('quick add values of a smart view', () => {
  const full = schema({
    name: { type: 'string', title: 'Name' },
    done: { type: 'boolean', title: 'Done' },
    due: { type: 'date', title: 'Due' },
    rem: { type: 'date', title: 'Reminder' },
    imp: { type: 'boolean', title: 'Important' },
    tags: select('Tags', [['today', 'Today']], { format: 'multi-select' }),
  });
  const reminderOnly = schema({ name: { type: 'string', title: 'Name' }, rem: { type: 'date', title: 'Reminder' } });
  const bare = schema({ name: { type: 'string', title: 'Name' } });
  it.each([
    [full, 'important', { imp: true }],
    [full, 'planned', { due: '2024-05-20' }],
    [full, 'completed', { done: true }],
    [full, 'today', { tags: ['today'] }],
    [reminderOnly, 'planned', { rem: '2024-05-20' }],
    [reminderOnly, 'today', { rem: '2024-05-20' }],
    [bare, 'important', {}],
    [bare, 'completed', {}],
  ] as const)('%#: %s', (s, view, expected) => expect(quickAddValues(s, view, '2024-05-20')).toEqual(expected));
});

describe('the task index entries of a list', () => {
  const NOW = new Date(2024, 4, 20, 10, 0);
  const tasks = schema(
    { name: { type: 'string', title: 'Name' }, due: { type: 'date', title: 'Due' }, done: { type: 'boolean', title: 'Done' } },
    { primaryField: 'name' },
  );
  it('keeps the keys of an indexed row and leaves out rows without task data', () => {
    const entries = entriesForList('Tasks.table.json', tasks, [row('r1', { name: 'Pay', due: '2024-05-01', done: false }), row('r2', { name: 'Plain' })], [], NOW);
    expect(entries).toEqual([{ listId: 'Tasks.table.json', rowId: 'r1', title: 'Pay', due: '2024-05-01' }]);
    expect(Object.keys(entries[0])).toEqual(['listId', 'rowId', 'title', 'due']);
  });
  it.each([
    ['newly done: today', undefined, '2024-05-20', true],
    ['done earlier: the earlier date stays', '2024-05-02', '2024-05-02', true],
    ['done 45 days ago: still in', '2024-04-05', '2024-04-05', true],
    ['done 46 days ago: left out', '2024-04-04', undefined, false],
  ])('%s', (_n, before, completedAt, present) => {
    const previous = before ? [{ listId: 'L', rowId: 'r', title: 'x', done: true as const, completedAt: before }] : [];
    const [entry] = entriesForList('L', tasks, [row('r', { name: 'x', done: true })], previous, NOW);
    expect(entry !== undefined).toBe(present);
    if (present) expect(entry.completedAt).toBe(completedAt);
  });
  it.each([
    ['the same entry', { listId: 'L', rowId: 'r', title: 'x', due: '2024-05-01', tags: ['today'] }, true],
    ['another tag', { listId: 'L', rowId: 'r', title: 'x', due: '2024-05-01', tags: ['home'] }, false],
    ['another due date', { listId: 'L', rowId: 'r', title: 'x', due: '2024-05-02', tags: ['today'] }, false],
    ['the same values, keys in another order', { rowId: 'r', listId: 'L', title: 'x', due: '2024-05-01', tags: ['today'] }, false],
  ])('an unchanged row keeps its previous entry object: %s', (_n, previous, kept) => {
    const tagged = schema({ name: { type: 'string', title: 'Name' }, due: { type: 'date', title: 'Due' }, tags: select('Tags', [], { format: 'multi-select' }) });
    const [entry] = entriesForList('L', tagged, [row('r', { name: 'x', due: '2024-05-01', tags: ['today'] })], [previous], NOW);
    expect(entry === previous).toBe(kept);
    expect(Object.keys(entry)).toEqual(['listId', 'rowId', 'title', 'due', 'tags']);
  });
  it('a list without any task column gives no entries', () => {
    expect(entriesForList('L', schema({ name: { type: 'string', title: 'Name' } }), [row('r', { name: 'x' })], [], NOW)).toEqual([]);
  });
  it('a row with only a title is indexed once it carries a today tag', () => {
    const tagged = schema({ name: { type: 'string', title: 'Name' }, tags: select('Tags', [], { format: 'multi-select' }) });
    expect(entriesForList('L', tagged, [row('r', { name: 'x', tags: [] })], [], NOW)).toEqual([]);
    expect(entriesForList('L', tagged, [row('r', { name: 'x', tags: ['Today'] })], [], NOW)).toEqual([
      { listId: 'L', rowId: 'r', title: 'x', tags: ['today'] },
    ]);
  });
});

describe('quick add and toggles on rows', () => {
  const NOW = new Date(2024, 4, 20, 10, 0);
  const ids = () => 'NEWROW01';
  it('quick add in Planned on a list with only a Reminder column puts a first row with today\'s reminder', () => {
    const s = schema({ name: { type: 'string', title: 'Name' }, rem: { type: 'date', title: 'Reminder' }, n: { type: 'number', title: 'N' } });
    const rows = quickAddRows(s, [row('a', { name: 'Old' })], 'Call', 'planned', NOW, ids);
    expect(rows[0]).toEqual({ id: 'NEWROW01', name: 'Call', rem: '2024-05-20', n: 0 });
    expect(rows[1].id).toBe('a');
  });
  it.each([
    ['a boolean done column ticks and unticks', schema({ d: { type: 'boolean', title: 'Done' } }), { d: false }, 'done', { d: true }],
    ['a done boolean goes back to false', schema({ d: { type: 'boolean', title: 'Done' } }), { d: true }, 'done', { d: false }],
    ['a select goes to its done option', openClosed, { status: 'open' }, 'done', { status: 'closed' }],
    ['a done select goes to its open option', openClosed, { status: 'closed' }, 'done', { status: 'open' }],
    ['importance toggles', schema({ i: { type: 'boolean', title: 'Important' } }), { i: true }, 'important', { i: false }],
  ] as const)('%s', (_n, s, values, field, expected) => {
    const rows = toggleRows(s, [row('r', values)], 'r', field, NOW, ids);
    expect(rows?.[0]).toEqual({ id: 'r', ...expected });
  });
  it.each([
    ['no status column', schema({ name: { type: 'string', title: 'Name' } }), 'r', 'done'],
    ['no done option', schema({ s: select('Status', [['a', 'A']]) }), 'r', 'done'],
    ['no important column', openClosed, 'r', 'important'],
    ['an unknown row', openClosed, 'zz', 'done'],
  ] as const)('nothing happens with %s', (_n, s, rowId, field) => {
    expect(toggleRows(s, [row('r', { status: 'open', s: 'a' })], rowId, field, NOW, ids)).toBeNull();
  });
});
