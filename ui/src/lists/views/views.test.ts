import { describe, expect, it } from 'vitest';
import type { FieldSchema, ListSchema } from '../model';
import {
  columnFilterMatches,
  compareBySort,
  deleteView,
  duplicateView,
  gridStateFromView,
  groupLabel,
  loadedViews,
  mergeViewColumns,
  settingsForColumns,
  sortByKeys,
  viewFromGridState,
  viewsEqual,
} from '.';

const text: FieldSchema = { type: 'string' };
const num: FieldSchema = { type: 'number' };
const bool: FieldSchema = { type: 'boolean', title: 'Done' };
const single: FieldSchema = { type: 'array', format: 'single-select', options: [{ value: 'a', label: 'A' }] };
const multi: FieldSchema = { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }] };

describe('columnFilterMatches', () => {
  it.each<[string, FieldSchema, unknown, unknown, boolean]>([
    ['empty filter passes', text, 'x', '', true],
    ['empty list passes', text, 'x', [], true],
    ['text contains, any case', text, 'xABy', 'ab', true],
    ['text not contained', text, 'xy', 'ab', false],
    ['number 0 matches empty cell', num, '', 0, true],
    ['number 0 rejects 5', num, 5, 0, false],
    ['non-number filter passes all', num, 5, 'abc', true],
    ['boolean true', bool, true, 'true', true],
    ['boolean false vs true cell', bool, true, 'false', false],
    ['single select equals', single, 'A', 'a', true],
    ['single select not contains', single, 'ab', 'a', false],
    ['multi a or b keeps a,b', multi, ['a', 'b'], ['a', 'b'], true],
    ['multi a or b keeps b', multi, ['b'], ['a', 'b'], true],
    ['multi rejects c', multi, ['c'], ['a', 'b'], false],
    ['group column holding one value equals', { type: 'array', format: 'group' }, 'Row1', 'row1', true],
    ['group column holding one value does not contain', { type: 'array', format: 'group' }, 'Row10', 'row1', false],
  ])('%s', (_name, field, cell, filter, expected) => {
    expect(columnFilterMatches(field, cell, filter)).toBe(expected);
  });
});

describe('sorting', () => {
  it('text sorts in natural order, case-insensitive', () => {
    const rows = [{ t: 'Item 10' }, { t: 'item 2' }, { t: 'Item 1' }];
    expect([...rows].sort(compareBySort([{ id: 't', desc: false }], (r, k) => r[k as 't'])).map((r) => r.t)).toEqual([
      'Item 1',
      'item 2',
      'Item 10',
    ]);
  });

  it('missing values go last ascending and first descending; ties keep list order', () => {
    const rows = [{ id: 1, n: 2 }, { id: 2 }, { id: 3, n: 1 }, { id: 4, n: 1 }] as { id: number; n?: number }[];
    const get = (r: { n?: number }, k: string) => r[k as 'n'];
    expect([...rows].sort(compareBySort([{ id: 'n', desc: false }], get)).map((r) => r.id)).toEqual([3, 4, 1, 2]);
    expect([...rows].sort(compareBySort([{ id: 'n', desc: true }], get)).map((r) => r.id)).toEqual([2, 1, 3, 4]);
  });
});

describe('groups', () => {
  const schema: ListSchema = { properties: { done: bool, title: text }, primaryField: 'title' };
  it.each([
    [true, 'Done'],
    [false, 'Not Done'],
  ])('boolean group %j is labelled %s', (value, label) => {
    expect(groupLabel('done', schema, value)).toBe(label);
  });

  it.each([
    ['title', '', 'No title'],
    ['title', undefined, 'No title'],
    ['tags', [], 'No Tags'],
    ['tags', ['x'], 'X'],
    ['title', 'Plan', 'Plan'],
  ])('%s group of %j is labelled %j', (key, value, label) => {
    const withTags: ListSchema = { ...schema, properties: { ...schema.properties, tags: { type: 'array', format: 'multi-select', title: 'Tags', options: [{ value: 'x', label: 'X' }] } } };
    expect(groupLabel(key, withTags, value)).toBe(label);
  });
});

describe('view state', () => {
  const keys = ['a', 'b', 'c'];
  it('columns the view does not know come last and visible; removed keys are dropped', () => {
    expect(
      mergeViewColumns(keys, [
        { key: 'b', order: 0, visible: false, width: 80 },
        { key: 'gone', order: 1 },
        { key: 'a', order: 2 },
      ]),
    ).toEqual([
      { key: 'b', order: 0, visible: false, width: 80 },
      { key: 'a', order: 1, visible: true },
      { key: 'c', order: 2, visible: true },
    ]);
  });

  it('a view applied and captured again is unchanged; a sort marks it changed', () => {
    const view = {
      id: 'v',
      name: 'V',
      columns: [{ key: 'a', order: 0, visible: true }],
      sort: [{ key: 'b', direction: 'desc' }],
      filter: { logic: 'and', conditions: [{ field: 'c', operator: 'contains', value: 'x' }] },
      summaries: { a: 'sum' },
    };
    const state = gridStateFromView(view, keys);
    const snapshot = viewFromGridState(keys, state, 'v', 'V');
    expect(viewsEqual(snapshot, viewFromGridState(keys, gridStateFromView(snapshot, keys), 'v', 'V'))).toBe(true);
    expect(snapshot.filter).toEqual(view.filter);
    const changed = viewFromGridState(keys, { ...state, sorting: [] }, 'v', 'V');
    expect(viewsEqual(snapshot, changed)).toBe(false);
  });

  it('a list without a views document opens with the in-memory "All Items"', () => {
    const loaded = loadedViews(null);
    expect(loaded.stored).toBe(false);
    expect(loaded.document.views).toEqual([{ id: 'default', name: 'All Items', columns: [] }]);
  });

  it('duplicate copies the stored view; delete refuses the last view and moves the default', () => {
    const doc = { version: 1 as const, defaultViewId: 'default', views: [{ id: 'default', name: 'All Items', columns: [] }] };
    expect(deleteView(doc, 'default', 'default')).toBeNull();
    const two = duplicateView(doc, 'default', 42);
    expect(two.views[1]).toMatchObject({ id: 'view_42', name: 'All Items (copy)' });
    expect(two.defaultViewId).toBe('view_42');
    const after = deleteView(two, 'view_42', 'view_42')!;
    expect(after.activeId).toBe('default');
    expect(after.document.defaultViewId).toBe('default');
  });
});

describe('sortByKeys', () => {
  it.each([
    [['Item 10', 'item 2', 'Item 1'], false, ['Item 1', 'item 2', 'Item 10']],
    [['b', undefined, 'a', ''], false, ['', 'a', 'b', undefined]],
    [['b', undefined, 'a'], true, [undefined, 'b', 'a']],
    [['Émile', 'eve', 'Ed'], false, ['Ed', 'Émile', 'eve']],
  ])('%j (descending %j)', (values, desc, expected) => {
    const rows = values.map((v) => ({ v }));
    expect(sortByKeys(rows, [{ id: 'v', desc }], (r) => r.v).map((r) => r.v)).toEqual(expected);
  });

  it('keeps list order for ties', () => {
    const rows = [{ id: 1, v: 'x' }, { id: 2, v: 'X' }, { id: 3, v: 'x' }];
    expect(sortByKeys(rows, [{ id: 'v', desc: true }], (r) => r.v).map((r) => r.id)).toEqual([1, 2, 3]);
  });
});

describe('references to columns that are gone', () => {
  const keys = ['title', 'due', 'n', 'tag'];
  const known = new Set(keys);
  it.each<[string, 'calendar' | 'crosstab', unknown, unknown]>([
    ['calendar kept', 'calendar', { dateField: 'due', colorField: 'tag' }, { dateField: 'due', colorField: 'tag' }],
    ['colour column gone', 'calendar', { dateField: 'due', colorField: 'gone' }, { dateField: 'due' }],
    ['date column gone', 'calendar', { dateField: 'gone' }, undefined],
    ['cross-tab kept', 'crosstab', { rowField: 'title', columnField: 'tag', valueField: 'n', fn: 'avg' }, { rowField: 'title', columnField: 'tag', valueField: 'n', fn: 'avg' }],
    ['cross-tab value column gone', 'crosstab', { rowField: 'title', columnField: 'tag', valueField: 'gone' }, undefined],
    ['not an object', 'crosstab', 'x', undefined],
  ])('%s', (_name, kind, settings, expected) => {
    expect(settingsForColumns(kind, settings, known)).toEqual(expected);
  });

  it('are ignored when a view is applied and gone when it is saved again', () => {
    const view = {
      id: 'v',
      name: 'V',
      columns: [{ key: 'gone', order: 0 }, { key: 'n', order: 1, visible: false }],
      sort: [{ key: 'gone', direction: 'asc' }, { key: 'n', direction: 'desc' }],
      filter: { logic: 'and', conditions: [{ field: 'gone', operator: 'contains', value: 'x' }] },
      groupBy: 'gone',
      summaries: { gone: 'sum', n: 'avg' },
      kind: 'calendar',
      calendar: { dateField: 'gone' },
    };
    const state = gridStateFromView(view, keys);
    expect([state.sorting, state.columnFilters, state.grouping, state.summaries, state.calendar]).toEqual([
      [{ id: 'n', desc: true }],
      [],
      [],
      { n: 'avg' },
      undefined,
    ]);
    expect(viewFromGridState(keys, state, 'v', 'V')).toEqual({
      id: 'v',
      name: 'V',
      columns: [
        { key: 'n', order: 0, visible: false },
        { key: 'title', order: 1, visible: true },
        { key: 'due', order: 2, visible: true },
        { key: 'tag', order: 3, visible: true },
      ],
      sort: [{ key: 'n', direction: 'desc' }],
      expandedRowIds: true,
      summaries: { n: 'avg' },
    });
  });
});

describe('calendar and cross-tab settings against the schema', () => {
  const options = [{ value: 'a', label: 'A' }];
  const schemaWith = (properties: ListSchema['properties']): ListSchema => ({
    type: 'object',
    properties: { id: { type: 'string' }, ...properties },
  });
  const full = schemaWith({
    title: { type: 'string', title: 'Title' },
    due: { type: 'date', title: 'Due' },
    start: { type: 'date', title: 'Start' },
    tag: { type: 'array', format: 'single-select', options, title: 'Tag' },
    n: { type: 'number', title: 'N' },
  });
  const noDates = schemaWith({ title: { type: 'string' }, tag: { type: 'array', format: 'single-select', options } });
  const noNumbers = schemaWith({ title: { type: 'string' }, due: { type: 'date' }, tag: { type: 'array', format: 'single-select', options } });
  const keysOf = (schema: ListSchema) => Object.keys(schema.properties).filter((k) => k !== 'id');
  const view = (kind: string, settings: Record<string, unknown> | undefined) => ({
    id: 'v',
    name: 'V',
    columns: [],
    kind,
    ...(settings === undefined ? {} : { [kind]: settings }),
  });

  // [case, schema, kind, stored settings, settings shown and saved (nothing: saved as a grid)]
  it.each<[string, ListSchema, 'calendar' | 'crosstab', Record<string, unknown> | undefined, Record<string, unknown> | undefined]>([
    ['calendar as stored', full, 'calendar', { dateField: 'start', colorField: 'tag' }, { dateField: 'start', colorField: 'tag' }],
    ['date column gone: the first date column', full, 'calendar', { dateField: 'gone', colorField: 'tag' }, { dateField: 'due', colorField: 'tag' }],
    ['date field names a text column', full, 'calendar', { dateField: 'title' }, { dateField: 'due' }],
    ['colour column gone', full, 'calendar', { dateField: 'start', colorField: 'gone' }, { dateField: 'start' }],
    ['calendar without settings', full, 'calendar', undefined, { dateField: 'due' }],
    ['no date column left', noDates, 'calendar', { dateField: 'due' }, undefined],
    [
      'cross-tab as stored',
      full,
      'crosstab',
      { rowField: 'title', columnField: 'tag', valueField: 'n', fn: 'avg' },
      { rowField: 'title', columnField: 'tag', valueField: 'n', fn: 'avg' },
    ],
    [
      'value column gone: the default value column',
      full,
      'crosstab',
      { rowField: 'title', columnField: 'tag', valueField: 'gone', fn: 'max' },
      { rowField: 'title', columnField: 'tag', valueField: 'n', fn: 'max' },
    ],
    ['row and column fields gone: the defaults', full, 'crosstab', { rowField: 'x', columnField: 'y', valueField: 'n' }, { rowField: 'tag', columnField: 'due', valueField: 'n' }],
    ['row field equal to the column field', full, 'crosstab', { rowField: 'tag', columnField: 'tag', valueField: 'n' }, { rowField: 'title', columnField: 'tag', valueField: 'n' }],
    ['no number column left', noNumbers, 'crosstab', { rowField: 'title', columnField: 'due', valueField: 'n' }, undefined],
  ])('%s', (_name, schema, kind, stored, expected) => {
    const keys = keysOf(schema);
    const state = gridStateFromView(view(kind, stored), keys, schema);
    expect(state.kind).toBe(kind);
    expect(state[kind]).toEqual(expected);
    const snapshot = viewFromGridState(keys, state, 'v', 'V', schema);
    // What "Save view" writes is what was shown: the same kind and settings, or a grid when none are possible.
    expect([snapshot.kind, snapshot.calendar, snapshot.crosstab]).toEqual(
      expected ? [kind, kind === 'calendar' ? expected : undefined, kind === 'crosstab' ? expected : undefined] : [undefined, undefined, undefined],
    );
    // Applying the saved view again changes nothing, so the view is not marked as changed.
    expect(viewsEqual(viewFromGridState(keys, gridStateFromView(snapshot, keys, schema), 'v', 'V', schema), snapshot)).toBe(true);
  });

  it('captures a calendar whose date column was deleted while it was shown with the default date column', () => {
    const keys = keysOf(full);
    const state = gridStateFromView(view('calendar', { dateField: 'start' }), keys, full);
    const { start: _gone, ...rest } = full.properties;
    const after = { ...full, properties: rest };
    const captured = viewFromGridState(keysOf(after), state, 'v', 'V', after);
    expect([captured.kind, captured.calendar]).toEqual(['calendar', { dateField: 'due' }]);
  });
});
