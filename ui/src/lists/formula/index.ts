// Formula language of lists: parsing, evaluation, the function catalogue and formula columns.

export { FormulaError, FormulaCycleError, isFormulaError, type FormulaErrorKind } from './errors';
export type { FormulaValue } from './values';
export type { FormulaScope } from './evaluator';
export { compileFormula, type CompiledFormula, type FormulaEvaluator } from './compile';
export {
  compileSchemaFormulas,
  hasFormulas,
  evaluateRowFormulas,
  applyRowFormulas,
  toFormulaValue,
  fromFormulaValue,
  FORMULA_ERROR_TEXT,
  type FormulaSet,
  type FormulaEvaluationOptions,
  type FormulaResult,
} from './rows';
export { quoteColumnReference, quoteTextLiteral } from './quote';
export { formulaFunctionCatalogue, FUNCTION_GROUPS, type FunctionInfo, type FunctionGroup } from './functions';
export { FormulaInput, type FormulaInputProps, type FormulaInputColumn } from './FormulaInput';
