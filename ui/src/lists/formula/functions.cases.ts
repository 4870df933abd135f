import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { addDays, readHolidays, startOfDay, workday, workdayDiff } from './dates';
import { isFormulaError } from './errors';
import { formulaFunctionCatalogue, FUNCTION_GROUPS } from './functions';
import { outcome, run } from './testSupport';
import { formatLocalDate } from './values';

const d = (y: number, m: number, day: number, h = 0, mi = 0, s = 0): Date => new Date(y, m - 1, day, h, mi, s);

const FRIDAY = d(2024, 5, 17);
const MONDAY = d(2024, 5, 20);
const AT = d(2024, 5, 15, 14, 5, 9); // Wednesday
const values = { AT, FRIDAY, MONDAY, NONE: null, TXT: '2024-05-15', L: ['b', 'a', 'b', '', null], NESTED: [1, [2, [3, []]]] };

describe('date functions', () => {
  it.each([
    ['today()', d(2024, 5, 15)],
    ['now()', d(2024, 5, 15, 10, 30)],
    ['year(AT)', 2024],
    ['month(AT)', 5],
    ['day(AT)', 15],
    ['hour(AT)', 14],
    ['minute(AT)', 5],
    ['second(AT)', 9],
    ['year(TXT)', null],
    ['month(NONE)', null],
    ['weekday(AT)', 3],
    ['weekday(TXT)', null],
    ['weekday(dateAdd(AT, 4))', 0],
    ['weekday(dateAdd(AT, 4), "Monday")', 6],
    ['weekday(MONDAY, " mon")', 0],
    ['weeknum(datetimeParse("2024-01-01"))', 1],
    ['weeknum(datetimeParse("2024-01-07"))', 2],
    ['weeknum(datetimeParse("2024-12-29"))', 1],
    ['weeknum(datetimeParse("2024-12-28"))', 52],
    ['weeknum(datetimeParse("2021-01-03"), "mon")', 53],
    ['weeknum(datetimeParse("2024-12-30"), "monday")', 1],
    ['dateAdd(AT, 1)', d(2024, 5, 16, 14, 5, 9)],
    ['dateAdd(AT, 2, "w")', d(2024, 5, 29, 14, 5, 9)],
    ['dateAdd(datetimeParse("2024-01-31"), 1, "month")', d(2024, 2, 29)],
    ['dateAdd(datetimeParse("2024-01-31"), 1, "M")', d(2024, 2, 29)],
    ['dateAdd(datetimeParse("2024-01-31"), 1, "m")', d(2024, 1, 31, 0, 1)],
    ['dateAdd(datetimeParse("2024-02-29"), 1, "years")', d(2025, 2, 28)],
    ['dateAdd(datetimeParse("2024-11-30"), 1, "Q")', d(2025, 2, 28)],
    ['dateAdd(AT, 1.5, "Hours")', d(2024, 5, 15, 16, 5, 9)],
    ['dateAdd(AT, -1.5, "h")', d(2024, 5, 15, 13, 5, 9)],
    ['dateAdd(AT, 1, "fortnight")', d(2024, 5, 16, 14, 5, 9)],
    ['dateAdd(TXT, 1)', null],
    ['datetimeDiff(MONDAY, FRIDAY)', 3],
    ['datetimeDiff(FRIDAY, MONDAY, "days")', -3],
    ['datetimeDiff(dateAdd(FRIDAY, 13), FRIDAY, "week")', 1],
    ['datetimeDiff(dateAdd(FRIDAY, -13), FRIDAY, "week")', -1],
    ['datetimeDiff(datetimeParse("2024-03-30"), datetimeParse("2024-01-31"), "month")', 1],
    ['datetimeDiff(datetimeParse("2024-03-31"), datetimeParse("2024-01-31"), "month")', 2],
    ['datetimeDiff(datetimeParse("2025-01-30"), datetimeParse("2024-01-31"), "y")', 0],
    ['datetimeDiff(datetimeParse("2025-01-31"), datetimeParse("2024-01-31"), "year")', 1],
    ['datetimeDiff(datetimeParse("2024-07-01"), datetimeParse("2024-01-01"), "quarter")', 2],
    ['datetimeDiff(AT, today(), "h")', 14],
    ['datetimeDiff(AT, today(), "minutes")', 845],
    ['datetimeDiff(AT, NONE)', null],
    ['days(FRIDAY, MONDAY)', 3],
    ['days(MONDAY, FRIDAY)', -3],
    ['days(FRIDAY, TXT)', null],
    ['toNow(datetimeParse("2024-05-10 23:00"))', 5],
    ['fromNow(datetimeParse("2024-05-10"))', -5],
    ['fromNow(MONDAY)', 5],
    ['isAfter(MONDAY, FRIDAY)', true],
    ['isAfter(FRIDAY, MONDAY)', false],
    ['isBefore(FRIDAY, MONDAY)', true],
    ['isBefore(FRIDAY, TXT)', false],
    ['isSame(AT, today())', true],
    ['isSame(AT, today(), "hour")', false],
    ['isSame(FRIDAY, MONDAY, "month")', true],
    ['isSame(FRIDAY, MONDAY, "week")', false],
    ['isSame(FRIDAY, AT, "week")', true],
    ['isSame(FRIDAY, NONE)', false],
    ['workday(FRIDAY, 1)', MONDAY],
    ['workday(MONDAY, -1)', FRIDAY],
    ['workday(AT, 0)', d(2024, 5, 15)],
    ['workday(FRIDAY, 1, "2024-05-20, junk")', d(2024, 5, 21)],
    ['workday(FRIDAY, 10)', d(2024, 5, 31)],
    ['workday(FRIDAY, 11, "2024-05-27")', d(2024, 6, 4)],
    ['workday(FRIDAY, -10, "2024-05-10")', d(2024, 5, 2)],
    ['workday(datetimeParse("2024-05-18"), 1)', MONDAY],
    ['workday(TXT, 1)', null],
    ['workday(FRIDAY, 1000000000)', null],
    ['year(workday(FRIDAY, 260000, "2024-05-20"))', 3020],
    ['workdayDiff(FRIDAY, MONDAY)', 1],
    ['workdayDiff(MONDAY, FRIDAY)', -1],
    ['workdayDiff(FRIDAY, FRIDAY)', 0],
    ['workdayDiff(MONDAY, datetimeParse("2024-06-03"))', 10],
    ['workdayDiff(MONDAY, datetimeParse("2024-06-03"), "2024-05-27,2024-05-25")', 9],
    ['workdayDiff(MONDAY, NONE)', null],
    ['datetimeFormat(AT, "YYYY-MM-DD HH:mm:ss")', '2024-05-15 14:05:09'],
    ['datetimeFormat(AT, "D/M/YY h:mm A [at] dddd")', '15/5/24 2:05 PM at Wednesday'],
    ['datetimeFormat(AT, "MMM Do, YYYY")', 'May 15th, 2024'],
    ['datetimeFormat(AT)', '2024-05-15T14:05:09'],
    ['datetimeFormat(today())', '2024-05-15'],
    ['datetimeFormat(TXT, "YYYY")', ''],
    ['datetimeParse("2024-05-01")', d(2024, 5, 1)],
    ['datetimeParse(" 2024-05-01T09:30 ")', d(2024, 5, 1, 9, 30)],
    ['datetimeParse("")', null],
    ['datetimeParse("not a date")', null],
    ['datetimeParse("01.05.2024 9:30", "DD.MM.YYYY H:mm")', d(2024, 5, 1, 9, 30)],
    ['datetimeParse("May 3, 2024", "MMM D, YYYY")', d(2024, 5, 3)],
    ['datetimeParse("31.02.2024", "DD.MM.YYYY")', null],
    ['datetimeParse("2024-05-01", "DD.MM.YYYY")', null],
    ['dateStr(AT)', '2024-05-15'],
    ['dateStr(TXT)', ''],
    ['timeStr(AT)', '14:05:09'],
    ['timeStr(NONE)', ''],
    ['time("9:30")', 570],
    ['time("2:15 pm")', 855],
    ['time("0930")', 570],
    ['time("14")', 840],
    ['time("noon")', null],
    ['span("22:00", "02:00")', -1200],
    ['span("22:00", "02:00", true)', 240],
    ['span("22:00", "02:00", 1)', -1200],
    ['span(600, "11:00")', 60],
    ['span("", "11:00")', 0],
  ])('%s', (expression, expected) => {
    expect(outcome(expression, values)).toEqual(expected);
  });
});

describe('text functions', () => {
  it.each([
    ['left("abcdef", 2)', 'ab'],
    ['left("abc", -1)', ''],
    ['left("abc", 1.5)', 'ab'],
    ['right("abcdef", 2)', 'ef'],
    ['right("abc", 0)', ''],
    ['right("abc", 9)', 'abc'],
    ['mid("abcdef", 2, 3)', 'bcd'],
    ['mid("abcdef", 0, 2)', 'ab'],
    ['mid("abcdef", 5, 9)', 'ef'],
    ['find("c", "abcabc")', 3],
    ['find("c", "abcabc", 4)', 6],
    ['find("x", "abc")', 0],
    ['find("", "abc")', 0],
    ['search("x", "abc")', null],
    ['search("b", "abc")', 2],
    ['substitute("a-b-c", "-", "+")', 'a+b+c'],
    ['substitute("a-b-c", "-", "+", 2)', 'a-b+c'],
    ['substitute("a-b-c", "-", "+", 3)', 'a-b-c'],
    ['substitute("a-b-c", "-", "+", 0)', 'a-b-c'],
    ['substitute("aaa", "aa", "b", 2)', 'ab'],
    ['substitute("a-b", "", "+")', 'a-b'],
    ['substitute("a-b", "-", "+", NONE)', 'a+b'],
    ['replaceAt("abcdef", 2, 3, "X")', 'aXef'],
    ['replaceAt("abc", 4, 0, "d")', 'abcd'],
    ['rept("ab", 3)', 'ababab'],
    ['rept("ab", -2)', ''],
    ['encodeUrlComponent("a b&c/é!~*\'()")', "a%20b%26c%2F%C3%A9!~*'()"],
    ['t("x")', 'x'],
    ['t(5)', null],
    ['endsWith("abc", "bc")', true],
    ['endsWith("abc", "")', false],
    ['len("héllo")', 5],
    ['len("😀")', 2],
    ['len(NONE)', 0],
    ['len(5.5)', 3],
    ['lower("AbC")', 'abc'],
    ['upper("AbC")', 'ABC'],
    ['trim("  a b  ")', 'a b'],
    ['concat("a", 1, true, NONE, ("x", "y"))', 'a1truex, y'],
    ['concat(AT)', '2024-05-15T14:05:09'],
    ['concat(today())', '2024-05-15'],
    ['contains("abc", "b")', true],
    ['contains("abc", "")', false],
    ['startsWith("abc", "ab")', true],
    ['startsWith("abc", "")', false],
    ['replace("a.b.c", ".", "-")', 'a-b-c'],
    ['replace("abc", "", "-")', 'abc'],
    ['text(1.50)', '1.5'],
    ['text(L)', 'b, a, b, , '],
  ])('%s', (expression, expected) => {
    expect(outcome(expression, values)).toEqual(expected);
  });
});

describe('numeric functions', () => {
  it.each([
    ['sum(1, "2", true, (3, 4))', 11],
    ['sum(NESTED)', 1],
    ['sum()', 0],
    ['average(1, 2, "x", "", NONE, "3")', 2],
    ['average()', 0],
    ['average(true, false)', 0.5],
    ['count(1, "2", "x", NONE, true, AT)', 4],
    ['counta(1, "", NONE, "x", L)', 5],
    ['countall(1, "", NONE)', 3],
    ['countall(L)', 5],
    ['int(-1.5)', -2],
    ['int("2.7")', 2],
    ['number(" 12.5 ")', 12.5],
    ['number("abc")', 0],
    ['number("")', 0],
    ['number(true)', 1],
    ['number((7))', 7],
    ['number((7, 8))', 0],
    ['number(1 / 0)', 0],
    ['number(datetimeParse("1970-01-01T00:00:00Z"))', 0],
    ['even(1.5)', 2],
    ['even(3)', 4],
    ['even(-1)', -2],
    ['even(0)', 0],
    ['odd(1.5)', 1],
    ['odd(2)', 3],
    ['odd(-2)', -3],
    ['odd(0)', 1],
    ['power(2, 10)', 1024],
    ['exp(0)', 1],
    ['roundUp(1.21, 1)', 1.3],
    ['roundUp(-1.21, 1)', -1.3],
    ['roundUp(1.2)', 2],
    ['roundDown(1.29, 1)', 1.2],
    ['roundDown(-1.29)', -1],
    ['round(-2.5)', -2],
    ['round(2.5)', 3],
    ['round(1.005, 2)', 1],
    ['round(1.2345, 2)', 1.23],
    ['round(1.5, -1)', 2],
    ['ceil(1.2)', 2],
    ['ceil(7, 5)', 10],
    ['ceil(7, -5)', 7],
    ['floor(-1.2)', -2],
    ['floor(7, 5)', 5],
    ['abs(-3)', 3],
    ['abs("-3")', 3],
    ['sqrt(16)', 4],
    ['log(1)', 0],
    ['log2(8)', 3],
    ['log10(1000)', 3],
    ['max(1, 5, 3)', 5],
    ['min(1, 5, 3)', 1],
    ['exists(NONE)', false],
    ['exists("")', true],
    ['empty("")', true],
    ['empty(L)', false],
    ['empty(0)', false],
  ])('%s', (expression, expected) => {
    expect(outcome(expression, values)).toEqual(expected);
  });

  it('max with an unreadable argument is not a number', () => {
    expect(run('max(1, "x")')).toBeNaN();
  });
});

describe('array, regex and record functions', () => {
  it.each([
    ['arrayJoin(L)', 'b, a, b, , '],
    ['arrayJoin((1, 2), "-")', '1-2'],
    ['arrayJoin(5)', '5'],
    ['arrayJoin(NONE)', ''],
    ['arrayCompact(L)', ['b', 'a', 'b']],
    ['arrayUnique(L)', ['b', 'a', '']],
    ['arrayUnique((1, "1", 2))', [1, 2]],
    ['arraySlice((1, 2, 3, 4), 2)', [2, 3, 4]],
    ['arraySlice((1, 2, 3, 4), 2, 4)', [2, 3]],
    ['arraySlice((1, 2, 3, 4), 3, 2)', []],
    ['arraySlice((1, 2, 3, 4), 2, NONE)', [2, 3, 4]],
    ['arrayFlatten(NESTED)', [1, 2, 3]],
    ['regexMatch("abc", "b")', true],
    ['regexMatch("abc", "^b")', false],
    ['regexMatch("abc", "")', false],
    ['regexMatch("abc", "(")', false],
    ['regexExtract("order 42", "\\\\d+")', '42'],
    ['regexExtract("order 42", "order (\\\\d+)")', '42'],
    ['regexExtract("ab", "a(x)?")', 'a'],
    ['regexExtract("abc", "x")', null],
    ['regexExtract("abc", "(")', null],
    ['regexReplace("a1b2", "\\\\d", "#")', 'a#b#'],
    ['regexReplace("john smith", "(\\\\w+) (\\\\w+)", "$2, $1 $$ $&")', 'smith, john $ john smith'],
    ['regexReplace("abc", "", "x")', 'abc'],
    ['regexReplace("abc", "[", "x")', 'abc'],
    ['blank()', null],
    ['recordId()', 'row1'],
  ])('%s', (expression, expected) => {
    expect(outcome(expression, values)).toEqual(expected);
  });
});

describe('catalogue', () => {
  const catalogue = formulaFunctionCatalogue();

  it('lists 72 functions grouped in the reference order', () => {
    expect(catalogue).toHaveLength(72);
    const groupIndexes = catalogue.map((f) => FUNCTION_GROUPS.indexOf(f.group));
    expect(groupIndexes).toEqual([...groupIndexes].sort((a, b) => a - b));
    expect(new Set(catalogue.map((f) => f.name)).size).toBe(72);
  });

  it('names every function by its signature up to the parenthesis, and every one can be called', () => {
    for (const f of catalogue) {
      expect(f.signature.slice(0, f.signature.indexOf('('))).toBe(f.name);
      const r = run(`${f.name}()`);
      expect(isFormulaError(r) ? r.message : 'ok').not.toMatch(/Unknown function/);
    }
  });

  it('keeps the description texts', () => {
    const byName = new Map(catalogue.map((f) => [f.name, f.description]));
    expect(byName.get('time')).toBe(
      'A time of day such as "9:30" or "2:15 pm" as minutes since midnight — the form a time-only column has in a formula. Blank if unreadable.',
    );
    expect(byName.get('days')).toBe('Whole days from `from` to `to` — positive when `to` is later.');
    expect(byName.get('arrayJoin')).toBe('Join the items into text, ", " by default.');
  });
});

describe('whole days across a daylight-saving change', () => {
  const previous = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'Europe/Berlin';
  });
  afterAll(() => {
    if (previous === undefined) delete process.env.TZ;
    else process.env.TZ = previous;
  });

  it.each([
    ['days(datetimeParse("2024-03-30"), datetimeParse("2024-04-01"))', 2],
    ['days(datetimeParse("2024-10-26 23:30"), datetimeParse("2024-10-28 00:30"))', 2],
    ['datetimeFormat(dateAdd(datetimeParse("2024-03-30 10:00"), 1), "YYYY-MM-DD HH:mm")', '2024-03-31 10:00'],
    ['datetimeFormat(dateAdd(datetimeParse("2024-03-31 00:00"), 3, "h"), "HH:mm")', '04:00'],
    ['datetimeDiff(datetimeParse("2024-04-01"), datetimeParse("2024-03-30"))', 2],
    ['workdayDiff(datetimeParse("2024-03-29"), datetimeParse("2024-04-01"))', 1],
  ])('%s', (expression, expected) => {
    expect(new Date(2024, 2, 31, 12).getTimezoneOffset()).toBe(-120);
    expect(outcome(expression)).toEqual(expected);
  });
});

describe('working-day arithmetic against day-by-day counting', () => {
  const holidays = readHolidays('2024-05-20, 2024-05-25, 2024-06-03, 2024-06-04, 2024-07-01');
  const working = (day: Date) => day.getDay() >= 1 && day.getDay() <= 5 && !holidays.has(formatLocalDate(day));

  function naiveWorkday(start: Date, n: number): Date {
    let day = startOfDay(start);
    const step = n < 0 ? -1 : 1;
    for (let left = Math.abs(n); left > 0; ) {
      day = addDays(day, step);
      if (working(day)) left--;
    }
    return day;
  }

  function naiveDiff(a: Date, b: Date): number {
    const [lo, hi, sign] = a <= b ? [startOfDay(a), startOfDay(b), 1] : [startOfDay(b), startOfDay(a), -1];
    let n = 0;
    for (let day = addDays(lo, 1); day <= hi; day = addDays(day, 1)) if (working(day)) n++;
    return sign * n;
  }

  it('agrees for every start in two months and counts up to ±40', () => {
    for (let offset = 0; offset < 60; offset++) {
      const start = addDays(new Date(2024, 4, 1, 15, 0), offset);
      for (let n = -40; n <= 40; n += 3) {
        expect(workday(start, n, holidays)).toEqual(naiveWorkday(start, n));
        const end = addDays(start, n);
        expect(workdayDiff(start, end, holidays)).toBe(naiveDiff(start, end));
      }
    }
  });
});
