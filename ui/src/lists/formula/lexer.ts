// Tokenizer of the formula language. Rules are tried in a fixed order at each position; the first match wins.

export type TokenType =
  | 'op' // * / - + ^ ( ) , == != ~= >= <= < > % ? :
  | 'keyword' // and or not notIn in of if then else mod
  | 'number'
  | 'name'
  | 'string'
  | 'eof';

export interface Token {
  type: TokenType;
  /** Operator text, keyword name, number text, name or text literal contents. */
  value: string;
  /** Whether a name was written in single quotes (then it never is a constant). */
  quoted: boolean;
  /** The matched source text, including a keyword's trailing character. */
  raw: string;
  start: number;
  end: number;
  /** Line breaks in the source up to the end of this token. */
  linesAfter: number;
}

export class SyntaxFailure extends Error {}

const OPERATORS = ['*', '/', '-', '+', '^', '(', ')', ',', '==', '!=', '~=', '>=', '<=', '<', '>'];

// A keyword swallows the character after it, which must not continue a word.
const KEYWORDS: ReadonlyArray<[string, RegExp]> = [
  ['notIn', /not\s+in[^\w]/y],
  ['and', /and[^\w]/y],
  ['or', /or[^\w]/y],
  ['not', /not[^\w]/y],
  ['in', /in[^\w]/y],
  ['of', /of[^\w]/y],
  ['if', /if[^\w]/y],
  ['then', /then[^\w]/y],
  ['else', /else[^\w]/y],
  ['mod', /mod[^\w]/y],
];

const WHITESPACE = /\s+/y;
const NUMBER = /[0-9]+(?:\.[0-9]+)?(?![0-9.])/y;
const BARE_NAME = /[a-zA-Z$_][.a-zA-Z0-9$_]*/y;
const QUOTED_NAME = /'(?:\\'|\\\\|[^'\\])*'/y;
const TEXT_LITERAL = /"(?:\\"|\\\\|[^"\\])*"/y;
const ALTERNATIVES = ['%', '?', ':'];
const LINE_BREAKS = /\r\n?|\n/g;

function matchAt(re: RegExp, source: string, pos: number): string | null {
  re.lastIndex = pos;
  const m = re.exec(source);
  return m ? m[0] : null;
}

/** Reads the inside of a quoted literal: only the quote and the backslash may be escaped. */
function unescapeQuoted(raw: string): string {
  let out = '';
  for (let i = 1; i < raw.length - 1; i++) {
    const c = raw[i];
    if (c === '\\') {
      i++;
      out += raw[i];
    } else {
      out += c;
    }
  }
  return out;
}

function countLineBreaks(text: string): number {
  return text.match(LINE_BREAKS)?.length ?? 0;
}

/** The failure context: up to 20 characters before and after the position, with a pointer line. */
export function showPosition(source: string, tokenStart: number, tokenText: string): string {
  const consumed = source.slice(0, tokenStart);
  const past = (consumed.length > 20 ? '...' : '') + consumed.slice(-20).replace(/\n/g, '');
  let next = tokenText;
  if (next.length < 20) next += source.slice(tokenStart + tokenText.length, tokenStart + tokenText.length + 20 - next.length);
  const upcoming = (next.slice(0, 20) + (next.length > 20 ? '...' : '')).replace(/\n/g, '');
  return `${past}${upcoming}\n${'-'.repeat(past.length)}^`;
}

/** Reads tokens one at a time, so a parse error before an unreadable character is reported first. */
export class Lexer {
  private pos = 0;
  private lines = 0;

  constructor(private readonly source: string) {}

  private make(type: TokenType, value: string, raw: string, quoted = false): Token {
    this.lines += countLineBreaks(raw);
    const token = { type, value, quoted, raw, start: this.pos, end: this.pos + raw.length, linesAfter: this.lines };
    this.pos += raw.length;
    return token;
  }

  next(): Token {
    const source = this.source;
    for (;;) {
      const pos = this.pos;
      if (pos >= source.length) return this.make('eof', '', '');
      // 1. operators and punctuation (two-character forms are listed before their prefixes)
      for (const op of OPERATORS) {
        if (source.startsWith(op, pos)) return this.make('op', op, op);
      }
      // 2. keywords
      for (const [name, re] of KEYWORDS) {
        const m = matchAt(re, source, pos);
        if (m !== null) return this.make('keyword', name, m);
      }
      const ws = matchAt(WHITESPACE, source, pos);
      if (ws !== null) {
        this.lines += countLineBreaks(ws);
        this.pos += ws.length;
        continue;
      }
      // 3. numbers
      const num = matchAt(NUMBER, source, pos);
      if (num !== null) return this.make('number', num, num);
      // 4. bare names
      const bare = matchAt(BARE_NAME, source, pos);
      if (bare !== null) return this.make('name', bare, bare);
      // 5. quoted names
      const quoted = matchAt(QUOTED_NAME, source, pos);
      if (quoted !== null) return this.make('name', unescapeQuoted(quoted), quoted, true);
      // 6. text literals
      const text = matchAt(TEXT_LITERAL, source, pos);
      if (text !== null) return this.make('string', unescapeQuoted(text), text);
      // 7. alternative spellings
      const alt = ALTERNATIVES.find((a) => source.startsWith(a, pos));
      if (alt !== undefined) return this.make('op', alt, alt);
      throw new SyntaxFailure(
        `Lexical error on line ${this.lines + 1}. Unrecognized text.\n${showPosition(source, pos, '')}`,
      );
    }
  }
}

/** All tokens up to and including the end marker. */
export function tokenize(source: string): Token[] {
  const lexer = new Lexer(source);
  const tokens: Token[] = [];
  for (;;) {
    const t = lexer.next();
    tokens.push(t);
    if (t.type === 'eof') return tokens;
  }
}
