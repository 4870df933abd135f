// Formula columns of a list: compiling a schema's formulas and evaluating them for one row.

import {
  coerceValue,
  columnTitle,
  defaultValue,
  formatDateValue,
  isFormulaField,
  minutesToTimeOfDay,
  normalizeField,
  optionsOf,
  parseDateTime,
  timeOfDayMinutes,
  type FieldSchema,
  type ListRow,
  type ListSchema,
  type Participant,
} from '../model';
import { compileFormula, type CompiledFormula } from './compile';
import { FormulaCycleError, isFormulaError, runtimeError, toFormulaError } from './errors';
import type { FormulaScope } from './evaluator';
import { isLocalMidnight, isValidDate, type FormulaValue } from './values';

export interface FormulaSet {
  /** Compiled formula of every formula column, in schema property order. */
  byKey: Map<string, CompiledFormula>;
  /** Name → column key; empty when the schema has no formula column. */
  symbols: Map<string, string>;
}

export interface FormulaEvaluationOptions {
  now?: Date;
  participants?: readonly Participant[] | null;
}

export type FormulaResult = unknown;

function formulaExpression(field: FieldSchema): string {
  const expression = field.computed?.expression;
  return typeof expression === 'string' ? expression : '';
}

function properties(schema: ListSchema | null | undefined): Record<string, FieldSchema> {
  const props = schema?.properties;
  return props && typeof props === 'object' ? props : {};
}

export function compileSchemaFormulas(schema: ListSchema | null | undefined): FormulaSet {
  const props = properties(schema);
  const byKey = new Map<string, CompiledFormula>();
  for (const [key, field] of Object.entries(props)) {
    if (isFormulaField(field)) byKey.set(key, compileFormula(formulaExpression(field)));
  }
  const symbols = new Map<string, string>();
  if (byKey.size > 0) {
    const entries = Object.entries(props);
    const titleOf = (field: FieldSchema): string => (typeof field?.title === 'string' ? field.title : '');
    // A title beats a key, an exact spelling beats a lower-cased one, the earlier column wins.
    const passes: Array<(key: string, field: FieldSchema) => string> = [
      (_key, field) => titleOf(field),
      (key) => key,
      (_key, field) => titleOf(field).toLowerCase(),
      (key) => key.toLowerCase(),
    ];
    for (const nameOf of passes) {
      for (const [key, field] of entries) {
        const name = nameOf(key, field);
        if (name !== '' && !symbols.has(name)) symbols.set(name, key);
      }
    }
  }
  return { byKey, symbols };
}

export function hasFormulas(formulaSet: FormulaSet): boolean {
  return formulaSet.byKey.size > 0;
}

const CALENDAR_DATE = /^\d{4}-\d{2}-\d{2}$/;

/** The value a formula sees for a stored cell of the column. */
export function toFormulaValue(
  value: unknown,
  field: FieldSchema,
  participants?: readonly Participant[] | null,
): FormulaValue {
  const f = normalizeField(field);
  // A stored calendar date reads the same with or without the store's round trip, so skip it.
  if (f.type === 'date' && f.format !== 'time-only' && typeof value === 'string' && CALENDAR_DATE.test(value)) {
    return parseDateTime(value);
  }
  // Only an absent cell takes the column's default; a stored null is coerced like any other value.
  const stored = coerceValue(value === undefined ? defaultValue(f) : value, f);
  switch (f.type) {
    case 'date': {
      const text = typeof stored === 'string' ? stored : '';
      if (f.format === 'time-only') return timeOfDayMinutes(text);
      if (text === '') return null;
      return parseDateTime(text);
    }
    case 'array': {
      if (f.format === 'group') return Array.isArray(stored) ? (stored as FormulaValue[]) : [];
      const options = optionsOf(f, participants);
      const label = (v: string): string => options.find((o) => o.value === v)?.label ?? v;
      if (f.format === 'multi-select') return Array.isArray(stored) ? stored.map((v) => label(String(v))) : [];
      return label(typeof stored === 'string' ? stored : '');
    }
    case 'relation':
      return Array.isArray(stored) ? stored.map((v) => String(v)) : [];
    default:
      return stored as FormulaValue;
  }
}

/** The stored form of a formula result for the column. */
export function fromFormulaValue(result: unknown, field: FieldSchema): unknown {
  const f = normalizeField(field);
  if (f.type === 'date' && f.format === 'time-only') {
    if (typeof result === 'number' && Number.isFinite(result)) return minutesToTimeOfDay(result);
    if (isValidDate(result)) return minutesToTimeOfDay(result.getHours() * 60 + result.getMinutes());
  }
  if (result instanceof Date) {
    if (!isValidDate(result)) return coerceValue('', f);
    const withTime = f.type === 'date' ? f.format === 'date-time' : !isLocalMidnight(result);
    return coerceValue(formatDateValue(result, withTime), f);
  }
  if (result === null || result === undefined) return coerceValue('', f);
  return coerceValue(result, f);
}

// Each formula sees the same columns, so the normalised fields of a schema are kept with it.
const normalizedFields = new WeakMap<object, Map<string, FieldSchema | undefined>>();

function fieldLookup(props: Record<string, FieldSchema>): Map<string, FieldSchema | undefined> {
  let fields = normalizedFields.get(props);
  if (fields === undefined) {
    fields = new Map();
    normalizedFields.set(props, fields);
  }
  return fields;
}

/** One row's evaluation: results of formula columns and cell values, each worked out once. */
class RowEvaluation implements FormulaScope {
  readonly results = new Map<string, unknown>();
  private readonly inProgress = new Set<string>();
  private readonly reads = new Map<string, FormulaValue>();

  constructor(
    private readonly row: ListRow,
    private readonly props: Record<string, FieldSchema>,
    private readonly fields: Map<string, FieldSchema | undefined>,
    private readonly formulaSet: FormulaSet,
    readonly now: Date,
    readonly rowId: string,
    private readonly participants: readonly Participant[] | null,
  ) {}

  private fieldOf(key: string): FieldSchema | undefined {
    let field = this.fields.get(key);
    if (field === undefined && !this.fields.has(key)) {
      const stored = Object.prototype.hasOwnProperty.call(this.props, key) ? this.props[key] : undefined;
      field = stored === undefined ? undefined : normalizeField(stored ?? {});
      this.fields.set(key, field);
    }
    return field;
  }

  evaluateColumn(key: string): unknown {
    if (this.results.has(key)) return this.results.get(key);
    const field = this.fieldOf(key);
    const compiled = this.formulaSet.byKey.get(key);
    if (compiled === undefined) return runtimeError(`"${columnTitle(key, field)}" has no formula.`);
    if (isFormulaError(compiled)) return compiled;
    if (this.inProgress.has(key)) return new FormulaCycleError(key, columnTitle(key, field));
    this.inProgress.add(key);
    let result: unknown;
    try {
      result = compiled(this);
    } catch (failure) {
      result = toFormulaError(failure, 'runtime');
    } finally {
      this.inProgress.delete(key);
    }
    if (isFormulaError(result)) return toFormulaError(result, 'runtime');
    const converted = fromFormulaValue(result, field ?? {});
    this.results.set(key, converted);
    return converted;
  }

  resolve(name: string): unknown {
    const symbols = this.formulaSet.symbols;
    const key = symbols.get(name) ?? symbols.get(name.toLowerCase());
    const field = key === undefined ? undefined : this.fieldOf(key);
    if (key === undefined || field === undefined) throw runtimeError(`There is no column named "${name}".`);
    if (isFormulaField(field) || this.formulaSet.byKey.has(key)) {
      const value = this.evaluateColumn(key);
      // The referring formula fails with the same error, so a cycle keeps its column key.
      if (isFormulaError(value)) throw value;
      return toFormulaValue(value, field, this.participants);
    }
    let value = this.reads.get(key);
    if (value === undefined && !this.reads.has(key)) {
      value = toFormulaValue(this.row[key], field, this.participants);
      this.reads.set(key, value);
    }
    return value;
  }
}

function startEvaluation(
  row: ListRow,
  schema: ListSchema,
  formulaSet: FormulaSet,
  options: FormulaEvaluationOptions,
): RowEvaluation {
  const props = properties(schema);
  return new RowEvaluation(
    row,
    props,
    fieldLookup(props),
    formulaSet,
    options.now ?? new Date(),
    typeof row?.id === 'string' ? row.id : '',
    options.participants ?? null,
  );
}

export function evaluateRowFormulas(
  row: ListRow,
  schema: ListSchema,
  formulaSet: FormulaSet,
  options: FormulaEvaluationOptions = {},
): Map<string, FormulaResult> {
  const results = new Map<string, FormulaResult>();
  if (!hasFormulas(formulaSet)) return results;
  const evaluation = startEvaluation(row, schema, formulaSet, options);
  for (const key of formulaSet.byKey.keys()) {
    results.set(key, evaluation.evaluateColumn(key));
  }
  return results;
}

export const FORMULA_ERROR_TEXT = '#ERROR';

/** A copy of the row with formula results filled in, "#ERROR" where a formula failed. */
export function applyRowFormulas(
  row: ListRow,
  schema: ListSchema,
  formulaSet: FormulaSet,
  options: FormulaEvaluationOptions = {},
): ListRow {
  if (!hasFormulas(formulaSet)) return row;
  const evaluation = startEvaluation(row, schema, formulaSet, options);
  // Object.assign copies far faster than a spread when keys are added afterwards, but it would set
  // the prototype from an own "__proto__" key (JSON text can carry one), so such rows are spread.
  const copy: ListRow = Object.prototype.hasOwnProperty.call(row, '__proto__') ? { ...row } : Object.assign({}, row);
  for (const key of formulaSet.byKey.keys()) {
    const value = evaluation.evaluateColumn(key);
    copy[key] = isFormulaError(value) ? FORMULA_ERROR_TEXT : value;
  }
  return copy;
}
