// The function catalogue of the formula language, plus the unlisted built-ins.

import { parseDateTime, timeOfDayMinutes } from '../model';
import {
  addUnits,
  diffUnits,
  formatDate,
  isoWeek,
  parseWithFormat,
  readHolidays,
  readUnit,
  startOfDay,
  startOfUnit,
  sundayWeek,
  wholeDays,
  workday,
  workdayDiff,
} from './dates';
import {
  asDate,
  asList,
  asNumber,
  asText,
  dateToText,
  formatLocalDate,
  hostNumber,
  isBlank,
  isList,
  isValidDate,
  readDecimal,
  unwrap,
} from './values';

/** What a function sees of the evaluation under way. */
export interface CallContext {
  now: Date;
  rowId: string;
}

export type FormulaFunction = (args: readonly unknown[], ctx: CallContext) => unknown;

export type FunctionGroup = 'Date' | 'Text' | 'Numeric' | 'Array' | 'Regex' | 'Record';

export interface FunctionInfo {
  name: string;
  signature: string;
  description: string;
  group: FunctionGroup;
}

interface CatalogueEntry extends FunctionInfo {
  fn: FormulaFunction;
}

/** round(x): halves toward positive infinity. */
const roundHalfUp = (x: number): number => Math.round(x);
const count = (value: unknown): number => Math.max(0, roundHalfUp(asNumber(value)));
const pad2 = (n: number): string => String(n).padStart(2, '0');

function dateArg(args: readonly unknown[], i: number): Date | null {
  return asDate(args[i]);
}

/** Applies f when the first argument is a date; blank otherwise. */
function onDate(f: (d: Date) => unknown): FormulaFunction {
  return (args) => {
    const d = dateArg(args, 0);
    return d ? f(d) : null;
  };
}

function isAbsent(args: readonly unknown[], i: number): boolean {
  return args.length <= i || args[i] === undefined;
}

function startsWithMonday(value: unknown): boolean {
  return asText(value).trim().toLowerCase().startsWith('mon');
}

/** Items of the arguments, list arguments contributing their items one level deep. */
function items(args: readonly unknown[]): unknown[] {
  return args.flatMap((a) => (isList(a) ? [...a] : [a]));
}

function isNumericItem(value: unknown): boolean {
  if (typeof value === 'number') return Number.isFinite(value);
  if (typeof value === 'boolean') return true;
  if (value instanceof Date) return isValidDate(value);
  if (typeof value === 'string') return value.trim() !== '' && Number.isFinite(readDecimal(value));
  return false;
}

// Every row of one evaluation pass shares its "now", so its midnight is worked out once.
let lastNow = Number.NaN;
let lastToday = Number.NaN;
function todayOf(now: Date): Date {
  const t = now.getTime();
  if (t !== lastNow) {
    lastToday = startOfDay(now).getTime();
    lastNow = t;
  }
  return new Date(lastToday);
}

// A column formula applies the same few patterns to every row; compiled ones are kept (null for invalid).
const patternCache = new Map<string, RegExp | null>();
const PATTERN_CACHE_LIMIT = 256;

function compilePattern(pattern: unknown, flags = ''): RegExp | null {
  const source = asText(pattern);
  if (source === '') return null;
  const cacheKey = `${flags}/${source}`;
  const cached = patternCache.get(cacheKey);
  if (cached !== undefined) {
    // Callers that use a global pattern start at the beginning each time.
    if (cached) cached.lastIndex = 0;
    return cached;
  }
  let compiled: RegExp | null;
  try {
    compiled = new RegExp(source, flags);
  } catch {
    compiled = null;
  }
  if (patternCache.size >= PATTERN_CACHE_LIMIT) patternCache.clear();
  patternCache.set(cacheKey, compiled);
  return compiled;
}

/** Minutes of a time of day given as minutes or as text; none when unreadable. */
function minutesOf(value: unknown): number | null {
  const v = unwrap(value);
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v === 'string') return timeOfDayMinutes(v);
  return null;
}

function flattenAll(list: readonly unknown[]): unknown[] {
  return list.flatMap((item) => (isList(item) ? flattenAll(item) : [item]));
}

function roundAt(value: unknown, precision: unknown, mode: (x: number) => number): number {
  const v = asNumber(value);
  const p = precision === undefined ? 0 : Math.max(0, roundHalfUp(asNumber(precision)));
  const factor = Math.pow(10, p);
  return mode(v * factor) / factor;
}

const CATALOGUE: readonly CatalogueEntry[] = [
  // Date
  { group: 'Date', name: 'today', signature: 'today()', description: 'Local midnight today.', fn: (_a, ctx) => todayOf(ctx.now) },
  { group: 'Date', name: 'now', signature: 'now()', description: 'The current instant, time of day included.', fn: (_a, ctx) => new Date(ctx.now.getTime()) },
  { group: 'Date', name: 'year', signature: 'year(date)', description: 'Four-digit year.', fn: onDate((d) => d.getFullYear()) },
  { group: 'Date', name: 'month', signature: 'month(date)', description: 'Month number, 1-12.', fn: onDate((d) => d.getMonth() + 1) },
  { group: 'Date', name: 'day', signature: 'day(date)', description: 'Day of the month, 1-31.', fn: onDate((d) => d.getDate()) },
  { group: 'Date', name: 'hour', signature: 'hour(date)', description: 'Hour, 0-23.', fn: onDate((d) => d.getHours()) },
  { group: 'Date', name: 'minute', signature: 'minute(date)', description: 'Minute, 0-59.', fn: onDate((d) => d.getMinutes()) },
  { group: 'Date', name: 'second', signature: 'second(date)', description: 'Second, 0-59.', fn: onDate((d) => d.getSeconds()) },
  {
    group: 'Date', name: 'weekday', signature: 'weekday(date, [startDay])',
    description: 'Day of the week as 0-6; pass Monday to start the week there.',
    fn: (args) => {
      const d = dateArg(args, 0);
      if (!d) return null;
      return startsWithMonday(args[1]) ? (d.getDay() + 6) % 7 : d.getDay();
    },
  },
  {
    group: 'Date', name: 'weeknum', signature: 'weeknum(date, [startDay])', description: 'Week number within the year.',
    fn: (args) => {
      const d = dateArg(args, 0);
      if (!d) return null;
      return startsWithMonday(args[1]) ? isoWeek(d) : sundayWeek(d);
    },
  },
  {
    group: 'Date', name: 'dateAdd', signature: 'dateAdd(date, amount, [unit])', description: 'Shift a date by an amount of a unit.',
    fn: (args) => {
      const d = dateArg(args, 0);
      if (!d) return null;
      return addUnits(d, roundHalfUp(asNumber(args[1])), readUnit(asText(args[2])));
    },
  },
  {
    group: 'Date', name: 'datetimeDiff', signature: 'datetimeDiff(date1, date2, [unit])', description: 'Difference between two dates in the given unit.',
    fn: (args) => {
      const a = dateArg(args, 0);
      const b = dateArg(args, 1);
      if (!a || !b) return null;
      return diffUnits(a, b, readUnit(asText(args[2])));
    },
  },
  {
    group: 'Date', name: 'days', signature: 'days(from, to)', description: 'Whole days from `from` to `to` — positive when `to` is later.',
    fn: (args) => {
      const a = dateArg(args, 0);
      const b = dateArg(args, 1);
      return a && b ? wholeDays(a, b) : null;
    },
  },
  {
    group: 'Date', name: 'toNow', signature: 'toNow(date)', description: 'Whole days from `date` until now — positive for a past date.',
    fn: (args, ctx) => {
      const d = dateArg(args, 0);
      return d ? wholeDays(d, ctx.now) : null;
    },
  },
  {
    group: 'Date', name: 'fromNow', signature: 'fromNow(date)', description: 'Whole days from now until `date` — positive for a future date.',
    fn: (args, ctx) => {
      const d = dateArg(args, 0);
      return d ? wholeDays(ctx.now, d) : null;
    },
  },
  {
    group: 'Date', name: 'isAfter', signature: 'isAfter(date1, date2)', description: 'Whether `date1` is later than `date2`.',
    fn: (args) => {
      const a = dateArg(args, 0);
      const b = dateArg(args, 1);
      return !!a && !!b && a.getTime() > b.getTime();
    },
  },
  {
    group: 'Date', name: 'isBefore', signature: 'isBefore(date1, date2)', description: 'Whether `date1` is earlier than `date2`.',
    fn: (args) => {
      const a = dateArg(args, 0);
      const b = dateArg(args, 1);
      return !!a && !!b && a.getTime() < b.getTime();
    },
  },
  {
    group: 'Date', name: 'isSame', signature: 'isSame(date1, date2, [unit])', description: 'Whether two dates match, compared only as far as `unit`.',
    fn: (args) => {
      const a = dateArg(args, 0);
      const b = dateArg(args, 1);
      if (!a || !b) return false;
      const unit = readUnit(asText(args[2]));
      return startOfUnit(a, unit).getTime() === startOfUnit(b, unit).getTime();
    },
  },
  {
    group: 'Date', name: 'workday', signature: 'workday(start, count, [holidays])', description: 'The date `count` working days after `start`.',
    fn: (args) => {
      const d = dateArg(args, 0);
      if (!d) return null;
      const result = workday(d, roundHalfUp(asNumber(args[1])), readHolidays(asText(args[2])));
      return isValidDate(result) ? result : null;
    },
  },
  {
    group: 'Date', name: 'workdayDiff', signature: 'workdayDiff(start, end, [holidays])', description: 'Working days between two dates, weekends and holidays excluded.',
    fn: (args) => {
      const a = dateArg(args, 0);
      const b = dateArg(args, 1);
      return a && b ? workdayDiff(a, b, readHolidays(asText(args[2]))) : null;
    },
  },
  {
    group: 'Date', name: 'datetimeFormat', signature: 'datetimeFormat(date, [format])', description: 'Render a date using moment/Airtable format tokens.',
    fn: (args) => {
      const d = dateArg(args, 0);
      if (!d) return '';
      return isBlank(args[1]) ? dateToText(d) : formatDate(d, asText(args[1]));
    },
  },
  {
    group: 'Date', name: 'datetimeParse', signature: 'datetimeParse(text, [format])', description: 'Interpret text as a date, optionally with a format.',
    fn: (args, ctx) => {
      const text = asText(args[0]).trim();
      if (text === '') return null;
      if (!isBlank(args[1])) return parseWithFormat(text, asText(args[1]), ctx.now);
      return parseDateTime(text);
    },
  },
  { group: 'Date', name: 'dateStr', signature: 'dateStr(date)', description: 'The date as YYYY-MM-DD.', fn: (args) => { const d = dateArg(args, 0); return d ? formatLocalDate(d) : ''; } },
  {
    group: 'Date', name: 'timeStr', signature: 'timeStr(date)', description: 'The time of day as HH:mm:ss.',
    fn: (args) => {
      const d = dateArg(args, 0);
      return d ? `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}` : '';
    },
  },
  {
    group: 'Date', name: 'time', signature: 'time(text)',
    description: 'A time of day such as "9:30" or "2:15 pm" as minutes since midnight — the form a time-only column has in a formula. Blank if unreadable.',
    fn: (args) => timeOfDayMinutes(asText(args[0])),
  },
  {
    group: 'Date', name: 'span', signature: 'span(start, end, [overnight])',
    description: 'Minutes from `start` to `end` (times of day); 0 if either is blank. Pass true as a third argument to treat an earlier `end` as the next day.',
    fn: (args) => {
      const a = minutesOf(args[0]);
      const b = minutesOf(args[1]);
      if (a === null || b === null) return 0;
      const diff = b - a;
      return diff < 0 && args[2] === true ? diff + 1440 : diff;
    },
  },
  // Text
  { group: 'Text', name: 'left', signature: 'left(text, count)', description: 'The first `count` characters.', fn: (args) => asText(args[0]).slice(0, count(args[1])) },
  {
    group: 'Text', name: 'right', signature: 'right(text, count)', description: 'The last `count` characters.',
    fn: (args) => {
      const n = count(args[1]);
      return n === 0 ? '' : asText(args[0]).slice(-n);
    },
  },
  {
    group: 'Text', name: 'mid', signature: 'mid(text, start, count)', description: '`count` characters starting at position `start` (1-based).',
    fn: (args) => {
      const start = Math.max(1, roundHalfUp(asNumber(args[1]))) - 1;
      return asText(args[0]).slice(start, start + count(args[2]));
    },
  },
  { group: 'Text', name: 'find', signature: 'find(needle, haystack, [start])', description: 'Position of `needle` in `haystack`, or 0 if absent.', fn: (args) => findText(args) ?? 0 },
  { group: 'Text', name: 'search', signature: 'search(needle, haystack, [start])', description: 'Like `find`, but blank rather than 0 when absent.', fn: (args) => findText(args) },
  {
    group: 'Text', name: 'substitute', signature: 'substitute(text, old, new, [index])', description: 'Replace occurrences of `old`; only the `index`th if given.',
    fn: (args) => {
      const text = asText(args[0]);
      const old = asText(args[1]);
      const replacement = asText(args[2]);
      if (old === '') return text;
      if (isAbsent(args, 3) || isBlank(args[3])) return text.split(old).join(replacement);
      const index = roundHalfUp(asNumber(args[3]));
      if (index < 1) return text;
      let pos = -1;
      for (let i = 0; i < index; i++) {
        pos = text.indexOf(old, pos + 1);
        if (pos < 0) return text;
      }
      return text.slice(0, pos) + replacement + text.slice(pos + old.length);
    },
  },
  {
    group: 'Text', name: 'replaceAt', signature: 'replaceAt(text, start, count, replacement)', description: 'Replace `count` characters from position `start`.',
    fn: (args) => {
      const text = asText(args[0]);
      const start = Math.max(1, roundHalfUp(asNumber(args[1]))) - 1;
      return text.slice(0, start) + asText(args[3]) + text.slice(start + count(args[2]));
    },
  },
  { group: 'Text', name: 'rept', signature: 'rept(text, count)', description: '`text` repeated `count` times.', fn: (args) => asText(args[0]).repeat(count(args[1])) },
  { group: 'Text', name: 'encodeUrlComponent', signature: 'encodeUrlComponent(text)', description: 'URL-encode a value for use in a query string.', fn: (args) => encodeURIComponent(asText(args[0])) },
  { group: 'Text', name: 't', signature: 't(value)', description: 'The value if it is text, blank otherwise.', fn: (args) => (typeof args[0] === 'string' ? args[0] : null) },
  {
    group: 'Text', name: 'endsWith', signature: 'endsWith(text, suffix)', description: 'Whether the text ends with the suffix.',
    fn: (args) => { const s = asText(args[1]); return s !== '' && asText(args[0]).endsWith(s); },
  },
  { group: 'Text', name: 'len', signature: 'len(text)', description: 'Number of characters.', fn: (args) => asText(args[0]).length },
  { group: 'Text', name: 'lower', signature: 'lower(text)', description: 'Lowercased.', fn: (args) => asText(args[0]).toLowerCase() },
  { group: 'Text', name: 'upper', signature: 'upper(text)', description: 'Uppercased.', fn: (args) => asText(args[0]).toUpperCase() },
  { group: 'Text', name: 'trim', signature: 'trim(text)', description: 'Leading and trailing whitespace removed.', fn: (args) => asText(args[0]).trim() },
  { group: 'Text', name: 'concat', signature: 'concat(value, ...)', description: 'Join any number of values into one string.', fn: (args) => args.map(asText).join('') },
  {
    group: 'Text', name: 'contains', signature: 'contains(text, needle)', description: 'Whether the text contains the needle.',
    fn: (args) => { const s = asText(args[1]); return s !== '' && asText(args[0]).includes(s); },
  },
  {
    group: 'Text', name: 'startsWith', signature: 'startsWith(text, prefix)', description: 'Whether the text starts with the prefix.',
    fn: (args) => { const s = asText(args[1]); return s !== '' && asText(args[0]).startsWith(s); },
  },
  {
    group: 'Text', name: 'replace', signature: 'replace(text, search, replacement)', description: 'Replace every occurrence of a literal string.',
    fn: (args) => {
      const text = asText(args[0]);
      const search = asText(args[1]);
      return search === '' ? text : text.split(search).join(asText(args[2]));
    },
  },
  { group: 'Text', name: 'text', signature: 'text(value)', description: 'The value read as text.', fn: (args) => asText(args[0]) },
  // Numeric
  { group: 'Numeric', name: 'sum', signature: 'sum(value, ...)', description: 'Add every argument together.', fn: (args) => items(args).reduce<number>((acc, v) => acc + asNumber(v), 0) },
  {
    group: 'Numeric', name: 'average', signature: 'average(value, ...)', description: 'Mean of the numeric arguments.',
    fn: (args) => {
      const numeric = items(args).filter(isNumericItem);
      return numeric.length === 0 ? 0 : numeric.reduce<number>((acc, v) => acc + asNumber(v), 0) / numeric.length;
    },
  },
  { group: 'Numeric', name: 'count', signature: 'count(value, ...)', description: 'How many arguments are numeric.', fn: (args) => items(args).filter(isNumericItem).length },
  { group: 'Numeric', name: 'counta', signature: 'counta(value, ...)', description: 'How many arguments are not blank.', fn: (args) => items(args).filter((v) => !isBlank(v)).length },
  { group: 'Numeric', name: 'countall', signature: 'countall(value, ...)', description: 'How many arguments there are, blanks included.', fn: (args) => items(args).length },
  { group: 'Numeric', name: 'int', signature: 'int(value)', description: 'The greatest integer less than or equal to the value.', fn: (args) => Math.floor(asNumber(args[0])) },
  { group: 'Numeric', name: 'number', signature: 'number(value)', description: 'The value read as a number.', fn: (args) => asNumber(args[0]) },
  {
    group: 'Numeric', name: 'even', signature: 'even(value)', description: 'Rounded away from zero to the nearest even integer.',
    fn: (args) => { const v = asNumber(args[0]); const r = 2 * Math.ceil(Math.abs(v) / 2); return v < 0 ? -r : r; },
  },
  {
    group: 'Numeric', name: 'odd', signature: 'odd(value)', description: 'Rounded away from zero to the nearest odd integer.',
    fn: (args) => { const v = asNumber(args[0]); const r = 2 * Math.floor(Math.abs(v) / 2) + 1; return v < 0 ? -r : r; },
  },
  { group: 'Numeric', name: 'power', signature: 'power(base, exponent)', description: '`base` raised to `exponent`.', fn: (args) => Math.pow(asNumber(args[0]), asNumber(args[1])) },
  { group: 'Numeric', name: 'exp', signature: 'exp(power)', description: "Euler's number raised to `power`.", fn: (args) => Math.exp(asNumber(args[0])) },
  {
    group: 'Numeric', name: 'roundUp', signature: 'roundUp(value, [precision])', description: 'Rounded away from zero to `precision` decimals.',
    fn: (args) => roundAt(args[0], args[1], (x) => Math.sign(x) * Math.ceil(Math.abs(x))),
  },
  {
    group: 'Numeric', name: 'roundDown', signature: 'roundDown(value, [precision])', description: 'Rounded toward zero to `precision` decimals.',
    fn: (args) => roundAt(args[0], args[1], Math.trunc),
  },
  { group: 'Numeric', name: 'round', signature: 'round(value, [precision])', description: 'Rounded to `precision` decimal places.', fn: (args) => roundAt(args[0], args[1], roundHalfUp) },
  {
    group: 'Numeric', name: 'ceil', signature: 'ceil(value, [significance])', description: 'Rounded up, optionally to a multiple of `significance`.',
    fn: (args) => {
      const v = asNumber(args[0]);
      const s = asNumber(args[1]);
      return s > 0 ? Math.ceil(v / s) * s : Math.ceil(v);
    },
  },
  {
    group: 'Numeric', name: 'floor', signature: 'floor(value, [significance])', description: 'Rounded down, optionally to a multiple of `significance`.',
    fn: (args) => {
      const v = asNumber(args[0]);
      const s = asNumber(args[1]);
      return s > 0 ? Math.floor(v / s) * s : Math.floor(v);
    },
  },
  // Array
  {
    group: 'Array', name: 'arrayJoin', signature: 'arrayJoin(values, [separator])', description: 'Join the items into text, ", " by default.',
    fn: (args) => asList(args[0]).map(asText).join(isAbsent(args, 1) ? ', ' : asText(args[1])),
  },
  { group: 'Array', name: 'arrayCompact', signature: 'arrayCompact(values)', description: 'The items with blanks removed.', fn: (args) => asList(args[0]).filter((v) => !isBlank(v)) },
  {
    group: 'Array', name: 'arrayUnique', signature: 'arrayUnique(values)', description: 'The items with duplicates removed, first occurrence kept.',
    fn: (args) => {
      const seen = new Set<string>();
      return asList(args[0]).filter((v) => {
        const key = asText(v);
        if (seen.has(key)) return false;
        seen.add(key);
        return true;
      });
    },
  },
  {
    group: 'Array', name: 'arraySlice', signature: 'arraySlice(values, start, [end])', description: 'The items from `start` up to `end` (1-based, `end` exclusive).',
    fn: (args) => {
      const list = asList(args[0]);
      const start = Math.max(0, roundHalfUp(asNumber(args[1])) - 1);
      const end = isAbsent(args, 2) || isBlank(args[2]) ? list.length : roundHalfUp(asNumber(args[2])) - 1;
      return end < start ? [] : list.slice(start, end);
    },
  },
  { group: 'Array', name: 'arrayFlatten', signature: 'arrayFlatten(values)', description: 'Collapse nested lists into one flat list.', fn: (args) => flattenAll(asList(args[0])) },
  // Regex
  {
    group: 'Regex', name: 'regexMatch', signature: 'regexMatch(text, pattern)', description: 'Whether the text matches the pattern.',
    fn: (args) => compilePattern(args[1])?.test(asText(args[0])) ?? false,
  },
  {
    group: 'Regex', name: 'regexExtract', signature: 'regexExtract(text, pattern)', description: 'The first match, or blank when there is none.',
    fn: (args) => {
      const m = compilePattern(args[1])?.exec(asText(args[0]));
      if (!m) return null;
      return m[1] ?? m[0];
    },
  },
  {
    group: 'Regex', name: 'regexReplace', signature: 'regexReplace(text, pattern, replacement)', description: 'Every match replaced.',
    fn: (args) => {
      const text = asText(args[0]);
      const re = compilePattern(args[1], 'g');
      return re ? text.replace(re, asText(args[2])) : text;
    },
  },
  // Record
  { group: 'Record', name: 'blank', signature: 'blank()', description: 'The empty value.', fn: () => null },
  { group: 'Record', name: 'recordId', signature: 'recordId()', description: 'The id of the row being evaluated.', fn: (_a, ctx) => ctx.rowId },
];

function findText(args: readonly unknown[]): number | null {
  const needle = asText(args[0]);
  if (needle === '') return null;
  const start = isAbsent(args, 2) ? 1 : Math.max(1, roundHalfUp(asNumber(args[2])));
  const at = asText(args[1]).indexOf(needle, start - 1);
  return at < 0 ? null : at + 1;
}

/** Accepted but not listed in the reference: the host's own numeric reading applies. */
const UNLISTED: ReadonlyArray<[string, FormulaFunction]> = [
  ['abs', (args) => Math.abs(hostNumber(args[0]))],
  ['sqrt', (args) => Math.sqrt(hostNumber(args[0]))],
  ['log', (args) => Math.log(hostNumber(args[0]))],
  ['log2', (args) => Math.log2(hostNumber(args[0]))],
  ['log10', (args) => Math.log10(hostNumber(args[0]))],
  ['max', (args) => Math.max(...args.map(hostNumber))],
  ['min', (args) => Math.min(...args.map(hostNumber))],
  ['exists', (args) => args[0] !== null && args[0] !== undefined],
  ['empty', (args) => isBlank(args[0])],
];

const FUNCTIONS: ReadonlyMap<string, FormulaFunction> = new Map<string, FormulaFunction>([
  ...UNLISTED,
  ...CATALOGUE.map((e): [string, FormulaFunction] => [e.name, e.fn]),
]);

export function lookupFunction(name: string): FormulaFunction | undefined {
  return FUNCTIONS.get(name);
}

/** Name, signature, description and group of the catalogue functions, in catalogue order. */
export function formulaFunctionCatalogue(): FunctionInfo[] {
  return CATALOGUE.map(({ name, signature, description, group }) => ({ name, signature, description, group }));
}

export const FUNCTION_GROUPS: readonly FunctionGroup[] = ['Date', 'Text', 'Numeric', 'Array', 'Regex', 'Record'];
