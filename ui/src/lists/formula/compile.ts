// Compiling a formula text into an evaluator that never throws.

import { FormulaError, toFormulaError } from './errors';
import { evaluate, type FormulaScope } from './evaluator';
import { SyntaxFailure } from './lexer';
import { parseFormula, type Node } from './parser';
import type { FormulaValue } from './values';

export type FormulaEvaluator = (scope: FormulaScope) => FormulaValue | FormulaError;

export type CompiledFormula = FormulaEvaluator | FormulaError;

export function compileFormula(text: string): CompiledFormula {
  const source = typeof text === 'string' ? text.trim() : '';
  if (source === '') return new FormulaError('compile', 'The formula is empty.');
  let tree: Node;
  try {
    tree = parseFormula(source);
  } catch (failure) {
    if (failure instanceof SyntaxFailure) return new FormulaError('compile', failure.message);
    return toFormulaError(failure, 'compile');
  }
  // The scope travels with the call, so a formula evaluated inside another sees its own row.
  return (scope: FormulaScope) => {
    try {
      const value = evaluate(tree, scope);
      return value === undefined ? null : (value as FormulaValue);
    } catch (failure) {
      return toFormulaError(failure, 'runtime');
    }
  };
}
