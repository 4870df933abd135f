import { describe, expect, it } from 'vitest';
import { computeSummary, formatSummaryValue, groupAggregate, groupSummaryText, summaryText } from '.';

describe('column summaries', () => {
  const mixed = [1, '2', '', 'abc', null];
  it.each([
    ['sum', 3],
    ['min', 1],
    ['max', 2],
    ['avg', 1.5],
  ] as const)('%s of mixed values', (fn, expected) => {
    expect(computeSummary(fn, mixed)).toBe(expected);
  });

  it.each([
    ['avg', [10, 15], { type: 'number', format: 'percentage' }, 'Average 12.50%'],
    ['sum', [10, 15], { type: 'number', format: 'percentage' }, 'Sum 25%'],
    ['sum', [300, 300], { type: 'number', format: 'duration', dayLengthHours: 8 }, 'Sum 1d 2h'],
    ['avg', [1, '2', '', 'abc'], { type: 'number' }, 'Average 1.50'],
    ['max', ['x', ''], { type: 'number' }, 'Max'],
  ] as const)('%s text of %j', (fn, values, field, expected) => {
    expect(summaryText(fn, values, field)).toBe(expected);
  });

  it('duration zero reads 0m; currency sum uses the currency form', () => {
    expect(formatSummaryValue(0, { type: 'number', format: 'duration' }, 'sum')).toBe('0m');
    expect(formatSummaryValue(5, { type: 'number', format: 'currency' }, 'avg')).toMatch(/5\.00/);
  });

  it('group sums count non-numbers as 0', () => {
    expect(groupAggregate('sum', ['a', ''])).toBe(0);
    expect(groupAggregate('min', ['a'])).toBeUndefined();
  });

  it.each([
    ['sum', ['a', ''], 'Sum 0'],
    ['sum', [2, 3], 'Sum 5'],
    ['min', ['a'], ''],
    ['max', [4, 'x', 9], 'Max 9'],
    ['avg', [], ''],
  ] as const)('group row text of %s over %j is %j', (fn, values, expected) => {
    expect(groupSummaryText(fn, values, { type: 'number' })).toBe(expected);
  });
});

describe('summaries over long and odd columns', () => {
  const many = Array.from({ length: 200_000 }, (_, i) => (i % 7 === 0 ? '' : i));
  it.each([
    ['min', 1],
    ['max', 199_999],
  ] as const)('%s of 200,000 values', (fn, expected) => {
    expect(computeSummary(fn, many)).toBe(expected);
    expect(groupAggregate(fn, many)).toBe(expected);
  });

  it.each([
    ['booleans and lists are not numbers', [true, [5], 2], 2],
    ['blank texts are skipped', ['  ', 4], 4],
    ['numeric texts count', [' 1.5 ', 1], 2.5],
    ['infinite values are skipped', [Infinity, 'Infinity', 3], 3],
  ] as const)('%s', (_name, values, sum) => {
    expect(computeSummary('sum', values)).toBe(sum);
  });
});
