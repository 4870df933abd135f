// Column summaries: sum, min, max and average of number columns, and their texts.
import { decimalPlacesOf, formatDuration, minutesPerDay, normalizeField, type FieldSchema } from '../model';
import { formatCurrency, localCurrency } from '../cells/currency';

export type SummaryFunction = 'sum' | 'min' | 'max' | 'avg';
export const SUMMARY_FUNCTIONS: readonly SummaryFunction[] = ['sum', 'min', 'max', 'avg'];
export const SUMMARY_LABELS: Record<SummaryFunction, string> = { sum: 'Sum', min: 'Min', max: 'Max', avg: 'Average' };

export function isSummaryFunction(v: unknown): v is SummaryFunction {
  return v === 'sum' || v === 'min' || v === 'max' || v === 'avg';
}

export function computeSummary(fn: SummaryFunction, values: readonly unknown[]): number | undefined {
  const kept: number[] = [];
  for (const v of values) {
    if (v === null || v === undefined || v === '') continue;
    const n = typeof v === 'number' ? v : Number(v);
    if (Number.isFinite(n)) kept.push(n);
  }
  if (kept.length === 0) return undefined;
  switch (fn) {
    case 'sum':
      return kept.reduce((a, b) => a + b, 0);
    case 'min':
      return Math.min(...kept);
    case 'max':
      return Math.max(...kept);
    case 'avg':
      return kept.reduce((a, b) => a + b, 0) / kept.length;
  }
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
  const present = values.filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
  if (!present.length) return undefined;
  return fn === 'min' ? Math.min(...present) : Math.max(...present);
}

/** A group row's text in a summarised column: label and result, nothing when the result is not a finite number. */
export function groupSummaryText(fn: SummaryFunction, values: readonly unknown[], field: FieldSchema): string {
  const result = groupAggregate(fn, values);
  return result !== undefined && Number.isFinite(result) ? `${SUMMARY_LABELS[fn]} ${formatSummaryValue(result, field, fn)}` : '';
}
