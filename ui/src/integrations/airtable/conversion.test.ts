import { describe, expect, it } from 'vitest';
import { importStepText } from './AirtableImportWizard';
import { translateAirtableFormula } from './formula';
import { airtableColourHex, airtableFieldToColumn, choicesToOptions, recordsToList } from './conversion';

const fields = {
  nameById: new Map([
    ['fldAmount', 'Amount'],
    ['fldA', 'A'],
    ['fldB', 'B'],
    ['fldGone', 'Gone'],
  ]),
  importableIds: new Set(['fldAmount', 'fldA', 'fldB']),
};

describe('translateAirtableFormula', () => {
  it.each([
    ['IF({fldAmount} >= 10, {fldAmount} * 2)', '(if Amount >= 10 then Amount * 2 else blank())'],
    ['{fldA} & {fldB}', 'A + B'],
    ['SWITCH({fldA}, 1, "one", 2, "two", "other")', '(if A == 1 then "one" else (if A == 2 then "two" else "other"))'],
    ['AND({fldA}, NOT({fldB}))', '(A and (not B))'],
    ['MOD({fldAmount}, 3)', '(Amount mod 3)'],
    ['UPPER(TRIM({fldA}))', 'upper(trim(A))'],
  ])('%s', (formula, expression) => {
    expect(translateAirtableFormula(formula, fields)).toEqual({ ok: true, expression });
  });

  it.each([
    ['XOR({fldA}, {fldB})', 'XOR() has no Vorn equivalent — Vorn has no exclusive-or operator'],
    ['IF({fldA})', 'IF() needs at least a condition and a result'],
    ['NOT({fldA}, {fldB})', 'NOT() takes exactly one argument'],
    ['({fldA}', 'a bracket is never closed'],
    ['{fldA})', 'there are more closing brackets than opening ones'],
    ['FOO({fldA})', 'FOO() has no Vorn equivalent'],
  ])('refuses %s', (formula, reason) => {
    expect(translateAirtableFormula(formula, fields)).toEqual({ ok: false, reason });
  });
});

describe('choicesToOptions', () => {
  it('slugs names, numbers clashes, falls back to the id and maps colours', () => {
    const options = choicesToOptions([
      { id: 'sel1', name: 'In progress', color: 'blueLight2' },
      { id: 'sel2', name: 'In-progress', color: 'redDark1' },
      { id: 'sel3', name: '!!!', color: 'chartreuse' },
    ]);
    expect(options.map((o) => o.value)).toEqual(['in_progress', 'in_progress_1', 'sel3']);
    expect(options[0]).toMatchObject({ label: 'In progress', externalValue: 'In progress', color: '#228be6' });
    expect(options[1].color).toBe(airtableColourHex('red'));
    expect(options[2]).not.toHaveProperty('color');
  });
});

describe('airtableFieldToColumn', () => {
  it.each([
    [{ id: 'f', name: 'Share', type: 'percent', options: { precision: 1 } }, { type: 'number', format: 'percentage', decimalPlaces: 1 }, null],
    [
      { id: 'f', name: 'Time', type: 'duration', options: { durationFormat: 'h:mm:ss' } },
      { type: 'number', format: 'duration' },
      'Time (duration): seconds rounded away — Vorn durations are whole minutes',
    ],
    [
      { id: 'f', name: 'Price', type: 'currency', options: { precision: 2, symbol: '€' } },
      { type: 'number', format: 'currency', decimalPlaces: 2 },
      'Price (currency): symbol "€" dropped — Vorn has no currency-symbol setting',
    ],
  ])('%o', (field, column, warning) => {
    const converted = airtableFieldToColumn(field, false);
    expect(converted?.schema).toMatchObject(column);
    expect(converted?.warning ?? null).toBe(warning);
  });
});

describe('the import\'s progress line', () => {
  it.each([
    [{ currentTable: null, completed: 0, total: 2 }, 'Starting the import…'],
    [{ currentTable: 'Staff', completed: 0, total: 2 }, 'Reading "Staff"…'],
    [{ currentTable: null, completed: 2, total: 2 }, 'Writing the workbook…'],
  ])('%o', (progress, text) => {
    expect(importStepText(progress)).toBe(text);
  });
});

describe('recordsToList', () => {
  const table = {
    id: 'tbl',
    name: 'Jobs',
    primaryFieldId: 'fldName',
    fields: [
      { id: 'fldName', name: 'Name', type: 'singleLineText' },
      { id: 'fldTime', name: 'Time', type: 'number', options: { precision: 0 } },
      { id: 'fldTwice', name: 'Twice', type: 'formula', options: { formula: '{fldTime} * 2', isValid: true, result: { type: 'number' } } },
      { id: 'fldOdd', name: 'Odd', type: 'formula', options: { formula: 'NO_SUCH_FUNCTION({fldTime})', isValid: true, result: { type: 'number' } } },
    ],
  };
  const records = [{ id: 'rec1', createdTime: '2026-01-01T00:00:00.000Z', fields: { Name: 'One', Time: 3, Twice: 6, Odd: 7 } }];

  it.each([
    ['Twice', 'a converted formula computes its column and stores nothing', null],
    ['Odd', 'a formula kept as a snapshot stores the value Airtable computed', 7],
  ])('%s: %s', (title, _what, stored) => {
    const { list } = recordsToList(table as never, records as never, true);
    const at = list.columns.findIndex((key) => list.schema.properties[key]?.title === title);
    expect(at).toBeGreaterThan(0);
    expect(list.rows[0][at]).toBe(stored);
  });
});
