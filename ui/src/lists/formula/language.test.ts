import { describe, expect, it } from 'vitest';
import { compileFormula } from './compile';
import { isFormulaError } from './errors';
import { outcome, run } from './testSupport';

const LOGICAL_TEXT = 'runtime: Expected a logical value (“true” or “false”), but got a text instead.';

describe('precedence and associativity', () => {
  it.each([
    ['2 ^ 3 ^ 2', 512],
    ['-2 ^ 2', -4],
    ['2 ^ -1', 0.5],
    ['7 mod -3', -2],
    ['-7 mod 3', 2],
    ['7 % 3', 1],
    ['1 + 2 * 3', 7],
    ['(1 + 2) * 3', 9],
    ['10 - 4 - 3', 3],
    ['12 / 3 / 2', 2],
    ['2 * 3 mod 4', 2],
    ['1 < 2 < 3', true],
    ['3 > 2 > 1', true],
    ['1 < 3 < 2', false],
    ['1 == 1 != 2', true],
    ['1 + 1 == 2', true],
    ['not true == false', true],
    ['not (1 == 2)', true],
    ['true or false and false', true],
    ['(true or false) and false', false],
    ['1 in (1, 2) and true', true],
    ['1 + 1 in (2, 3)', true],
    ['if true then 1 else 2 + 3', 1],
    ['if false then 1 else 2 + 3', 5],
    ['if false then 1 else if true then 2 else 3', 2],
    ['1 + if false then 1 else 2 * 3', 7],
    ['true ? 1 : 2', 1],
    ['false ? 1 : false ? 2 : 3', 3],
    ['false or true ? "y" : "n"', 'y'],
    ['if false then 0 else true ? 1 : 2', 1],
    ['- - 2', 2],
    ['(1, 2, 3)', [1, 2, 3]],
    ['((1))', 1],
  ])('%s', (expression, expected) => {
    expect(outcome(expression)).toEqual(expected);
  });

  it('chains comparisons evaluating the middle operand once and stopping early', () => {
    let calls = 0;
    const values = new Proxy({} as Record<string, unknown>, {
      has: () => true,
      getOwnPropertyDescriptor: () => ({ configurable: true, enumerable: true, value: 0 }),
      get: (_t, name) => {
        if (name === 'mid') calls++;
        if (name === 'boom') throw new Error('should not be evaluated');
        return name === 'mid' ? 2 : 0;
      },
    });
    expect(run('1 < mid < 3', values)).toBe(true);
    expect(calls).toBe(1);
    expect(run('3 < mid < boom', values)).toBe(false);
  });
});

describe('keywords and names', () => {
  it.each([
    ['not (Done)', { Done: true }, false],
    ['not Done', { Done: false }, true],
    ['if (a) then b else c', { a: true, b: 1, c: 2 }, 1],
    ["'In' + 1", { In: 1 }, 2],
    ["'true'", { true: 'column' }, 'column'],
    ['true', { true: 'column' }, true],
    ['android', { android: 3 }, 3],
    ['order', { order: 4 }, 4],
    ['a.b', { 'a.b': 5 }, 5],
    ['$x + _y', { $x: 1, _y: 2 }, 3],
    ["'Due date'", { 'Due date': 'd' }, 'd'],
    ["'it\\'s'", { "it's": 1 }, 1],
    ["'back\\\\slash'", { 'back\\slash': 2 }, 2],
    ['"say \\"hi\\""', {}, 'say "hi"'],
    ['1 not  in (2, 3)', {}, true],
    ['1 not\nin (1, 3)', {}, false],
    ['and', { and: 7 }, 7],
  ])('%s', (expression, values, expected) => {
    expect(outcome(expression, values)).toEqual(expected);
  });

  it.each([
    ['not(Done)'],
    ['if(a) then b else c'],
    ['x in(1, 2)'],
    ['if a then b'],
    ['12.'],
    ['.5'],
    ['1.2.3'],
    ['1e3'],
    ["'a\\x'"],
    ['"a\\n"'],
    ['a = b'],
    ['()'],
    ['(1, )'],
    ['f(1,'],
    ['1 +'],
    ['a b'],
  ])('%s is a compile error', (expression) => {
    const r = compileFormula(expression);
    expect(isFormulaError(r) && r.kind).toBe('compile');
  });
});

describe('compile error texts', () => {
  it.each([
    ['', 'The formula is empty.'],
    ['   \n ', 'The formula is empty.'],
    [
      '1 +',
      "Parse error on line 1:\n1 +\n---^\nExpecting '-', 'not', 'if', '(', 'Number', 'Symbol', 'String', got 'EndOfExpression'",
    ],
    [
      '1\n+\n*',
      "Parse error on line 2:\n1+*\n--^\nExpecting '-', 'not', 'if', '(', 'Number', 'Symbol', 'String', got '*'",
    ],
    ['a # b', 'Lexical error on line 1. Unrecognized text.\na # b\n--^'],
    ['12.', 'Lexical error on line 1. Unrecognized text.\n12.\n^'],
    ['a\n\n# b', 'Lexical error on line 3. Unrecognized text.\na# b\n-^'],
  ])('%j', (expression, message) => {
    const r = compileFormula(expression);
    expect(isFormulaError(r) ? [r.kind, r.message] : r).toEqual(['compile', message]);
  });

  it('refuses absurdly deep nesting with an error instead of throwing', () => {
    const r = compileFormula('('.repeat(50000) + '1' + ')'.repeat(50000));
    expect(isFormulaError(r) ? r.kind : typeof r).toMatch(/compile|function/);
  });

  it('reports a parse error that comes before an unreadable character', () => {
    const r = compileFormula('1 + * #');
    expect(isFormulaError(r) && r.message.startsWith('Parse error on line 1:')).toBe(true);
  });
});

describe('operators', () => {
  it.each([
    ['"No. " + 5', {}, 'No. 5'],
    ['5 + "5"', {}, '55'],
    ['0.1 + 0.2', {}, 0.30000000000000004],
    ['Price + Tax', { Price: 10, Tax: 0 }, 10],
    ['Due + 1', { Due: new Date(2024, 0, 1) }, 'runtime: Expected a text or number, but got a object instead.'],
    ['true + 1', {}, 'runtime: Expected a text or number, but got a true instead.'],
    ['x + 1', { x: null }, 'runtime: Expected a text or number, but got a null instead.'],
    ['x + 1', { x: [1, 2] }, 'runtime: Expected a text or number, but got a list instead.'],
    ['x + 1', { x: [4] }, 5],
    ['"a" - 1', {}, 'runtime: Expected a number, but got a text instead.'],
    ['x / 0', { x: 3 }, Infinity],
    ['-x', { x: 'a' }, 'runtime: Expected a number, but got a text instead.'],
    ['not Status == "Done"', { Status: 'Open' }, LOGICAL_TEXT],
    ['1 and true', {}, 'runtime: Expected a logical value (“true” or “false”), but got a number instead.'],
    ['false and 1', {}, false],
    ['true or 1', {}, true],
    ['if x then 1 else 2', { x: [true] }, 1],
    ['if "yes" then 1 else 2', {}, LOGICAL_TEXT],
    ['x ? 1 : 2', { x: null }, 'runtime: Expected a logical value (“true” or “false”), but got a null instead.'],
    // equality
    ['5 == "5"', {}, false],
    ['x == ""', { x: null }, true],
    ['x == y', { x: '', y: null }, true],
    ['x != ""', { x: null }, false],
    ['x == 0', { x: null }, false],
    ['x == "a"', { x: ['a'] }, true],
    ['x == y', { x: [1, 2], y: [1, 2] }, true],
    ['x == y', { x: [1, 2], y: [2, 1] }, false],
    ['x == y', { x: new Date(2024, 0, 1), y: new Date(2024, 0, 1) }, true],
    ['true == 1', {}, false],
    // ordering
    ['x < 1', { x: null }, false],
    ['x < 1', { x: '' }, false],
    ['x < today()', { x: new Date(2024, 4, 14) }, true],
    ['"a" < "b"', {}, true],
    ['"B" < "a"', {}, true],
    ['"10" < 9', {}, false],
    ['"8" < 9', {}, true],
    ['true > 0', {}, true],
    ['"x" < 1', {}, false],
    ['1 / 0 > 1', {}, false],
    ['x >= 2', { x: [2] }, true],
    ['x < 3', { x: [1, 2] }, false],
    // regex
    ['"abc" ~= "^a"', {}, true],
    ['"abc" ~= "^b"', {}, false],
    ['x ~= "b"', { x: ['abc'] }, true],
    ['1 ~= "1"', {}, 'runtime: Expected a text, but got a number instead.'],
    // in
    ['1 in (1, 2)', {}, true],
    ['(1, 2) in (2, 1, 3)', {}, true],
    ['(1, 4) in (2, 1, 3)', {}, false],
    ['"1" in (1, 2)', {}, false],
    ['2 not in (1, 3)', {}, true],
    ['"a" in "a"', {}, true],
    ['x in (1, 2)', { x: null }, 'runtime: Expected a list, but got a null instead.'],
    ['1 in x', { x: null }, 'runtime: Expected a list, but got a null instead.'],
    ['x in (1, 2)', { x: [] }, true],
    // member access and unknowns
    ['a of b', { b: 1 }, 'runtime: Property “a” does not exist.'],
    ['nope(1)', {}, 'runtime: Unknown function: nope()'],
    ['toString()', {}, 'runtime: Unknown function: toString()'],
    ['Missing + 1', {}, 'runtime: There is no column named "Missing".'],
  ])('%s', (expression, values, expected) => {
    expect(outcome(expression, values)).toEqual(expected);
  });

  it('turns an invalid pattern for ~= into a runtime error', () => {
    const r = run('"a" ~= "("');
    expect(isFormulaError(r) && r.kind).toBe('runtime');
  });
});
