// The one error type of the formula language, shared by compile, runtime and cycle failures.

export type FormulaErrorKind = 'compile' | 'runtime' | 'cycle';

export class FormulaError extends Error {
  readonly kind: FormulaErrorKind;
  readonly isVornFormulaError = true as const;

  constructor(kind: FormulaErrorKind, message: string) {
    super(message);
    this.name = 'FormulaError';
    this.kind = kind;
  }
}

export class FormulaCycleError extends FormulaError {
  readonly columnKey: string;

  constructor(columnKey: string, title: string) {
    super('cycle', `"${title}" refers to itself, directly or through another formula column.`);
    this.name = 'FormulaCycleError';
    this.columnKey = columnKey;
  }
}

/** Any object carrying the marker counts, so errors survive being copied between modules. */
export function isFormulaError(value: unknown): value is FormulaError {
  return (
    typeof value === 'object' &&
    value !== null &&
    (value as { isVornFormulaError?: unknown }).isVornFormulaError === true
  );
}

/** Wraps any failure; a value that already is a formula error is kept as it is. */
export function toFormulaError(failure: unknown, kind: FormulaErrorKind): FormulaError {
  if (isFormulaError(failure)) return failure;
  const message = failure instanceof Error ? failure.message : String(failure);
  return new FormulaError(kind, message);
}

export function runtimeError(message: string): FormulaError {
  return new FormulaError('runtime', message);
}
