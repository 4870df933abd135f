// List engine in Node: formula columns over 10,000 and 100,000 rows against filtrex's compiled
// functions on the same data, and sorting 100,000 rows by a text column the way the grid sorts.
//
//   node bench/run_list_engine.mjs                (bundled like the page; ROWS=10000,100000 RUNS=5)
//   cd ui && npx tsx ../bench/list_engine_bench.ts  (unbundled; tsx keeps function names, which
//                                                    slows code that creates closures per row)
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { loadavg } from 'node:os';
import { applyRowFormulas, compileSchemaFormulas } from '../ui/src/lists/formula/rows';
import { sortByKeys } from '../ui/src/lists/views/rowLogic';
import { normalizeSchema, type ListRow, type ListSchema } from '../ui/src/lists/model';

// Run from ui/ (both runners do), where filtrex is installed.
const ui = resolve(process.env.VORN_UI_DIR ?? process.cwd());
const require = createRequire(join(ui, 'package.json'));
const { compileExpression } = require('filtrex') as {
  compileExpression: (e: string, o?: { extraFunctions?: Record<string, (...a: never[]) => unknown> }) => (d: unknown) => unknown;
};

const sizes = (process.env.ROWS ?? '10000,100000').split(',').map(Number);
const runs = Number(process.env.RUNS ?? 5);

// Loaded schemas are normalised (every column with its canonical type and format).
const schema: ListSchema = normalizeSchema({
  type: 'object',
  properties: {
    name: { type: 'string', title: 'Name' },
    code: { type: 'string', title: 'Code' },
    a: { type: 'number', title: 'A' },
    b: { type: 'number', title: 'B' },
    start: { type: 'date', format: 'date-only', title: 'Start' },
    end: { type: 'date', format: 'date-only', title: 'End' },
    label: { type: 'string', title: 'Label', computed: { kind: 'formula', expression: 'concat(Name, " #", Code, " ", A)' } },
    chain: { type: 'number', title: 'Chain', computed: { kind: 'formula', expression: 'len(Label) * 2 + A - B' } },
    status: { type: 'string', title: 'Status', computed: { kind: 'formula', expression: 'if End < today() then "late" else "open"' } },
    valid: { type: 'boolean', title: 'Valid', computed: { kind: 'formula', expression: 'regexMatch(Code, "^[A-Z]{2}-[0-9]+$")' } },
    work: { type: 'number', title: 'Work', computed: { kind: 'formula', expression: 'workdayDiff(Start, End)' } },
  },
} as unknown as ListSchema);

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

function makeRows(count: number): ListRow[] {
  let seed = 12345;
  const rand = (): number => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const rows: ListRow[] = [];
  for (let i = 0; i < count; i++) {
    const s = new Date(2024, 0, 1 + Math.floor(rand() * 700));
    const e = new Date(s.getFullYear(), s.getMonth(), s.getDate() + Math.floor(rand() * 90));
    rows.push({
      id: `r${i}`,
      name: `Item ${Math.floor(rand() * 1e6)} ${['alpha', 'Beta', 'gamma', 'Delta'][i % 4]}`,
      code: rand() < 0.8 ? `${String.fromCharCode(65 + (i % 26))}${String.fromCharCode(65 + ((i * 7) % 26))}-${i}` : `x${i}`,
      a: Math.floor(rand() * 1000),
      b: Math.floor(rand() * 1000),
      start: `${s.getFullYear()}-${pad(s.getMonth() + 1)}-${pad(s.getDate())}`,
      end: `${e.getFullYear()}-${pad(e.getMonth() + 1)}-${pad(e.getDate())}`,
    } as ListRow);
  }
  return rows;
}

// filtrex side: its compiled functions with plain JS helpers for what its grammar lacks.
const midnight = (): number => {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
};
function parseDay(text: string): Date {
  const [y, m, d] = text.split('-').map(Number);
  return new Date(y, m - 1, d);
}
// Working days after the earlier date up to and including the later one: whole weeks, then the rest.
function workdays(startText: string, endText: string): number {
  const a = parseDay(startText);
  const b = parseDay(endText);
  const sign = a <= b ? 1 : -1;
  const [from, to] = sign > 0 ? [a, b] : [b, a];
  const days = Math.round((to.getTime() - from.getTime()) / 86400000);
  let count = Math.floor(days / 7) * 5;
  for (let i = 1, w = from.getDay(); i <= days % 7; i++) {
    const day = (w + i) % 7;
    if (day !== 0 && day !== 6) count++;
  }
  return sign * count;
}
const extraFunctions = {
  concat: (...parts: unknown[]) => parts.map((p) => (p === null || p === undefined ? '' : String(p))).join(''),
  len: (s: unknown) => String(s).length,
  today: midnight,
  day: (s: string) => parseDay(s).getTime(),
  workdayDiff: workdays,
} as unknown as Record<string, (...a: never[]) => unknown>;
const filtrexLabel = compileExpression('concat(name, " #", code, " ", a)', { extraFunctions });
const filtrexChain = compileExpression('len(label) * 2 + a - b', { extraFunctions });
const filtrexStatus = compileExpression('if day(end) < today() then "late" else "open"', { extraFunctions });
const filtrexValid = compileExpression('code ~= "^[A-Z]{2}-[0-9]+$"', { extraFunctions });
const filtrexWork = compileExpression('workdayDiff(start, end)', { extraFunctions });

function runFiltrex(rows: ListRow[]): ListRow[] {
  return rows.map((row) => {
    const out: Record<string, unknown> = Object.assign({}, row);
    out.label = filtrexLabel(out);
    out.chain = filtrexChain(out);
    out.status = filtrexStatus(out);
    out.valid = filtrexValid(out);
    out.work = filtrexWork(out);
    return out as ListRow;
  });
}

function runOurs(rows: ListRow[]): ListRow[] {
  const set = compileSchemaFormulas(schema);
  const now = new Date();
  return rows.map((row) => applyRowFormulas(row, schema, set, { now }));
}

function median(values: number[]): number {
  const s = [...values].sort((x, y) => x - y);
  return s[Math.floor(s.length / 2)];
}

function time(fn: () => unknown): number {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}

console.log(`date ${new Date().toISOString()}, load ${loadavg().map((l) => l.toFixed(2)).join(' ')}, node ${process.version}, runs ${runs} (median)`);

// Same answers on a sample before timing anything.
{
  const sample = makeRows(500);
  const a = runOurs(sample);
  const b = runFiltrex(sample);
  for (let i = 0; i < sample.length; i++) {
    for (const k of ['label', 'chain', 'status', 'valid', 'work']) {
      if (a[i][k] !== b[i][k]) throw new Error(`row ${i} ${k}: ours ${String(a[i][k])} filtrex ${String(b[i][k])}`);
    }
  }
}

console.log('| rows | applyRowFormulas (5 formulas) | filtrex 3.1.0 | ratio | row copies alone |');
console.log('|---|---|---|---|---|');
for (const n of sizes) {
  const rows = makeRows(n);
  runOurs(rows.slice(0, 2000));
  runFiltrex(rows.slice(0, 2000));
  const ours: number[] = [];
  const theirs: number[] = [];
  const copies: number[] = [];
  for (let r = 0; r < runs; r++) {
    ours.push(time(() => runOurs(rows)));
    theirs.push(time(() => runFiltrex(rows)));
    // The floor both sides share: a new row object with five more values per row.
    copies.push(time(() => rows.map((row) => Object.assign(Object.assign({}, row), { label: '', chain: 0, status: '', valid: false, work: 0 }))));
  }
  const o = median(ours);
  const f = median(theirs);
  console.log(`| ${n.toLocaleString('en')} | ${o.toFixed(0)} ms | ${f.toFixed(0)} ms | ${(o / f).toFixed(2)} | ${median(copies).toFixed(0)} ms |`);
}

{
  const rows = makeRows(100000);
  const valueOf = (row: ListRow, key: string): unknown => row[key];
  sortByKeys(rows.slice(0, 5000), [{ id: 'name', desc: false }], valueOf);
  const times: number[] = [];
  let sorted: ListRow[] = [];
  for (let r = 0; r < runs; r++) times.push(time(() => (sorted = sortByKeys(rows, [{ id: 'name', desc: r % 2 === 1 }], valueOf))));
  if (sorted.length !== rows.length) throw new Error('sort lost rows');
  console.log(`\nsort 100,000 rows by a text column (views sortByKeys, natural order): median ${median(times).toFixed(0)} ms, runs ${times.map((t) => t.toFixed(0)).join(' ')} ms`);
}
