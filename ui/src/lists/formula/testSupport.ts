// Test helper: evaluates one formula against a fixed set of named values.

import { compileFormula } from './compile';
import { isFormulaError, runtimeError, type FormulaError } from './errors';
import type { FormulaValue } from './values';

export const TEST_NOW = new Date(2024, 4, 15, 10, 30, 0); // Wednesday 15 May 2024, 10:30 local

export function run(
  expression: string,
  values: Record<string, unknown> = {},
  now: Date = TEST_NOW,
  rowId = 'row1',
): FormulaValue | FormulaError {
  const compiled = compileFormula(expression);
  if (isFormulaError(compiled)) return compiled;
  return compiled({
    now,
    rowId,
    resolve(name) {
      if (Object.prototype.hasOwnProperty.call(values, name)) return values[name];
      throw runtimeError(`There is no column named "${name}".`);
    },
  });
}

/** The error message, or the value itself. */
export function outcome(expression: string, values: Record<string, unknown> = {}): unknown {
  const r = run(expression, values);
  return isFormulaError(r) ? `${r.kind}: ${r.message}` : r;
}
