import { describe, expect, it } from 'vitest';
import type { FieldSchema, ListRow, RelationTargets } from '../model';
import { TableRepository } from '../schema';
import {
  EMPTY_FORM,
  appendOption,
  buildNewColumnRequest,
  buildTypeChange,
  canAddColumn,
  formFromField,
  headerMenuItems,
  optionValueFor,
  withSource,
  withType,
} from './catalogue';
import { conversionMessage, conversionReport, lostValueCount } from './conversion';
import { importOptionSets, parseOptionSets } from './optionSets';

const options = [
  { value: 'a', label: 'Alpha' },
  { value: 'b', label: 'Beta' },
];
// One column of each kind the column editor offers, with a value of that kind.
const kinds: Record<string, [FieldSchema, unknown]> = {
  text: [{ type: 'string', format: 'short-text' }, '42'],
  longText: [{ type: 'string', format: 'long-text' }, 'Alpha'],
  number: [{ type: 'number', format: 'decimal', decimalPlaces: 1 }, 2.5],
  integer: [{ type: 'number', format: 'integer' }, 7],
  duration: [{ type: 'number', format: 'duration' }, 90],
  date: [{ type: 'date', format: 'date-only' }, '2024-05-01'],
  dateTime: [{ type: 'date', format: 'date-time' }, '2024-05-01T09:30'],
  time: [{ type: 'date', format: 'time-only' }, '09:30'],
  boolean: [{ type: 'boolean', format: 'checkbox' }, true],
  single: [{ type: 'array', format: 'single-select', options }, 'a'],
  multi: [{ type: 'array', format: 'multi-select', options }, ['a', 'b']],
  person: [{ type: 'array', format: 'single-select', optionsSource: 'participants' }, 'p1'],
  relation: [{ type: 'relation', relation: { targetDocumentName: 'Other', cardinality: 'many' } }, ['r1', 'r2']],
};

// [from][to] → the stored value after the change; L(v): the cell lost its content, C(v): its content changed.
const L = (v: unknown) => ({ lost: v });
const C = (v: unknown) => ({ changed: v });
const table: Record<string, Record<string, unknown>> = {
  text: { text: '42', longText: '42', number: 42, integer: 42, duration: 42, date: L(''), dateTime: L(''), time: L(''), boolean: L(false), single: '42', multi: ['42'], person: '42' },
  longText: { text: 'Alpha', longText: 'Alpha', number: L(0), integer: L(0), duration: L(0), date: L(''), dateTime: L(''), time: L(''), boolean: L(false), single: 'a', multi: ['a'], person: 'Alpha' },
  number: { text: '2.5', longText: '2.5', number: 2.5, integer: C(3), duration: C(3), date: L(''), dateTime: L(''), time: L(''), boolean: C(true), single: '2.5', multi: ['2.5'], person: '2.5' },
  integer: { text: '7', longText: '7', number: 7, integer: 7, duration: 7, date: L(''), dateTime: L(''), time: C('07:00'), boolean: C(true), single: '7', multi: ['7'], person: '7' },
  duration: { text: '1h 30m', longText: '1h 30m', number: 90, integer: 90, duration: 90, date: L(''), dateTime: L(''), time: L(''), boolean: C(true), single: '90', multi: ['90'], person: '90' },
  date: { text: '2024-05-01', longText: '2024-05-01', number: L(0), integer: L(0), duration: L(0), date: '2024-05-01', dateTime: '2024-05-01T00:00', time: L(''), boolean: L(false), single: '2024-05-01', multi: ['2024-05-01'], person: '2024-05-01' },
  dateTime: { text: '2024-05-01T09:30', longText: '2024-05-01T09:30', number: L(0), integer: L(0), duration: L(0), date: '2024-05-01T09:30', dateTime: '2024-05-01T09:30', time: L(''), boolean: L(false), single: '2024-05-01T09:30', multi: ['2024-05-01T09:30'], person: '2024-05-01T09:30' },
  time: { text: '09:30', longText: '09:30', number: L(0), integer: L(0), duration: C(570), date: L(''), dateTime: L(''), time: '09:30', boolean: L(false), single: '09:30', multi: ['09:30'], person: '09:30' },
  boolean: { text: 'true', longText: 'true', number: L(0), integer: L(0), duration: L(0), date: L(''), dateTime: L(''), time: L(''), boolean: true, single: 'true', multi: ['true'], person: 'true' },
  single: { text: 'Alpha', longText: 'Alpha', number: L(0), integer: L(0), duration: L(0), date: L(''), dateTime: L(''), time: L(''), boolean: L(false), single: 'a', multi: ['a'], person: 'a' },
  multi: { text: 'Alpha, Beta', longText: 'Alpha, Beta', number: L(0), integer: L(0), duration: L(0), date: L(''), dateTime: L(''), time: L(''), boolean: L(false), single: 'a,b', multi: ['a', 'b'], person: 'a,b' },
  person: { text: 'Ann', longText: 'Ann', number: L(0), integer: L(0), duration: L(0), date: L(''), dateTime: L(''), time: L(''), boolean: L(false), single: 'p1', multi: ['p1'], person: 'p1' },
  relation: { text: 'First, Second', longText: 'First, Second', number: L(0), integer: L(0), duration: L(0), date: L(''), dateTime: L(''), time: L(''), boolean: L(false), single: C('r1,r2'), multi: ['r1', 'r2'], person: C('r1,r2') },
};
const shown = {
  participants: [{ id: 'p1', name: 'Ann' }],
  relationTargets: {
    Other: {
      schema: { properties: { id: { type: 'string' }, title: { type: 'string' } }, primaryField: 'title' },
      rows: [
        { id: 'r1', title: 'First' },
        { id: 'r2', title: 'Second' },
      ],
    },
  } as RelationTargets,
};

describe('type conversion of stored values', () => {
  const repo = new TableRepository(null as never);
  const cases = Object.entries(table).flatMap(([from, row]) => Object.entries(row).map(([to, expected]) => [from, to, expected] as const));
  it.each(cases)('%s → %s', (from, to, expected) => {
    const rows: ListRow[] = [{ id: 'r', c: kinds[from][1] }];
    const context = { ...shown, field: kinds[from][0] };
    const after = repo.migrateRowsForTypeChange(rows, 'c', kinds[to][0], undefined, context);
    const marked = typeof expected === 'object' && expected !== null && !Array.isArray(expected);
    const lost = marked && 'lost' in expected;
    const changed = marked && 'changed' in expected;
    expect(after[0].c).toEqual(lost ? (expected as { lost: unknown }).lost : changed ? (expected as { changed: unknown }).changed : expected);
    const report = conversionReport(rows, after, 'c', kinds[to][0], context);
    expect([report.cleared, report.altered]).toEqual([lost ? 1 : 0, changed ? 1 : 0]);
  });

  it('covers every pair of the kinds offered, relation targets aside', () => {
    for (const from of Object.keys(kinds)) expect(Object.keys(table[from]).sort()).toEqual(Object.keys(kinds).filter((k) => k !== 'relation').sort());
  });

  it.each([
    ['number', ['', '0', ' $0.00 ', null]],
    ['boolean', ['', '0', 'false', 'No', null]],
    ['date', ['', null]],
  ])('does not count cells that already meant the empty %s', (to, values) => {
    const rows: ListRow[] = values.map((c, i) => ({ id: String(i), c }));
    const after = new TableRepository(null as never).migrateRowsForTypeChange(rows, 'c', kinds[to][0]);
    expect(lostValueCount(rows, after, 'c', kinds[to][0])).toBe(0);
  });

  it.each([
    // A select shown as its label keeps that label as text, not its stored value.
    [{ type: 'array', format: 'single-select', options: [{ value: 'high_priority', label: 'High Priority!' }] }, 'high_priority', kinds.text[0], 'High Priority!', null],
    [kinds.text[0], '3.5', kinds.integer[0], 4, '1 value in "c" changed to fit Number, such as "3.5" to "4". Undo (Ctrl+Z) brings it back.'],
    [kinds.boolean[0], true, kinds.number[0], 0, '1 value in "c" could not be read as Number and was cleared. Undo (Ctrl+Z) brings it back.'],
    [kinds.text[0], '2024-13-45', kinds.date[0], '2025-02-14', '1 value in "c" changed to fit Date, such as "2024-13-45" to "2025-02-14". Undo (Ctrl+Z) brings it back.'],
    [kinds.text[0], '12.0', kinds.number[0], 12, null],
  ] as const)('%j %j becomes %j (%j) and says %j', (fromField, value, toField, stored, message) => {
    const rows: ListRow[] = [{ id: 'r', c: value }];
    const context = { ...shown, field: fromField as FieldSchema };
    const after = new TableRepository(null as never).migrateRowsForTypeChange(rows, 'c', toField, undefined, context);
    expect(after[0].c).toEqual(stored);
    expect(conversionMessage(conversionReport(rows, after, 'c', toField, context), 'c', toField)).toBe(message);
  });

  it('counts cleared and changed cells together in one message', () => {
    const rows: ListRow[] = [{ id: 'a', c: 'x' }, { id: 'b', c: '1.4' }, { id: 'c', c: '2.6' }, { id: 'd', c: '5' }];
    const context = { field: kinds.text[0] };
    const after = new TableRepository(null as never).migrateRowsForTypeChange(rows, 'c', kinds.integer[0], undefined, context);
    expect(conversionMessage(conversionReport(rows, after, 'c', kinds.integer[0], context), 'c', kinds.integer[0])).toBe(
      '1 value in "c" could not be read as Number and was cleared, and 2 changed to fit it, such as "1.4" to "1". Undo (Ctrl+Z) brings them back.',
    );
  });
});

describe('option values from labels', () => {
  it.each([
    ['High Priority!', [], 'high_priority'],
    ['  Done  ', [], 'done'],
    ['Q3 2024 / Plan', [], 'q3_2024_plan'],
    ['!!!', [], 'option_1'],
    ['日本', ['option_1'], 'option_2'],
  ])('%s → %s', (label, taken, value) => {
    expect(optionValueFor(label, taken)).toBe(value);
  });

  it('adds an option once, with the next palette colour, and ignores a duplicate value', () => {
    const one = appendOption([], 'High Priority!')!;
    expect(one).toEqual([{ value: 'high_priority', label: 'High Priority!', color: '#868e96' }]);
    expect(appendOption(one, 'high priority')).toBeNull();
    expect(appendOption(one, '   ')).toBeNull();
    let list = one;
    for (let i = 2; i <= 11; i++) list = appendOption(list, `Option ${i}`)!;
    expect(list[1].color).toBe('#fa5252');
    expect(list[10].color).toBe('#868e96');
  });

  it('gives labels without letters or digits values of their own', () => {
    const list = appendOption(appendOption([], '★')!, '☆')!;
    expect(list.map((o) => o.value)).toEqual(['option_1', 'option_2']);
  });
});

describe('column dialog requests', () => {
  it('builds the request of each value source', () => {
    const named = { ...EMPTY_FORM, title: ' Score ', description: '' };
    expect(buildNewColumnRequest(withSource(named, 'autonumber'))).toEqual({ title: 'Score', type: 'number', format: 'integer', autonumber: true });
    const select = { ...withType(named, 'array'), options: [...options], defaultOptionValue: 'zz' };
    expect(buildNewColumnRequest(select)).toEqual({
      title: 'Score',
      type: 'array',
      format: 'single-select',
      options,
      optionDisplay: 'text',
      optionsSource: 'custom',
    });
    const money = { ...withType(named, 'number'), format: 'currency', decimalPlaces: 2 };
    expect(buildNewColumnRequest(money)).toEqual({ title: 'Score', type: 'number', format: 'currency', decimalPlaces: 2 });
    const link = { ...withType(named, 'relation'), target: 'Other', cardinality: 'one' as const };
    expect(buildNewColumnRequest(link)).toMatchObject({ type: 'relation', relationTarget: { documentName: 'Other', cardinality: 'one' }, createReverseLink: false });
    expect(withSource(link, 'formula').type).toBe('string');
  });

  it.each([
    [{ ...EMPTY_FORM }, false],
    [{ ...EMPTY_FORM, title: 'x' }, true],
    [{ ...withType({ ...EMPTY_FORM, title: 'x' }, 'array') }, false],
    [{ ...withType({ ...EMPTY_FORM, title: 'x' }, 'array'), optionsSource: 'participants' as const }, true],
    [{ ...withType({ ...EMPTY_FORM, title: 'x' }, 'relation') }, false],
    [{ ...withSource({ ...EMPTY_FORM, title: 'x' }, 'formula') }, false],
    [{ ...withSource({ ...EMPTY_FORM, title: 'x' }, 'formula'), formula: 'a + 1' }, true],
  ])('"Add Column" enabled: %#', (form, enabled) => {
    expect(canAddColumn(form)).toBe(enabled);
  });

  it('turns checked cells of a boolean column into the chosen option', () => {
    const form = { ...withType(formFromField({ type: 'boolean', title: 'Done' }), 'array'), options: [...options], booleanTrueValue: 'a' };
    expect(buildTypeChange(form, true)).toMatchObject({ type: 'array', format: 'single-select', booleanTrueValue: 'a' });
    expect(buildTypeChange(form, false).booleanTrueValue).toBeUndefined();
  });
});

describe('column header menu', () => {
  const labels = (field: FieldSchema, extra: Partial<Parameters<typeof headerMenuItems>[0]> = {}) =>
    headerMenuItems({ field, isPrimary: false, isDetail: false, canFit: false, ...extra }).map((i) => i.label);
  it('offers what each kind of column allows', () => {
    expect(labels({ type: 'number', computed: { kind: 'formula', expression: 'a' } })).toEqual(
      expect.arrayContaining(['Change result type…', 'Edit formula…']),
    );
    const lookup = labels({ type: 'string', computed: { kind: 'lookup' } });
    expect(lookup).toContain('Edit lookup…');
    expect(lookup).not.toContain('Change type…');
    const tracking = labels({ type: 'date', computed: { kind: 'created-time' } });
    for (const absent of ['Change type…', 'Set as primary field', 'Delete column']) expect(tracking).not.toContain(absent);
    expect(labels({ type: 'string', wrapText: true })).toContain("Don't wrap text");
    expect(labels({ type: 'string' }, { sortDirection: 'asc', isDetail: true, isPrimary: true })).toEqual([
      'Add column…',
      'Edit name & description…',
      'Wrap text',
      'Change type…',
      'Sort descending',
      'Clear detail field',
      'Delete column',
    ]);
  });
});

describe('option set files', () => {
  it('reads sets only from a list and counts unreadable text as none', () => {
    const warnings: string[] = [];
    expect(parseOptionSets('{"version":1,"sets":{}}')).toEqual([]);
    expect(parseOptionSets('{nope', (m) => warnings.push(m))).toEqual([]);
    expect(warnings).toHaveLength(1);
  });

  it('imports only sets with new ids and says how many', () => {
    const current = [{ id: 'a', name: 'A', options: [] }];
    const text = JSON.stringify({ version: 1, sets: [{ id: 'a', name: 'A2', options: [] }, { id: 'b', name: 'B', options: [] }] });
    expect(importOptionSets(current, text)).toMatchObject({ added: 1, message: 'Imported 1 option set, skipped 1 duplicate.' });
    expect(importOptionSets(current, JSON.stringify({ sets: [{ id: 'a' }, { id: 'a' }] })).message).toBe('Imported 0 option sets, skipped 2 duplicates.');
  });
});
