import { describe, expect, it } from 'vitest';
import type { ListSchema } from '../model';
import {
  addFilterRow,
  addSortKey,
  changeFilterColumn,
  cycleSort,
  deleteViewMessage,
  filterButton,
  filterEditorFor,
  groupButton,
  hiddenFieldsButton,
  hideAllVisibility,
  moveKey,
  numberFilterValue,
  panelColumns,
  sortButton,
  type PanelColumn,
} from '.';

const schema: ListSchema = {
  properties: {
    id: { type: 'string' },
    title: { type: 'string', title: 'Title' },
    n: { type: 'number', title: 'Count' },
    done: { type: 'boolean' },
    due: { type: 'date', format: 'date-only' },
    at: { type: 'date', format: 'time-only' },
    tags: { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'A' }] },
    status: { type: 'array', format: 'single-select', options: [{ value: 'x', label: 'X' }] },
    bare: { type: 'array', format: 'single-select' },
    who: { type: 'array', format: 'single-select', optionsSource: 'participants' },
  },
};
const cols = panelColumns(schema, ['__drag', 'n', 'title'], [{ id: 'p1', name: 'Ann' }]);
const col = (key: string) => cols.find((c) => c.key === key)!;

describe('panel columns', () => {
  it('follow the live order, drop "id" and the grid columns, and put unknown keys last in schema order', () => {
    expect(cols.map((c) => c.key)).toEqual(['n', 'title', 'done', 'due', 'at', 'tags', 'status', 'bare', 'who']);
    expect(col('done').title).toBe('done');
    expect(col('who').options).toEqual([{ value: 'p1', label: 'Ann' }]);
    expect(col('bare').options).toBeUndefined();
  });

  it.each([
    ['done', 'boolean', 'is'],
    ['tags', 'options', 'has any of'],
    ['status', 'options', 'is any of'],
    ['who', 'options', 'is any of'],
    ['bare', 'text', 'contains'],
    ['n', 'number', 'is'],
    ['due', 'date', 'is'],
    ['at', 'text', 'contains'],
    ['title', 'text', 'contains'],
  ])('%s filters with the %s editor and the word "%s"', (key, editor, operator) => {
    expect(filterEditorFor(col(key))).toEqual({ editor, operator });
  });
});

describe('button texts', () => {
  it.each([
    [[], 'Filter', 'Filter'],
    [[{ id: 'n', value: '' }], 'Filter', 'Filter'],
    [[{ id: 'n', value: 0 }], 'Filtered by Count', 'Filter (1 applied)'],
    [[{ id: 'n', value: 3 }, { id: 'tags', value: [] }, { id: 'title', value: 'a' }], 'Filtered by Count, Title', 'Filter (2 applied)'],
  ])('filters %j read %s', (filters, text, label) => {
    expect(filterButton(filters, cols)).toMatchObject({ text, label });
  });

  it.each([
    [{}, 'Hide fields', 'Hide fields'],
    [{ n: false, title: true, done: false }, '2 hidden fields', 'Hide fields (2 hidden)'],
  ])('visibility %j reads %s', (vis, text, label) => {
    expect(hiddenFieldsButton(vis, cols)).toMatchObject({ text, label });
  });

  it.each([
    [[], 'Sort', 'Sort'],
    [[{ id: 'n', desc: false }], 'Sorted by 1 field', 'Sort (1 applied)'],
    [[{ id: 'n', desc: false }, { id: 'title', desc: true }], 'Sorted by 2 fields', 'Sort (2 applied)'],
  ])('sorting %j reads %s', (sorting, text, label) => {
    expect(sortButton(sorting)).toMatchObject({ text, label });
  });

  it('group and delete texts', () => {
    expect(groupButton('n', cols)).toMatchObject({ text: 'Grouped by Count', label: 'Group (1 applied)' });
    expect(groupButton(undefined, cols).text).toBe('Group');
    expect(deleteViewMessage('Mine')).toBe('Delete view "Mine"?');
  });
});

describe('panel edits', () => {
  const two: PanelColumn[] = cols.slice(0, 2);
  it.each([
    [[], [{ id: 'n', value: '' }]],
    [[{ id: 'n', value: 1 }], [{ id: 'n', value: 1 }, { id: 'title', value: '' }]],
    [[{ id: 'title', value: 'a' }], [{ id: 'title', value: 'a' }, { id: 'n', value: '' }]],
    [[{ id: 'title', value: 'a' }, { id: 'n', value: 1 }], null],
  ])('"Add filter" after %j gives %j', (filters, expected) => {
    expect(addFilterRow(filters, two)).toEqual(expected);
  });

  it('choosing another column clears the value; the same column keeps it', () => {
    const f = [{ id: 'n', value: 3 }];
    expect(changeFilterColumn(f, 0, 'title')).toEqual([{ id: 'title', value: '' }]);
    expect(changeFilterColumn(f, 0, 'n')).toEqual(f);
  });

  it.each([
    [[], [{ id: 'n', desc: false }]],
    [[{ id: 'n', desc: false }], [{ id: 'n', desc: true }]],
    [[{ id: 'title', desc: false }, { id: 'n', desc: true }], [{ id: 'title', desc: false }]],
  ])('the column menu cycles sort %j to %j', (sorting, expected) => {
    expect(cycleSort(sorting, 'n')).toEqual(expected);
  });

  it('"Add sort" appends the first unsorted column ascending, none when all are sorted', () => {
    expect(addSortKey([{ id: 'n', desc: true }], two)).toEqual([{ id: 'n', desc: true }, { id: 'title', desc: false }]);
    expect(addSortKey([{ id: 'n', desc: true }, { id: 'title', desc: false }], two)).toBeNull();
  });

  it('"Hide all" keeps the first column; moves stop at the ends', () => {
    expect(hideAllVisibility(cols.slice(0, 3))).toEqual({ n: true, title: false, done: false });
    expect(moveKey(['a', 'b', 'c'], 0, -1)).toEqual(['a', 'b', 'c']);
    expect(moveKey(['a', 'b', 'c'], 2, 1)).toEqual(['a', 'b', 'c']);
    expect(moveKey(['a', 'b', 'c'], 1, -1)).toEqual(['b', 'a', 'c']);
  });

  it.each([
    ['', ''],
    ['  ', ''],
    ['0', 0],
    ['2.5', 2.5],
    ['x', ''],
  ])('number filter input %j stores %j', (text, value) => {
    expect(numberFilterValue(text)).toBe(value);
  });
});
