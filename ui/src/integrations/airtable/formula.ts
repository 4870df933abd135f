// Airtable formulas in the list engine's formula language: tokens, brackets and calls are read,
// then written again with the list engine's names and operators. A formula that cannot be carried
// over answers the reason, which the import report shows.
import { quoteColumnReference, quoteTextLiteral } from '../../lists/formula';

const SAME_NAME = [
  'LEFT', 'RIGHT', 'MID', 'LEN', 'LOWER', 'UPPER', 'TRIM', 'FIND', 'SEARCH', 'SUBSTITUTE', 'REPT', 'T', 'ABS', 'FLOOR',
  'ROUND', 'SQRT', 'POWER', 'EXP', 'LOG', 'INT', 'EVEN', 'ODD', 'MAX', 'MIN', 'SUM', 'AVERAGE', 'COUNT', 'COUNTA',
  'COUNTALL', 'TODAY', 'NOW', 'YEAR', 'MONTH', 'DAY', 'HOUR', 'MINUTE', 'SECOND', 'WEEKDAY', 'WEEKNUM', 'WORKDAY', 'BLANK',
];

export const AIRTABLE_FUNCTION_MAP: Readonly<Record<string, string>> = {
  ...Object.fromEntries(SAME_NAME.map((name) => [name, name.toLowerCase()])),
  CONCATENATE: 'concat',
  REPLACE: 'replaceAt',
  ENCODE_URL_COMPONENT: 'encodeUrlComponent',
  CEILING: 'ceil',
  ROUNDUP: 'roundUp',
  ROUNDDOWN: 'roundDown',
  VALUE: 'number',
  DATEADD: 'dateAdd',
  DATETIME_DIFF: 'datetimeDiff',
  DATETIME_FORMAT: 'datetimeFormat',
  DATETIME_PARSE: 'datetimeParse',
  DATESTR: 'dateStr',
  TIMESTR: 'timeStr',
  RECORD_ID: 'recordId',
  IS_AFTER: 'isAfter',
  IS_BEFORE: 'isBefore',
  IS_SAME: 'isSame',
  WORKDAY_DIFF: 'workdayDiff',
  TONOW: 'toNow',
  FROMNOW: 'fromNow',
  ARRAYJOIN: 'arrayJoin',
  ARRAYCOMPACT: 'arrayCompact',
  ARRAYUNIQUE: 'arrayUnique',
  ARRAYSLICE: 'arraySlice',
  ARRAYFLATTEN: 'arrayFlatten',
  REGEX_MATCH: 'regexMatch',
  REGEX_EXTRACT: 'regexExtract',
  REGEX_REPLACE: 'regexReplace',
};

export const AIRTABLE_FUNCTIONS_WITHOUT_EQUIVALENT: Readonly<Record<string, string>> = {
  SET_TIMEZONE: 'Vorn stores local wall-clock times, so timezone shifting has no equivalent',
  SET_LOCALE: 'Vorn has no per-formula locale',
  ERROR: 'Vorn has no catchable error value',
  ISERROR: 'Vorn has no catchable error value',
  CREATED_TIME: 'use the Created change-tracking column instead',
  LAST_MODIFIED_TIME: 'use the Modified change-tracking column instead',
  CREATED_BY: 'use the Created By change-tracking column instead',
  LAST_MODIFIED_BY: 'use the Modified By change-tracking column instead',
  XOR: 'Vorn has no exclusive-or operator',
};

export type FormulaTranslation = { ok: true; expression: string } | { ok: false; reason: string };

export interface FormulaFields {
  nameById: ReadonlyMap<string, string>;
  importableIds: ReadonlySet<string>;
}

// A failure whose text is the reason given to the user.
class Untranslatable extends Error {}
const fail = (reason: string): never => {
  throw new Untranslatable(reason);
};

type Token =
  | { kind: 'field'; id: string }
  | { kind: 'text'; value: string }
  | { kind: 'number'; text: string }
  | { kind: 'name'; name: string }
  | { kind: 'op'; op: string };

function tokenize(source: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < source.length) {
    const ch = source[i];
    if (/\s/.test(ch)) {
      i++;
    } else if (ch === '{') {
      const end = source.indexOf('}', i + 1);
      if (end < 0) fail('a field reference is missing its closing brace');
      tokens.push({ kind: 'field', id: source.slice(i + 1, end) });
      i = end + 1;
    } else if (ch === '"' || ch === "'") {
      let value = '';
      let j = i + 1;
      for (; j < source.length && source[j] !== ch; j++) {
        if (source[j] === '\\' && j + 1 < source.length) j++;
        value += source[j];
      }
      if (j >= source.length) fail('a text value is missing its closing quote');
      tokens.push({ kind: 'text', value });
      i = j + 1;
    } else if (/\d/.test(ch) || (ch === '.' && /\d/.test(source[i + 1] ?? ''))) {
      const text = /^\d*\.?\d+/.exec(source.slice(i))![0];
      tokens.push({ kind: 'number', text });
      i += text.length;
    } else if (/[A-Za-z_]/.test(ch)) {
      const name = /^[A-Za-z0-9_]+/.exec(source.slice(i))![0];
      tokens.push({ kind: 'name', name });
      i += name.length;
    } else {
      const two = source.slice(i, i + 2);
      const op = two === '>=' || two === '<=' || two === '!=' ? two : ch;
      tokens.push({ kind: 'op', op });
      i += op.length;
    }
  }
  return tokens;
}

type Node = Token | { kind: 'group'; items: Node[] } | { kind: 'call'; name: string; args: Node[][] };

function structure(tokens: Token[]): Node[] {
  interface Open {
    call: string | null;
    args: Node[][];
    items: Node[];
  }
  const root: Open = { call: null, args: [], items: [] };
  const stack: Open[] = [root];
  const top = () => stack[stack.length - 1];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    const next = tokens[i + 1];
    if (token.kind === 'name' && next?.kind === 'op' && next.op === '(') {
      stack.push({ call: token.name, args: [], items: [] });
      i++;
    } else if (token.kind === 'op' && token.op === '(') {
      stack.push({ call: null, args: [], items: [] });
    } else if (token.kind === 'op' && token.op === ')') {
      if (stack.length === 1) fail('there are more closing brackets than opening ones');
      const closed = stack.pop()!;
      if (closed.call !== null) {
        // "F()" has no arguments; otherwise the run after the last comma is the last one.
        if (closed.items.length > 0 || closed.args.length > 0) closed.args.push(closed.items);
        top().items.push({ kind: 'call', name: closed.call, args: closed.args });
      } else {
        top().items.push({ kind: 'group', items: closed.items });
      }
    } else if (token.kind === 'op' && token.op === ',' && top().call !== null) {
      top().args.push(top().items);
      top().items = [];
    } else {
      top().items.push(token);
    }
  }
  if (stack.length > 1) fail('a bracket is never closed');
  return root.items;
}

function writeRun(nodes: Node[], fields: FormulaFields): string {
  return nodes.map((node) => writeNode(node, fields)).join(' ');
}

function writeNode(node: Node, fields: FormulaFields): string {
  switch (node.kind) {
    case 'field': {
      const name = fields.nameById.get(node.id);
      if (name === undefined) fail('it refers to a field that is not on this table');
      if (!fields.importableIds.has(node.id)) fail(`it refers to "${name}", which was not imported`);
      return quoteColumnReference(name!);
    }
    case 'text':
      return quoteTextLiteral(node.value);
    case 'number':
      return node.text;
    case 'name': {
      const upper = node.name.toUpperCase();
      if (upper === 'TRUE') return 'true';
      if (upper === 'FALSE') return 'false';
      return fail(`it uses "${node.name}", which Vorn does not recognise`);
    }
    case 'op':
      return node.op === '=' ? '==' : node.op === '&' ? '+' : node.op;
    case 'group':
      return `(${writeRun(node.items, fields)})`;
    case 'call':
      return writeCall(node.name.toUpperCase(), node.args.map((arg) => writeRun(arg, fields)));
  }
}

function writeCall(name: string, args: string[]): string {
  const without = AIRTABLE_FUNCTIONS_WITHOUT_EQUIVALENT[name];
  if (without !== undefined) fail(`${name}() has no Vorn equivalent — ${without}`);
  switch (name) {
    case 'TRUE':
      return 'true';
    case 'FALSE':
      return 'false';
    case 'IF':
      if (args.length < 2) fail('IF() needs at least a condition and a result');
      return `(if ${args[0]} then ${args[1]} else ${args[2] ?? 'blank()'})`;
    case 'AND':
    case 'OR':
      if (args.length < 1) fail(`${name}() needs at least one argument`);
      return `(${args.join(name === 'AND' ? ' and ' : ' or ')})`;
    case 'NOT':
      if (args.length !== 1) fail('NOT() takes exactly one argument');
      return `(not ${args[0]})`;
    case 'MOD':
      if (args.length !== 2) fail('MOD() takes exactly two arguments');
      return `(${args[0]} mod ${args[1]})`;
    case 'SWITCH': {
      if (args.length < 3) fail('SWITCH() needs a subject and at least one pattern and result');
      const [subject, ...rest] = args;
      const fallback = rest.length % 2 === 1 ? rest.pop()! : 'blank()';
      let text = fallback;
      for (let i = rest.length - 2; i >= 0; i -= 2) text = `(if ${subject} == ${rest[i]} then ${rest[i + 1]} else ${text})`;
      return text;
    }
  }
  const mapped = AIRTABLE_FUNCTION_MAP[name];
  if (mapped === undefined) fail(`${name}() has no Vorn equivalent`);
  return `${mapped}(${args.join(', ')})`;
}

export function translateAirtableFormula(formula: string, fields: FormulaFields): FormulaTranslation {
  if (formula.trim() === '') return { ok: false, reason: 'the formula is empty' };
  try {
    const expression = writeRun(structure(tokenize(formula)), fields).trim();
    if (expression === '') return { ok: false, reason: 'the formula produced nothing to evaluate' };
    return { ok: true, expression };
  } catch (error) {
    return { ok: false, reason: error instanceof Untranslatable ? error.message : 'the formula could not be read' };
  }
}
