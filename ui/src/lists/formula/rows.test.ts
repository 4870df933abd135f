import { describe, expect, it } from 'vitest';
import type { FieldSchema, ListRow, ListSchema } from '../model';
import { compileFormula } from './compile';
import { FormulaCycleError, FormulaError, isFormulaError } from './errors';
import { quoteColumnReference, quoteTextLiteral } from './quote';
import {
  applyRowFormulas,
  compileSchemaFormulas,
  evaluateRowFormulas,
  fromFormulaValue,
  hasFormulas,
  toFormulaValue,
} from './rows';

const NOW = new Date(2024, 4, 15, 10, 30);
const formula = (expression: string, field: FieldSchema = { type: 'string' }): FieldSchema => ({
  ...field,
  computed: { kind: 'formula', expression },
});
const schemaOf = (properties: Record<string, FieldSchema>): ListSchema => ({
  type: 'object',
  properties: { id: { type: 'string', title: 'Id' }, ...properties },
});

function evaluate(schema: ListSchema, row: Partial<ListRow>, participants = [] as { id: string; name: string }[]) {
  const set = compileSchemaFormulas(schema);
  return evaluateRowFormulas({ id: 'r1', ...row }, schema, set, { now: NOW, participants });
}

const STATUS: FieldSchema = {
  type: 'array',
  format: 'single-select',
  title: 'Status',
  options: [
    { value: 'open', label: 'Open' },
    { value: 'done', label: 'Done' },
  ],
};

describe('row evaluation', () => {
  const tasks = schemaOf({
    status: STATUS,
    due: { type: 'date', format: 'date-only', title: 'Due' },
    state: formula('if Status == "Done" then "Complete" else if Due < today() then "Overdue" else "Open"', {
      type: 'string',
      title: 'State',
    }),
  });

  it.each([
    [{ status: 'open', due: '2024-05-14' }, 'Overdue'],
    [{ status: 'open', due: '' }, 'Open'],
    [{ status: 'open' }, 'Open'],
    [{ status: 'done', due: '2024-05-14' }, 'Complete'],
    [{ status: 'open', due: '2024-05-15' }, 'Open'],
  ])('the status example on %j gives %s', (row, expected) => {
    expect(evaluate(tasks, row).get('state')).toBe(expected);
  });

  it('finds columns by title before key, exact spelling before lower case, earlier column first', () => {
    const schema = schemaOf({
      a: { type: 'number', title: 'Total' },
      Total: { type: 'number', title: 'Sum' },
      b: { type: 'string', title: 'Due date' },
      c: { type: 'string', title: 'due date' },
      out1: formula('Total'),
      out2: formula("'Due date' + 'due date' + 'DUE DATE'"),
      out3: formula('sum + A'),
    });
    const r = evaluate(schema, { a: 1, Total: 2, b: 'x', c: 'y' });
    expect(r.get('out1')).toBe('1');
    // "DUE DATE" lower-cased meets the exact title "due date" first.
    expect(r.get('out2')).toBe('xyy');
    expect(r.get('out3')).toBe('3');
    const single = schemaOf({ b: { type: 'string', title: 'Due date' }, out: formula("'Due date' + 'due date'") });
    expect(evaluate(single, { b: 'x' }).get('out')).toBe('xx');
  });

  it.each([
    ['Price + Tax', { Price: 5 }, { type: 'number' }, 5],
    ['Due + 1', { Due: '2024-01-01' }, { type: 'string' }, 'runtime: Expected a text or number, but got a object instead.'],
    ['Nope', {}, { type: 'string' }, 'runtime: There is no column named "Nope".'],
    ['recordId()', {}, { type: 'string' }, 'r1'],
    ['Price / 0', { Price: 5 }, { type: 'number' }, 0],
    ['Price / 2', { Price: 5 }, { type: 'number', format: 'integer' }, 3],
    ['Due', { Due: '2024-01-02' }, { type: 'string' }, '2024-01-02'],
    ['dateAdd(Due, 90, "m")', { Due: '2024-01-02' }, { type: 'string' }, '2024-01-02T01:30'],
    ['Due', { Due: '2024-01-02' }, { type: 'date', format: 'date-time' }, '2024-01-02T00:00'],
    ['now()', {}, { type: 'date', format: 'date-only' }, '2024-05-15'],
    ['now()', {}, { type: 'date', format: 'time-only' }, '10:30'],
    ['90', {}, { type: 'date', format: 'time-only' }, '01:30'],
    ['-30', {}, { type: 'date', format: 'time-only' }, '23:30'],
    ['blank()', {}, { type: 'boolean' }, false],
    ['blank()', {}, { type: 'number' }, 0],
    ['"done"', {}, STATUS, 'done'],
    ['"Done"', {}, STATUS, 'done'],
    ['("Done", "Open")', {}, { ...STATUS, format: 'multi-select' }, ['done', 'open']],
    ['Price > 2', { Price: 5 }, { type: 'string' }, 'true'],
  ] as Array<[string, Record<string, unknown>, FieldSchema, unknown]>)('%s with %j into %j', (expression, row, field, expected) => {
    const schema = schemaOf({
      Price: { type: 'number' },
      Tax: { type: 'number' },
      Due: { type: 'date' },
      out: formula(expression, field),
    });
    const result = evaluate(schema, row).get('out');
    expect(isFormulaError(result) ? `${result.kind}: ${result.message}` : result).toEqual(expected);
  });

  it('shows a failing formula column to its referrers as the same error', () => {
    const schema = schemaOf({ a: formula('1 + "x" - 1'), b: formula('a'), c: formula('b & 1') });
    const r = evaluate(schema, {});
    const a = r.get('a') as FormulaError;
    const b = r.get('b') as FormulaError;
    expect([b.kind, b.message]).toEqual(['runtime', a.message]);
    expect((r.get('c') as FormulaError).kind).toBe('compile');
  });

  it('converts a formula column result to its type before another formula sees it', () => {
    const schema = schemaOf({
      label: formula('"Done"', STATUS),
      check: formula('label == "Done" and label != "done"', { type: 'boolean' }),
      n: formula('"7"', { type: 'number' }),
      twice: formula('n * 2', { type: 'number' }),
    });
    const r = evaluate(schema, {});
    expect(r.get('label')).toBe('done');
    expect(r.get('check')).toBe(true);
    expect(r.get('twice')).toBe(14);
  });

  it('reports a column without a compiled formula', () => {
    const schema = schemaOf({ a: formula('b + 1', { type: 'number', title: 'A' }), b: formula('1', { type: 'number', title: 'B' }) });
    const set = compileSchemaFormulas(schema);
    set.byKey.delete('b');
    const r = evaluateRowFormulas({ id: 'r1' }, schema, set, { now: NOW });
    expect((r.get('a') as FormulaError).message).toBe('"B" has no formula.');
  });
});

describe('cycles', () => {
  it('fails every column of a cycle with its own key and title', () => {
    const schema = schemaOf({
      A: formula('B + 1', { type: 'number', title: 'Alpha' }),
      B: formula('A + 1', { type: 'number', title: '' }),
      C: formula('1', { type: 'number' }),
    });
    for (const row of [{ id: 'r1' }, { id: 'r2' }]) {
      const r = evaluateRowFormulas(row, schema, compileSchemaFormulas(schema), { now: NOW });
      const a = r.get('A') as FormulaCycleError;
      const b = r.get('B') as FormulaCycleError;
      expect([a.kind, a.columnKey, a.message]).toEqual([
        'cycle',
        'A',
        '"Alpha" refers to itself, directly or through another formula column.',
      ]);
      expect([b.kind, b.columnKey, b.message]).toEqual([
        'cycle',
        'B',
        '"B" refers to itself, directly or through another formula column.',
      ]);
      expect(r.get('C')).toBe(1);
    }
  });

  it('catches a column that refers to itself', () => {
    const schema = schemaOf({ self: formula('self + 1', { type: 'number', title: 'Self' }) });
    const r = evaluate(schema, {}).get('self') as FormulaCycleError;
    expect(r).toBeInstanceOf(FormulaCycleError);
    expect(r.columnKey).toBe('self');
  });

  it('does not take a diamond for a cycle', () => {
    const schema = schemaOf({
      top: formula('left + right', { type: 'number' }),
      left: formula('base * 2', { type: 'number' }),
      right: formula('base * 3', { type: 'number' }),
      base: formula('1', { type: 'number' }),
    });
    expect(evaluate(schema, {}).get('top')).toBe(5);
  });
});

describe('caching', () => {
  function counted(schema: ListSchema, key: string) {
    const set = compileSchemaFormulas(schema);
    const inner = set.byKey.get(key);
    if (inner === undefined || isFormulaError(inner)) throw new Error('no evaluator');
    let calls = 0;
    set.byKey.set(key, (scope) => {
      calls++;
      return inner(scope);
    });
    return { set, calls: () => calls };
  }

  it('evaluates a successful formula column once per row', () => {
    const schema = schemaOf({
      a: formula('b + b + b', { type: 'number' }),
      b: formula('2', { type: 'number' }),
      c: formula('b', { type: 'number' }),
    });
    const { set, calls } = counted(schema, 'b');
    const r = evaluateRowFormulas({ id: 'r1' }, schema, set, { now: NOW });
    expect(r.get('a')).toBe(6);
    expect(calls()).toBe(1);
    evaluateRowFormulas({ id: 'r2' }, schema, set, { now: NOW });
    expect(calls()).toBe(2);
  });

  it('does not cache an error', () => {
    const schema = schemaOf({ a: formula('if b == 1 then 1 else b', { type: 'number' }), b: formula('x') });
    const { set, calls } = counted(schema, 'b');
    evaluateRowFormulas({ id: 'r1' }, schema, set, { now: NOW });
    expect(calls()).toBe(2);
  });
});

describe('values a formula sees', () => {
  const people = [{ id: 'p1', name: 'Ada' }];
  it.each([
    [{ type: 'string', format: 'email' }, 'a@b.c', 'a@b.c'],
    [{ type: 'number', format: 'duration' }, '1h 30m', 90],
    [{ type: 'number' }, undefined, 0],
    [{ type: 'boolean' }, 'TRUE', true],
    [{ type: 'date', format: 'date-only' }, '2024-05-01', new Date(2024, 4, 1)],
    [{ type: 'date', format: 'date-time' }, '2024-05-01T09:30', new Date(2024, 4, 1, 9, 30)],
    [{ type: 'date', format: 'date-time' }, '2024-05-01T09:30:00Z', new Date(Date.UTC(2024, 4, 1, 9, 30))],
    [{ type: 'date' }, '', null],
    [{ type: 'date', format: 'time-only' }, '9pm', 1260],
    [{ type: 'date', format: 'time-only' }, '', null],
    [STATUS, 'done', 'Done'],
    [STATUS, 'later', 'later'],
    [STATUS, undefined, ''],
    [{ ...STATUS, defaultOptionValue: 'done' }, undefined, 'Done'],
    [{ ...STATUS, defaultOptionValue: 'done' }, null, ''],
    [{ ...STATUS, format: 'multi-select' }, ['done', 'x'], ['Done', 'x']],
    [{ type: 'array', format: 'single-select', optionsSource: 'participants' }, 'p1', 'Ada'],
    [{ type: 'array', format: 'single-select', optionsSource: 'recurrence' }, 'FREQ=DAILY;INTERVAL=1', 'Daily'],
    [{ type: 'relation', relation: { targetDocumentId: 'x' } }, ['r2', 'r3'], ['r2', 'r3']],
    [{ type: 'relation' }, undefined, []],
  ] as Array<[FieldSchema, unknown, unknown]>)('%j holding %j', (field, stored, expected) => {
    expect(toFormulaValue(stored, field, people)).toEqual(expected);
  });

  it('turns an invalid date result into the empty value of the column', () => {
    expect(fromFormulaValue(new Date(Number.NaN), { type: 'date' })).toBe('');
    expect(fromFormulaValue(new Date(Number.NaN), { type: 'number' })).toBe(0);
  });
});

describe('formula sets and row output', () => {
  const schema = schemaOf({ n: { type: 'number', title: 'N' }, twice: formula('N * 2', { type: 'number' }), bad: formula('N +') });

  it('compiles formula columns in schema order and fills the symbol map', () => {
    const set = compileSchemaFormulas(schema);
    expect([...set.byKey.keys()]).toEqual(['twice', 'bad']);
    expect(set.symbols.get('N')).toBe('n');
    expect(set.symbols.get('id')).toBe('id');
    expect(hasFormulas(set)).toBe(true);
    const plain = compileSchemaFormulas(schemaOf({ n: { type: 'number' } }));
    expect(hasFormulas(plain)).toBe(false);
    expect(plain.symbols.size).toBe(0);
  });

  it('writes results into a copy of the row and #ERROR where a formula failed', () => {
    const row = { id: 'r1', n: 4 };
    const out = applyRowFormulas(row, schema, compileSchemaFormulas(schema), { now: NOW });
    expect(out).toEqual({ id: 'r1', n: 4, twice: 8, bad: '#ERROR' });
    expect(row).toEqual({ id: 'r1', n: 4 });
    const plain = schemaOf({ n: { type: 'number' } });
    expect(applyRowFormulas(row, plain, compileSchemaFormulas(plain))).toBe(row);
  });

  it('keeps an own "__proto__" key of a row read from JSON as a plain value', () => {
    const row = JSON.parse('{"id":"r1","n":2,"__proto__":{"polluted":true}}') as ListRow;
    const out = applyRowFormulas(row, schema, compileSchemaFormulas(schema), { now: NOW });
    expect(Object.getPrototypeOf(out)).toBe(Object.prototype);
    expect(Object.prototype.hasOwnProperty.call(out, '__proto__')).toBe(true);
    expect((out as Record<string, unknown>).polluted).toBeUndefined();
    expect(out.twice).toBe(4);
  });
});

describe('quoting', () => {
  it.each([
    ['Status', 'Status'],
    ['$cost_2', '$cost_2'],
    ['Due date', "'Due date'"],
    ["it's", "'it\\'s'"],
    ['a\\b', "'a\\\\b'"],
    ['2nd', "'2nd'"],
    ['a.b', "'a.b'"],
    ['Straße', "'Straße'"],
    ['true', "'true'"],
    ['in', "'in'"],
  ])('column %j is written %s and reads back', (title, written) => {
    expect(quoteColumnReference(title)).toBe(written);
    const compiled = compileFormula(written);
    if (isFormulaError(compiled)) throw compiled;
    expect(compiled({ now: NOW, rowId: '', resolve: (name) => `<${name}>` })).toBe(`<${title}>`);
  });

  it.each([['plain'], ['say "hi"'], ['back\\slash'], ['']])('text %j reads back', (text) => {
    const compiled = compileFormula(quoteTextLiteral(text));
    if (isFormulaError(compiled)) throw compiled;
    expect(compiled({ now: NOW, rowId: '', resolve: () => null })).toBe(text);
  });

  it('recognises formula errors by their marker', () => {
    expect(isFormulaError({ isVornFormulaError: true, kind: 'runtime', message: 'x' })).toBe(true);
    expect(isFormulaError(new Error('x'))).toBe(false);
    expect(isFormulaError(null)).toBe(false);
  });
});
