// Walks a parsed formula against one row's scope. Failures are thrown as FormulaError and caught by the caller.

import { runtimeError } from './errors';
import { lookupFunction, type CallContext } from './functions';
import type { CompareOp, Node } from './parser';
import {
  expectBoolean,
  expectList,
  expectNumber,
  expectText,
  expectTextOrNumber,
  isBlank,
  isList,
  readDecimal,
  sameValue,
  unwrap,
} from './values';

/** One row evaluation: the instant, the row id, and the column values by name. */
export interface FormulaScope {
  now: Date;
  rowId: string;
  resolve(name: string): unknown;
}

/** Blank for equality: null (or absent) or the empty text. */
function isEqBlank(v: unknown): boolean {
  return v === null || v === undefined || v === '';
}

function comparable(v: unknown): unknown {
  const u = unwrap(v);
  return u instanceof Date ? u.getTime() : u;
}

export function formulaEquals(a: unknown, b: unknown): boolean {
  if (isEqBlank(a) || isEqBlank(b)) return isEqBlank(a) && isEqBlank(b);
  const x = comparable(a);
  const y = comparable(b);
  if (isList(x) && isList(y)) return x.length === y.length && x.every((item, i) => formulaEquals(item, y[i]));
  return x === y;
}

function orderNumber(v: unknown): number {
  if (typeof v === 'number') return v;
  if (typeof v === 'boolean') return v ? 1 : 0;
  if (typeof v === 'string') return readDecimal(v);
  return Number.NaN;
}

/** <, <=, >, >=: false with a blank side; texts by code unit order; otherwise finite numbers only. */
function order(op: '<' | '<=' | '>' | '>=', a: unknown, b: unknown): boolean {
  if (isBlank(a) || isBlank(b)) return false;
  const x = comparable(a);
  const y = comparable(b);
  if (typeof x === 'string' && typeof y === 'string') return compareValues(op, x, y);
  const nx = orderNumber(x);
  const ny = orderNumber(y);
  if (!Number.isFinite(nx) || !Number.isFinite(ny)) return false;
  return compareValues(op, nx, ny);
}

function compareValues<T extends string | number>(op: '<' | '<=' | '>' | '>=', x: T, y: T): boolean {
  switch (op) {
    case '<':
      return x < y;
    case '<=':
      return x <= y;
    case '>':
      return x > y;
    default:
      return x >= y;
  }
}

function compare(op: CompareOp, a: unknown, b: unknown): boolean {
  switch (op) {
    case '==':
      return formulaEquals(a, b);
    case '!=':
      return !formulaEquals(a, b);
    case '~=': {
      const pattern = expectText(b);
      return new RegExp(pattern).test(expectText(a));
    }
    default:
      return order(op, a, b);
  }
}

/** Every item of the left side occurs among the right side's items. */
function isSubset(a: unknown, b: unknown): boolean {
  const left = expectList(a);
  const right = expectList(b);
  return left.every((item) => right.some((candidate) => sameValue(item, candidate)));
}

// A plain loop: this runs for every call of every row, and a callback per call adds up.
function evaluateAll(nodes: readonly Node[], scope: FormulaScope): unknown[] {
  const values = new Array<unknown>(nodes.length);
  for (let i = 0; i < nodes.length; i++) values[i] = evaluate(nodes[i], scope);
  return values;
}

export function evaluate(node: Node, scope: FormulaScope): unknown {
  switch (node.kind) {
    case 'number':
    case 'text':
    case 'boolean':
      return node.value;
    case 'ref':
      return scope.resolve(node.name);
    case 'list':
      return evaluateAll(node.items, scope);
    case 'call': {
      const args = evaluateAll(node.args, scope);
      const fn = lookupFunction(node.name);
      if (!fn) throw runtimeError(`Unknown function: ${node.name}()`);
      const ctx: CallContext = { now: scope.now, rowId: scope.rowId };
      return fn(args, ctx);
    }
    case 'unary': {
      const v = evaluate(node.operand, scope);
      return node.op === '-' ? -expectNumber(v) : !expectBoolean(v);
    }
    case 'if':
      return expectBoolean(evaluate(node.test, scope)) ? evaluate(node.then, scope) : evaluate(node.else, scope);
    case 'chain': {
      let left = evaluate(node.operands[0], scope);
      for (let i = 0; i < node.ops.length; i++) {
        const right = evaluate(node.operands[i + 1], scope);
        if (!compare(node.ops[i], left, right)) return false;
        left = right;
      }
      return true;
    }
    case 'member':
      evaluate(node.object, scope);
      throw runtimeError(`Property “${node.name}” does not exist.`);
    case 'binary':
      return evaluateBinary(node, scope);
  }
}

function evaluateBinary(node: Extract<Node, { kind: 'binary' }>, scope: FormulaScope): unknown {
  if (node.op === 'and') {
    return expectBoolean(evaluate(node.left, scope)) && expectBoolean(evaluate(node.right, scope));
  }
  if (node.op === 'or') {
    return expectBoolean(evaluate(node.left, scope)) || expectBoolean(evaluate(node.right, scope));
  }
  const a = evaluate(node.left, scope);
  const b = evaluate(node.right, scope);
  switch (node.op) {
    case '+': {
      const x = expectTextOrNumber(a);
      const y = expectTextOrNumber(b);
      return typeof x === 'number' && typeof y === 'number' ? x + y : String(x) + String(y);
    }
    case '-':
      return expectNumber(a) - expectNumber(b);
    case '*':
      return expectNumber(a) * expectNumber(b);
    case '/':
      return expectNumber(a) / expectNumber(b);
    case '^':
      return Math.pow(expectNumber(a), expectNumber(b));
    case 'mod': {
      const x = expectNumber(a);
      const y = expectNumber(b);
      return ((x % y) + y) % y;
    }
    case 'in':
      return isSubset(a, b);
    case 'notIn':
      return !isSubset(a, b);
  }
}
