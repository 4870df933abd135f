import { describe, expect, it } from 'vitest';
import type { ListSchema, RelationTargets } from '../model';
import { canCreateCrosstab, cellKey, computeCrosstab, defaultCrosstabConfig, resolveCrosstabConfig, valueKeys } from './crosstabLogic';

const schema: ListSchema = {
  primaryField: 'name',
  properties: {
    id: { type: 'string' },
    name: { type: 'string', title: 'Name' },
    amount: { type: 'number', format: 'decimal', title: 'Amount' },
    hours: { type: 'number', format: 'integer' },
    status: {
      type: 'array',
      format: 'single-select',
      title: 'Status',
      options: [
        { value: 'todo', label: 'Todo' },
        { value: 'done', label: 'Done' },
      ],
    },
    tags: { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }] },
    due: { type: 'date', format: 'date-only' },
    ok: { type: 'boolean' },
    client: { type: 'relation', relation: { targetDocumentId: 'clients' } },
  },
};

describe('cross-tab settings', () => {
  it.each([
    ['a date column for columns, the first select for rows', schema, { rowField: 'status', columnField: 'due', valueField: 'amount' }],
    [
      'no date: the second grouping column for columns',
      { properties: { t: { type: 'string' }, u: { type: 'string' }, n: { type: 'number' } } },
      { rowField: 't', columnField: 'u', valueField: 'n' },
    ],
    [
      'a relation serves as rows',
      { properties: { t: { type: 'string' }, r: { type: 'relation', relation: { targetDocumentId: 'x' } }, d: { type: 'date' }, n: { type: 'number' } } },
      { rowField: 'r', columnField: 'd', valueField: 'n' },
    ],
    ['one grouping column', { properties: { t: { type: 'string' }, n: { type: 'number' }, b: { type: 'boolean' } } }, undefined],
    ['no number column', { properties: { t: { type: 'string' }, u: { type: 'string' } } }, undefined],
    ['a relation without its definition does not group', { properties: { t: { type: 'string' }, r: { type: 'relation' }, n: { type: 'number' } } }, undefined],
  ] as [string, ListSchema, unknown][])('default: %s', (_, s, expected) => {
    expect(defaultCrosstabConfig(s)).toEqual(expected);
    expect(canCreateCrosstab(s)).toBe(expected !== undefined);
  });

  it.each([
    ['nothing stored', {}, { rowField: 'status', columnField: 'due', valueField: 'amount' }],
    ['stored fields kept', { rowField: 'name', columnField: 'tags', valueField: 'hours', fn: 'avg' }, { rowField: 'name', columnField: 'tags', valueField: 'hours', fn: 'avg' }],
    ['rows equal to columns use another grouping column', { rowField: 'due', columnField: 'due' }, { rowField: 'name', columnField: 'due', valueField: 'amount' }],
    ['a stored row field equal to the default column', { rowField: 'due' }, { rowField: 'name', columnField: 'due', valueField: 'amount' }],
    ['columns that cannot serve', { rowField: 'ok', columnField: 'gone', valueField: 'name' }, { rowField: 'status', columnField: 'due', valueField: 'amount' }],
    ['"sum" and unknown functions are not kept', { fn: 'sum' }, { rowField: 'status', columnField: 'due', valueField: 'amount' }],
    ['an unknown function', { fn: 'median' }, { rowField: 'status', columnField: 'due', valueField: 'amount' }],
  ])('resolved: %s', (_, settings, expected) => {
    expect(resolveCrosstabConfig(schema, settings)).toEqual(expected);
  });
});

describe('keys of a value', () => {
  it.each([
    ['multi-select text split at commas', 'a, b,,', 'tags', ['a', 'b']],
    ['multi-select list', ['b', 'a'], 'tags', ['b', 'a']],
    ['a text with commas stays whole', 'x, y', 'name', ['x, y']],
    ['empty and null values', [null, ' '], 'tags', ['']],
    ['absent value', undefined, 'status', ['']],
    ['date cut to its day', '2024-05-01T14:30', 'due', ['2024-05-01']],
    ['relation ids', ['c1', 'c2'], 'client', ['c1', 'c2']],
    ['a number is made text', 7, 'name', ['7']],
  ])('%s', (_, value, key, expected) => {
    expect(valueKeys(value, schema.properties[key])).toEqual(expected);
  });
});

describe('computeCrosstab', () => {
  const rows = [
    { name: 'r1', status: 'done', tags: ['a', 'b'], amount: 10, due: '2024-05-02' },
    { name: 'r2', status: 'todo', tags: 'a', amount: 5, due: '2024-05-01T09:00' },
    { name: 'r3', status: '', tags: [], amount: 'x', due: '2024-05-01' },
    { name: 'r4', status: 'zzz', tags: ['b'], amount: 1, due: '' },
    { name: 'r5', status: 'todo', tags: ['a'], amount: '2', due: '2024-05-01' },
  ];

  it('a multi-select row counts under each key and once in the grand total', () => {
    const r = computeCrosstab(rows, schema, { rowField: 'tags', columnField: 'status', valueField: 'amount' });
    expect(r.rows.map((h) => h.label)).toEqual(['A', 'B', '(blank)']);
    expect(r.columns.map((h) => h.label)).toEqual(['Todo', 'Done', 'zzz', '(blank)']);
    expect(Object.fromEntries(r.rowTotals)).toEqual({ a: 17, b: 11 });
    expect(r.total).toBe(18);
    expect(r.cells.get(cellKey('a', 'todo'))).toBe(7);
    expect(r.cells.get(cellKey('b', 'done'))).toBe(10);
    // The blank row holds only the text "x": no result anywhere it counts.
    expect(r.cells.has(cellKey('', ''))).toBe(false);
    expect(r.rowTotals.has('')).toBe(false);
  });

  it.each([
    ['sum', 7],
    ['min', 2],
    ['max', 5],
    ['avg', 3.5],
  ] as const)('cells combine with %s', (fn, expected) => {
    const r = computeCrosstab(rows, schema, { rowField: 'status', columnField: 'due', valueField: 'amount', fn });
    expect(r.columns.map((h) => h.key)).toEqual(['2024-05-01', '2024-05-02', '']);
    expect(r.cells.get(cellKey('todo', '2024-05-01'))).toBe(expected);
  });

  it('date columns are labelled by weekday, month and day in the locale', () => {
    const r = computeCrosstab(rows, schema, { rowField: 'status', columnField: 'due', valueField: 'amount' });
    const expected = new Date(2024, 4, 1).toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric' });
    expect(r.columns[0].label).toBe(expected);
    expect(r.columns[0].tooltip).toBeTruthy();
    expect(r.columns[2]).toEqual({ key: '', label: '(blank)' });
  });

  it('text and relation headers sort naturally, ignoring case and accents', () => {
    const targets: RelationTargets = {
      clients: { schema: { primaryField: 'n', properties: { n: { type: 'string' } } }, rows: [{ id: 'c1', n: ' Zed ' }, { id: 'c2', n: 'ábc' }] },
    };
    const data = [
      { name: 'Item 10', client: ['c1'], amount: 1 },
      { name: 'item 2', client: ['c2', 'c9'], amount: 1 },
      { name: 'Éclair', client: [], amount: 1 },
    ];
    const r = computeCrosstab(data, schema, { rowField: 'name', columnField: 'client', valueField: 'amount' }, null, targets);
    expect(r.rows.map((h) => h.label)).toEqual(['Éclair', 'item 2', 'Item 10']);
    expect(r.columns.map((h) => h.label)).toEqual(['ábc', 'c9', 'Zed', '(blank)']);
  });

  it('no rows give no headers and no total', () => {
    const r = computeCrosstab([], schema, { rowField: 'status', columnField: 'due', valueField: 'amount' });
    expect([r.rows, r.columns, r.total]).toEqual([[], [], undefined]);
  });
});
