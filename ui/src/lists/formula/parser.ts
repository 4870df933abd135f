// Precedence parser of the formula language; produces a small syntax tree that the evaluator walks.

import { Lexer, showPosition, SyntaxFailure, type Token } from './lexer';

export type CompareOp = '==' | '!=' | '~=' | '<' | '<=' | '>' | '>=';
export type BinaryOp = '+' | '-' | '*' | '/' | '^' | 'mod' | 'and' | 'or' | 'in' | 'notIn';

export type Node =
  | { kind: 'number'; value: number }
  | { kind: 'text'; value: string }
  | { kind: 'boolean'; value: boolean }
  | { kind: 'ref'; name: string }
  | { kind: 'list'; items: Node[] }
  | { kind: 'call'; name: string; args: Node[] }
  | { kind: 'unary'; op: '-' | 'not'; operand: Node }
  | { kind: 'binary'; op: BinaryOp; left: Node; right: Node }
  | { kind: 'chain'; operands: Node[]; ops: CompareOp[] }
  | { kind: 'if'; test: Node; then: Node; else: Node }
  | { kind: 'member'; name: string; object: Node };

// Binding strengths, loosest first; prefix `not` and `-` sit between `*` and `^`.
const BP_TERNARY = 2;
const BP_UNARY = 9;
const BP_POWER = 10;
const BP_MEMBER = 11;

const COMPARISONS: ReadonlySet<string> = new Set(['==', '!=', '~=', '<', '<=', '>', '>=']);

const OPERAND_START = ["'-'", "'not'", "'if'", "'('", "'Number'", "'Symbol'", "'String'"];
const AFTER_OPERAND = [
  "'-'", "'+'", "'*'", "'/'", "'^'", "'mod'", "'and'", "'or'", "'in'", "'notIn'", "'%'", "'?'",
  "'=='", "'!='", "'~='", "'<'", "'<='", "'>='", "'>'",
];

function infixPower(t: Token): number {
  if (t.type === 'op') {
    switch (t.value) {
      case '?':
        return BP_TERNARY;
      case '+':
      case '-':
        return 7;
      case '*':
      case '/':
      case '%':
        return 8;
      case '^':
        return BP_POWER;
      default:
        return COMPARISONS.has(t.value) ? 6 : 0;
    }
  }
  if (t.type === 'keyword') {
    switch (t.value) {
      case 'or':
        return 3;
      case 'and':
        return 4;
      case 'in':
      case 'notIn':
        return 5;
      case 'mod':
        return 8;
    }
  }
  return 0;
}

function tokenName(t: Token): string {
  switch (t.type) {
    case 'eof':
      return 'EndOfExpression';
    case 'number':
      return 'Number';
    case 'name':
      return 'Symbol';
    case 'string':
      return 'String';
    default:
      return t.value;
  }
}

class Parser {
  private readonly lexer: Lexer;
  private lookahead: Token | null = null;
  private consumedLines = 0;

  constructor(private readonly source: string) {
    this.lexer = new Lexer(source);
  }

  private peek(): Token {
    this.lookahead ??= this.lexer.next();
    return this.lookahead;
  }

  private take(): Token {
    const t = this.peek();
    this.lookahead = null;
    this.consumedLines = t.linesAfter;
    return t;
  }

  private isOp(t: Token, value: string): boolean {
    return t.type === 'op' && t.value === value;
  }

  private isKeyword(t: Token, value: string): boolean {
    return t.type === 'keyword' && t.value === value;
  }

  private fail(expected: readonly string[]): never {
    const t = this.peek();
    throw new SyntaxFailure(
      `Parse error on line ${this.consumedLines + 1}:\n${showPosition(this.source, t.start, t.raw)}\n` +
        `Expecting ${expected.join(', ')}, got '${tokenName(t)}'`,
    );
  }

  /** Consumes the closing token of a form, or fails listing what could follow an operand. */
  private close(kind: 'op' | 'keyword' | 'eof', value: string, display: string): void {
    const t = this.peek();
    if (t.type === kind && (kind === 'eof' || t.value === value)) {
      this.take();
      return;
    }
    this.fail([`'${display}'`, ...AFTER_OPERAND]);
  }

  parseFormula(): Node {
    const node = this.parseExpr(0);
    this.close('eof', '', 'EndOfExpression');
    return node;
  }

  private parseExpr(rbp: number): Node {
    let left = this.parsePrefix();
    while (infixPower(this.peek()) > rbp) {
      left = this.parseInfix(left, this.take());
    }
    return left;
  }

  private parsePrefix(): Node {
    const t = this.peek();
    switch (t.type) {
      case 'number':
        this.take();
        return { kind: 'number', value: Number(t.value) };
      case 'string':
        this.take();
        return { kind: 'text', value: t.value };
      case 'name':
        this.take();
        return this.parseName(t);
      case 'op':
        if (t.value === '(') {
          this.take();
          return this.parseParenthesised();
        }
        if (t.value === '-') {
          this.take();
          return { kind: 'unary', op: '-', operand: this.parseExpr(BP_UNARY) };
        }
        break;
      case 'keyword':
        if (t.value === 'not') {
          this.take();
          return { kind: 'unary', op: 'not', operand: this.parseExpr(BP_UNARY) };
        }
        if (t.value === 'if') {
          this.take();
          const test = this.parseExpr(0);
          this.close('keyword', 'then', 'then');
          const thenBranch = this.parseExpr(0);
          this.close('keyword', 'else', 'else');
          // The else branch reaches as far right as possible, so else-if chains.
          const elseBranch = this.parseExpr(0);
          return { kind: 'if', test, then: thenBranch, else: elseBranch };
        }
        break;
    }
    return this.fail(OPERAND_START);
  }

  private parseName(t: Token): Node {
    const next = this.peek();
    if (this.isOp(next, '(')) {
      this.take();
      const args: Node[] = [];
      if (this.isOp(this.peek(), ')')) {
        this.take();
      } else {
        args.push(this.parseExpr(0));
        while (this.isOp(this.peek(), ',')) {
          this.take();
          args.push(this.parseExpr(0));
        }
        this.closeList();
      }
      return { kind: 'call', name: t.value, args };
    }
    if (this.isKeyword(next, 'of')) {
      this.take();
      return { kind: 'member', name: t.value, object: this.parseExpr(BP_MEMBER) };
    }
    if (!t.quoted && (t.value === 'true' || t.value === 'false')) {
      return { kind: 'boolean', value: t.value === 'true' };
    }
    return { kind: 'ref', name: t.value };
  }

  private closeList(): void {
    if (this.isOp(this.peek(), ')')) {
      this.take();
      return;
    }
    this.fail(["','", "')'", ...AFTER_OPERAND]);
  }

  private parseParenthesised(): Node {
    const first = this.parseExpr(0);
    if (!this.isOp(this.peek(), ',')) {
      this.close('op', ')', ')');
      return first;
    }
    const items = [first];
    while (this.isOp(this.peek(), ',')) {
      this.take();
      items.push(this.parseExpr(0));
    }
    this.closeList();
    return { kind: 'list', items };
  }

  private parseInfix(left: Node, t: Token): Node {
    if (t.type === 'op' && t.value === '?') {
      const thenBranch = this.parseExpr(0);
      this.close('op', ':', ':');
      const elseBranch = this.parseExpr(BP_TERNARY - 1);
      return { kind: 'if', test: left, then: thenBranch, else: elseBranch };
    }
    if (t.type === 'op' && COMPARISONS.has(t.value)) {
      // A run of comparisons chains: a < b < c means a < b and b < c.
      const operands = [left, this.parseExpr(6)];
      const ops = [t.value as CompareOp];
      while (this.peek().type === 'op' && COMPARISONS.has(this.peek().value)) {
        ops.push(this.take().value as CompareOp);
        operands.push(this.parseExpr(6));
      }
      return { kind: 'chain', operands, ops };
    }
    const power = infixPower(t);
    if (t.type === 'op' && t.value === '^') {
      return { kind: 'binary', op: '^', left, right: this.parseExpr(BP_UNARY) };
    }
    const op: BinaryOp = t.value === '%' ? 'mod' : (t.value as BinaryOp);
    return { kind: 'binary', op, left, right: this.parseExpr(power) };
  }
}

/** Parses a trimmed formula; throws a SyntaxFailure carrying the user-facing message. */
export function parseFormula(source: string): Node {
  return new Parser(source).parseFormula();
}
