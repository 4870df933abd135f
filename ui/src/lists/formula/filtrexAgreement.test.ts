/*
 * Agreement with an independent implementation of the same expression grammar, used only here as an oracle.
 *
 * Where our language deliberately differs, the generators below stay out of the difference:
 * - `==` / `!=`: ours treats null and "" as equal blanks, unwraps one-item lists, compares lists item by item
 *   and dates by instant; the oracle compares with strict identity. Equality operands are numbers, booleans and
 *   non-empty texts only, and never lists.
 * - `<` `<=` `>` `>=`: ours is false with a blank side, orders texts by code units, reads booleans as 1/0 and
 *   is false for non-finite numbers; the oracle accepts numbers only (type error otherwise) and orders
 *   infinities. Ordering operands are finite numbers only.
 * - `round`, `ceil`, `floor`: ours read their argument "as number" (unreadable and non-finite give 0) and take
 *   a precision or significance; the oracle's are the bare Math functions. Called with one finite number only.
 * - `in`: ours compares nested lists and dates by value, the oracle by identity. No nested lists, no dates.
 * - Unknown column: ours says `There is no column named "x".`, the oracle `Property “x” does not exist.`.
 *   Only defined names are referenced.
 * - `name of e`: always an error for us, a property read for the oracle. Never generated.
 * - The catalogue functions (today, len, …) do not exist in the oracle. Never generated, except unknown names,
 *   which both report as "Unknown function: name()".
 * - Type names in "Expected a …, but got a … instead.": the oracle names null, lists and dates "undefined" (its
 *   unboxing step loses them); ours names them "null", "list" and "object". Messages are compared with ours
 *   mapped to the oracle's word for those three.
 * - An empty formula is refused by ours with "The formula is empty.", by the oracle with a parse error. Skipped.
 * - Syntax errors: only the first line and the position context are compared; the list of expected tokens is
 *   worded by each parser.
 */
import { compileExpression } from 'filtrex';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { compileFormula } from './compile';
import { isFormulaError, runtimeError } from './errors';

const DATA: Record<string, unknown> = {
  n1: 3,
  n2: -2.5,
  n0: 0,
  one: [4],
  s1: 'abc',
  s2: 'B',
  t: true,
  f: false,
  nul: null,
  lst: [1, 2, 3],
  slst: ['a', 'b'],
};

function ours(expression: string): { compiled: boolean; value?: unknown; error?: string } {
  const compiled = compileFormula(expression);
  if (isFormulaError(compiled)) return { compiled: false, error: compiled.message };
  const r = compiled({
    now: new Date(2024, 0, 1),
    rowId: 'r',
    resolve(name) {
      if (Object.prototype.hasOwnProperty.call(DATA, name)) return DATA[name];
      throw runtimeError(`There is no column named "${name}".`);
    },
  });
  return isFormulaError(r) ? { compiled: true, error: r.message } : { compiled: true, value: r };
}

function oracle(expression: string): { compiled: boolean; value?: unknown; error?: string } {
  let fn: (data: unknown) => unknown;
  try {
    fn = compileExpression(expression, { constants: { true: true, false: false } });
  } catch (e) {
    return { compiled: false, error: (e as Error).message };
  }
  const r = fn(DATA);
  return r instanceof Error ? { compiled: true, error: r.message } : { compiled: true, value: r };
}

/** Small deterministic generator, so a failure can be replayed. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

type Kind = 'num' | 'anyNum' | 'text' | 'bool' | 'list' | 'wrong';

function generator(seed: number) {
  const rnd = random(seed);
  const pick = <T,>(items: readonly T[]): T => items[Math.floor(rnd() * items.length)];

  const leaf: Record<Kind, () => string> = {
    num: () => pick(['0', '1', '2', '7', '12', '0.5', '2.25', 'n1', 'n2', 'n0', 'one']),
    anyNum: () => pick(['0', '3', '1.5', 'n1', 'n0']),
    text: () => pick(['"abc"', '"B"', '"x y"', '"10"', '"é"', 's1', 's2', "'s1'"]),
    bool: () => pick(['true', 'false', 't', 'f']),
    list: () => pick(['(1, 2, 3)', '("a", "b")', '(1, "a", true)', 'lst', 'slst']),
    wrong: () => pick(['"abc"', 'true', 'f', 'nul', 'lst', '(1, 2)', 's2']),
  };

  // Composite operands are parenthesised: this generator is about values and types, `flat` about precedence.
  function gen(kind: Kind, depth: number): string {
    if (depth <= 0 || rnd() < 0.25) return leaf[kind]();
    return `(${compose(kind, depth)})`;
  }

  function compose(kind: Kind, depth: number): string {
    const g = (k: Kind) => gen(k, depth - 1);
    // Now and then an operand of the wrong type, where both report the same type error.
    const wrong = (k: Kind, pool: readonly string[] = ['"abc"', 'true', 'f', 'nul', 'lst', '(1, 2)', 's2']) =>
      rnd() < 0.08 ? pick(pool) : g(k);
    const wrongForPlus = ['true', 'f', 'nul', 'lst', '(1, 2)'];
    switch (kind) {
      case 'num':
        return pick([
          () => `${wrong('num', wrongForPlus)} + ${g('num')}`,
          () => `${g('num')} - ${wrong('num')}`,
          () => `${g('num')} * ${wrong('num')}`,
          () => `${g('num')} mod ${pick(['3', '-4', '2.5'])}`,
          () => `${g('num')} % ${pick(['3', '7'])}`,
          () => `-${g('num')}`,
          () => `- ${wrong('num')}`,
          () => `abs(${g('num')})`,
          () => `${pick(['floor', 'ceil', 'round'])}(${g('num')})`,
          () => `${pick(['max', 'min'])}(${g('num')}, ${g('num')})`,
          () => `if ${wrong('bool')} then ${g('num')} else ${g('num')}`,
          () => `${wrong('bool')} ? ${g('num')} : ${g('num')}`,
        ])();
      case 'anyNum':
        return pick([
          () => g('num'),
          () => `${g('anyNum')} / ${g('anyNum')}`,
          () => `${g('num')} ^ ${g('num')}`,
          () => `${g('anyNum')} ^ -${g('anyNum')}`,
          () => `${pick(['sqrt', 'log', 'log2', 'log10', 'abs'])}(${g('anyNum')})`,
          () => `${pick(['abs', 'sqrt', 'max', 'min'])}(${leaf.wrong()})`,
          () => `max(${g('anyNum')}, ${leaf.wrong()}, ${g('num')})`,
          () => `${g('anyNum')} - ${g('anyNum')} * ${g('anyNum')}`,
          () => `${g('anyNum')} mod ${g('anyNum')}`,
        ])();
      case 'text':
        return pick([
          () => `${g('text')} + ${g('text')}`,
          () => `${g('text')} + ${g('anyNum')}`,
          () => `${g('num')} + ${g('text')}`,
          () => `${wrong('text', wrongForPlus)} + ${g('text')}`,
          () => `if ${g('bool')} then ${g('text')} else ${g('text')}`,
        ])();
      case 'bool':
        return pick([
          () => `not ${wrong('bool')}`,
          () => `${g('bool')} and ${wrong('bool')}`,
          () => `${wrong('bool')} or ${g('bool')}`,
          () => `${g('num')} ${pick(['<', '<=', '>', '>=', '==', '!='])} ${g('num')}`,
          () => `${g('num')} < ${g('num')} <= ${g('num')}`,
          () => `${g('num')} > ${g('num')} != ${g('num')}`,
          () => `${g('anyNum')} ${pick(['==', '!='])} ${g('anyNum')}`,
          () => `${g('text')} ${pick(['==', '!='])} ${pick([g('text'), g('num'), g('bool')])}`,
          () => `${g('bool')} == ${g('bool')} != ${g('bool')}`,
          () => `${wrong('text')} ~= ${pick(['"^a"', '"b"', '"[0-9]"', '"^$"', 's2'])}`,
          () => `${pick([g('num'), g('text'), g('list'), 'nul'])} ${pick(['in', 'not in'])} ${pick([g('list'), g('num'), 'nul'])}`,
          () => `${pick(['exists', 'empty'])}(${pick([g('num'), 'nul', 'lst', '""', g('text')])})`,
          () => `if ${g('bool')} then ${g('bool')} else ${g('bool')}`,
        ])();
      case 'list':
        return `${g('num')}, ${g('text')}, ${g('bool')}`;
      default:
        return leaf.wrong();
    }
  }

  /** Operators and operands in a flat run, so precedence and associativity decide the shape. */
  function flat(depth: number): string {
    const atoms = ['1', '2', '3', '0.5', 'true', 'false', 'n1', 'n2', 't', 'f'];
    const binary = ['+', '-', '*', '/', '^', 'mod', '%', 'and', 'or', '==', '!=', 'in', 'not in'];
    const operand = (): string => {
      const prefix = pick(['', '', '', '-', 'not ', '- -', 'not -']);
      const r = rnd();
      if (depth > 0 && r < 0.15) return `${prefix}(${flat(depth - 1)})`;
      if (depth > 0 && r < 0.22) return `${prefix}if ${flat(depth - 1)} then ${flat(depth - 1)} else ${flat(depth - 1)}`;
      return `${prefix}${pick(atoms)}`;
    };
    let text = operand();
    const n = 1 + Math.floor(rnd() * 4);
    for (let i = 0; i < n; i++) {
      if (depth > 0 && rnd() < 0.1) text += ` ? ${flat(depth - 1)} :`;
      else text += ` ${pick(binary)}`;
      text += ` ${operand()}`;
    }
    return text;
  }

  /** Any tokens at all, mostly not a formula; checks that both accept and refuse the same texts. */
  function soup(): string {
    const vocabulary = [
      '1', '2.5', 'a', 'b.c', "'q r'", '"s"', '+', '-', '*', '/', '^', 'mod', '%', 'and', 'or', 'not', 'in',
      'not in', 'if', 'then', 'else', '?', ':', '(', ')', ',', '==', '!=', '~=', '<', '<=', '>', 'f(', '#', '12.',
      '\n', 'true', 'nand', 'not(', 'in(', "'x\\'", '=', '.5', '$x',
    ];
    const n = 1 + Math.floor(rnd() * 7);
    let text = '';
    for (let i = 0; i < n; i++) text += pick(vocabulary) + pick([' ', ' ', '']);
    return text.trim();
  }

  return { gen, flat, soup, pick };
}

function sameValue(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => sameValue(x, b[i]));
  return Object.is(a, b);
}

function sameError(ourMessage: string, oracleMessage: string | undefined): boolean {
  return ourMessage.replace(/got a (null|list|object) instead\.$/, 'got a undefined instead.') === oracleMessage;
}

function firstLines(message: string | undefined): string {
  return (message ?? '').split('\n').slice(0, 3).join('\n');
}

describe('agreement with the oracle', () => {
  beforeAll(() => {
    // The oracle warns about the `?:` and `%` spellings.
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
  afterAll(() => {
    vi.restoreAllMocks();
  });

  it.each([1, 2, 3, 4, 5])('typed expressions agree (seed %i)', (seed) => {
    const { gen, pick } = generator(seed);
    const mismatches: string[] = [];
    let failed = 0;
    for (let i = 0; i < 400; i++) {
      const expression = gen(pick<Kind>(['num', 'anyNum', 'text', 'bool', 'bool', 'list']), 4);
      const a = ours(expression);
      const b = oracle(expression);
      if (a.error !== undefined) failed++;
      const agree = a.compiled === b.compiled && (a.error !== undefined ? sameError(a.error, b.error) : sameValue(a.value, b.value));
      if (!agree) mismatches.push(`${expression}\n  ours: ${JSON.stringify(a)}\n  oracle: ${JSON.stringify(b)}`);
    }
    expect(mismatches.slice(0, 5)).toEqual([]);
    // Both values and type errors are exercised.
    expect(failed).toBeGreaterThan(20);
    expect(failed).toBeLessThan(300);
  });

  it.each([11, 12, 13, 14, 15])('flat operator runs parse and evaluate alike (seed %i)', (seed) => {
    const { flat } = generator(seed);
    const mismatches: string[] = [];
    for (let i = 0; i < 400; i++) {
      const expression = flat(2);
      const a = ours(expression);
      const b = oracle(expression);
      const agree = a.compiled === b.compiled && (a.error !== undefined ? sameError(a.error, b.error) : sameValue(a.value, b.value));
      if (!agree) mismatches.push(`${expression}\n  ours: ${JSON.stringify(a)}\n  oracle: ${JSON.stringify(b)}`);
    }
    expect(mismatches.slice(0, 5)).toEqual([]);
  });

  it.each([21, 22, 23, 24, 25])('random token runs are accepted and refused alike (seed %i)', (seed) => {
    const { soup } = generator(seed);
    const mismatches: string[] = [];
    let refused = 0;
    let accepted = 0;
    for (let i = 0; i < 600; i++) {
      const expression = soup();
      // Ours refuses an empty formula with its own message before parsing.
      if (expression === '') continue;
      const a = ours(expression);
      const b = oracle(expression);
      if (a.compiled) accepted++;
      else refused++;
      const agree = a.compiled === b.compiled && (a.compiled || firstLines(a.error) === firstLines(b.error));
      if (!agree) mismatches.push(`${JSON.stringify(expression)}\n  ours: ${a.error}\n  oracle: ${b.error}`);
    }
    expect(mismatches.slice(0, 5)).toEqual([]);
    expect(refused).toBeGreaterThan(100);
    expect(accepted).toBeGreaterThan(20);
  });
});
