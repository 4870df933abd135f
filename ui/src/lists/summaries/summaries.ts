// Column summaries: sum, min, max and average of number columns, and their texts.
import { decimalPlacesOf, formatDuration, minutesPerDay, normalizeField, type FieldSchema } from '../model';
import { formatCurrency, localCurrency } from '../cells/currency';

export type SummaryFunction = 'sum' | 'min' | 'max' | 'avg';
export const SUMMARY_FUNCTIONS: readonly SummaryFunction[] = ['sum', 'min', 'max', 'avg'];
export const SUMMARY_LABELS: Record<SummaryFunction, string> = { sum: 'Sum', min: 'Min', max: 'Max', avg: 'Average' };

export function isSummaryFunction(v: unknown): v is SummaryFunction {
  return v === 'sum' || v === 'min' || v === 'max' || v === 'avg';
}

// Numbers as they are, texts converted; anything else (lists, booleans) is not a number here.
function readSummaryNumber(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v !== 'string' || v.trim() === '') return undefined;
  const n = Number(v);
  return Number.isFinite(n) ? n : undefined;
}

// One pass without spreading the values into arguments, which overflows on long lists.
function fold(fn: SummaryFunction, numbers: Iterable<number>): number | undefined {
  let count = 0;
  let acc = 0;
  for (const n of numbers) {
    if (fn === 'min') acc = count === 0 || n < acc ? n : acc;
    else if (fn === 'max') acc = count === 0 || n > acc ? n : acc;
    else acc += n;
    count++;
  }
  if (count === 0) return undefined;
  return fn === 'avg' ? acc / count : acc;
}

function* numbersIn(values: readonly unknown[]): Generator<number> {
  for (const v of values) {
    const n = readSummaryNumber(v);
    if (n !== undefined) yield n;
  }
}

export function computeSummary(fn: SummaryFunction, values: readonly unknown[]): number | undefined {
  return fold(fn, numbersIn(values));
}

function fixed(n: number, places: number, grouping: boolean): string {
  try {
    return new Intl.NumberFormat(localCurrency().locale, {
      minimumFractionDigits: places,
      maximumFractionDigits: places,
      useGrouping: grouping,
    }).format(n);
  } catch {
    return n.toFixed(places);
  }
}

export function formatSummaryValue(value: number, field: FieldSchema, fn: SummaryFunction): string {
  const f = normalizeField(field);
  if (f.format === 'duration') return formatDuration(Math.round(value), minutesPerDay(f));
  const places = fn === 'avg' ? Math.max(2, decimalPlacesOf(f)) : decimalPlacesOf(f);
  if (f.format === 'currency') {
    if (fn !== 'avg') return formatCurrency(value);
    const c = localCurrency();
    const text = fixed(value, places, true);
    return c.position === 'suffix' ? `${text} ${c.symbol}` : `${c.symbol}${text}`;
  }
  const text = fixed(value, places, true);
  return f.format === 'percentage' ? `${text}%` : text;
}

/** The footer text: label and result, the label alone without numbers. */
export function summaryText(fn: SummaryFunction, values: readonly unknown[], field: FieldSchema): string {
  const result = computeSummary(fn, values);
  return result === undefined ? SUMMARY_LABELS[fn] : `${SUMMARY_LABELS[fn]} ${formatSummaryValue(result, field, fn)}`;
}

/** A group's aggregate as the table computes it: sums count non-numbers as 0. */
export function groupAggregate(fn: SummaryFunction, values: readonly unknown[]): number | undefined {
  if (fn === 'sum') return values.reduce<number>((a, v) => a + (typeof v === 'number' && Number.isFinite(v) ? v : 0), 0);
  if (fn === 'avg') return computeSummary('avg', values);
  return fold(fn, values.filter((v): v is number => typeof v === 'number' && Number.isFinite(v)));
}

/** A group row's text in a summarised column: label and result, nothing when the result is not a finite number. */
export function groupSummaryText(fn: SummaryFunction, values: readonly unknown[], field: FieldSchema): string {
  const result = groupAggregate(fn, values);
  return result !== undefined && Number.isFinite(result) ? `${SUMMARY_LABELS[fn]} ${formatSummaryValue(result, field, fn)}` : '';
}
