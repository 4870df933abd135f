// A coverage-guided fuzz target for the page's spreadsheet reader, run under node: .xlsx files
// mutated byte by byte and part by part (the XML inside, declared sizes, cell references) are read
// as an import reads them. The reader may refuse a file only with one of its own texts; any other
// exception, a table outside the sheet's bounds, or runaway time or memory is a finding, whose input
// is kept. Coverage comes from the engine's own block counters (the inspector's precise coverage).
//
//   node --import tsx fuzz/spreadsheet_reader_fuzz.ts [-max_total_time=S] [-max_len=N] [-seed=N]
//        [-artifact_prefix=DIR/] CORPUS [SEED_DIR...]
// New inputs go to CORPUS; the seed folders are only read. The last lines say
// "Done <runs> runs in <s> second(s)" and "cov: <blocks>".
import { createHash } from 'node:crypto';
import { Session } from 'node:inspector';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { unzipSync } from 'fflate';
import { craftArchive, type CraftedEntry } from '../src/lists/interchange/craftedArchive';
import { detectHeaderRow, spreadsheetToList } from '../src/lists/interchange';
import { readXlsx } from '../src/lists/interchange/xlsx';
import { MAX_CELLS, MAX_COLUMNS } from '../src/lists/interchange/xlsxReader';

const flags = new Map<string, string>();
const folders: string[] = [];
for (const arg of process.argv.slice(2)) {
  const m = /^-(\w+)=(.*)$/.exec(arg);
  if (m) flags.set(m[1], m[2]);
  else folders.push(arg);
}
const seconds = Number(flags.get('max_total_time') ?? 60);
const maxLen = Number(flags.get('max_len') ?? 65_536);
const artifacts = flags.get('artifact_prefix') ?? './';
const seed = Number(flags.get('seed') ?? Date.now() % 2 ** 31);
const [corpusDir = 'corpus', ...seedDirs] = folders;
// Slower than this, or holding more than this after an input, is a finding.
const SLOW_MS = 10_000;
const HEAP_LIMIT = 1536 * 1024 * 1024;

// xorshift32: a run is repeated by its seed.
let state = seed || 1;
const random = (n: number) => {
  state ^= state << 13;
  state ^= state >>> 17;
  state ^= state << 5;
  return (state >>> 0) % n;
};
const pick = <T>(items: readonly T[]): T => items[random(items.length)];

// ---- coverage ----

const session = new Session();
session.connect();
const post = <T>(method: string, params?: object): T => {
  let result: T | undefined;
  session.post(method, params, (error, answer) => {
    if (error) throw error;
    result = answer as T;
  });
  return result as T;
};
interface Coverage {
  result: { url: string; functions: { ranges: { startOffset: number; endOffset: number; count: number }[] }[] }[];
}
post('Profiler.enable');
post('Profiler.startPreciseCoverage', { callCount: true, detailed: true });
const seen = new Set<string>();
const bucket = (count: number) => (count < 4 ? count : count < 16 ? 4 : count < 128 ? 5 : 6);

/** The blocks (with a rough count) the last input ran that no earlier input did. */
function newCoverage(): number {
  let fresh = 0;
  for (const script of post<Coverage>('Profiler.takePreciseCoverage').result) {
    if (!script.url.includes('/interchange/') && !script.url.includes('fflate')) continue;
    for (const fn of script.functions) {
      for (const range of fn.ranges) {
        if (range.count === 0) continue;
        const key = `${script.url}:${range.startOffset}:${range.endOffset}:${bucket(range.count)}`;
        if (!seen.has(key)) {
          seen.add(key);
          fresh++;
        }
      }
    }
  }
  return fresh;
}

// ---- the target ----

const REFUSALS = /^The (Excel |spreadsheet )/;

function fail(input: Uint8Array, why: string): never {
  mkdirSync(artifacts.replace(/[^/]*$/, '') || '.', { recursive: true });
  const path = `${artifacts}crash-${createHash('sha1').update(input).digest('hex')}`;
  writeFileSync(path, input);
  console.log(`==${process.pid}== ERROR: ${why}\nartifact_prefix='${artifacts}'; Test unit written to ${path}`);
  process.exit(1);
}

function runOne(input: Uint8Array): void {
  let table: string[][];
  try {
    table = readXlsx(input);
  } catch (error) {
    if (error instanceof Error && REFUSALS.test(error.message)) return;
    fail(input, `the reader threw ${error instanceof Error ? `${error.name}: ${error.message}\n${error.stack}` : String(error)}`);
  }
  let cells = 0;
  for (const row of table) {
    cells += row.length;
    if (!Array.isArray(row) || row.length === 0 || row.length > MAX_COLUMNS) fail(input, `a row of ${row.length} cells`);
    if (row.some((c) => typeof c !== 'string')) fail(input, 'a cell that is no text');
    if (row[row.length - 1] === '' || row.every((c) => c === '')) fail(input, 'an empty cell at the end of a row');
  }
  if (cells > MAX_CELLS) fail(input, `${cells} cells`);
  // What the import does next must not throw but with its own texts either.
  try {
    detectHeaderRow(table);
    spreadsheetToList(table, 'fuzz.xlsx', true, () => 'id');
  } catch (error) {
    if (!(error instanceof Error && REFUSALS.test(error.message))) fail(input, `the import threw ${String(error)}`);
  }
}

// ---- inputs and mutations ----

const DICTIONARY = [
  '<row>', '</row>', '<c r="A1">', '<c r="XFD1048576">', '<c r="XFE1">', '<c r="A1048577">', '<c r="ZZZZZZ1">', '<c>', '</c>',
  '<v>', '</v>', '<v>45413.5</v>', '<v>-1</v>', '<v>1e308</v>', '<v>0x10</v>', ' t="s"', ' t="b"', ' t="d"', ' t="str"',
  ' t="inlineStr"', ' t="e"', ' s="1"', ' s="99999"', '<is><t>x</t></is>', '<t>', '</t>', '<si><t>a</t></si>', '&amp;',
  '&#x10FFFF;', '&#0;', '&bogus;', '<![CDATA[<]]>', '<!-- -->', '<?pi?>', '<x:row>', 'xmlns:x="y"', '<numFmt numFmtId="164" formatCode="yyyy-mm-dd"/>',
  '<xf numFmtId="164"/>', '<xf numFmtId="14"/>', '<cellXfs>', '</cellXfs>', 'formatCode="[h]:mm"', '<workbookPr date1904="1"/>',
  '<sheet r:id="rId1"/>', '<Relationship Id="rId1" Target="/xl/worksheets/sheet1.xml"/>', '"', "'", '<', '>', '/>', '=',
];
const NUMBERS = ['0', '1', '-1', '60', '61', '16383', '16384', '1048576', '1048577', '2958466', '4294967296', '1e21', '0.5', 'NaN'];

const entriesOf = (input: Uint8Array): CraftedEntry[] | null => {
  try {
    const files = unzipSync(input, { filter: (f) => f.originalSize <= maxLen * 8 });
    return Object.entries(files).map(([name, data]) => ({ name, data, stored: true }));
  } catch {
    return null;
  }
};
const text = (bytes: Uint8Array) => Buffer.from(bytes).toString('latin1');
const bytesOf = (s: string) => new Uint8Array(Buffer.from(s, 'latin1'));

function mutateText(s: string): string {
  const at = random(s.length + 1);
  switch (random(6)) {
    case 0:
      return s.slice(0, at) + pick(DICTIONARY) + s.slice(at);
    case 1:
      return s.slice(0, at) + s.slice(at + 1 + random(32));
    case 2: {
      const numbers = [...s.matchAll(/\d+(\.\d+)?/g)];
      if (!numbers.length) return s + pick(NUMBERS);
      const m = pick(numbers);
      return s.slice(0, m.index) + pick(NUMBERS) + s.slice(m.index! + m[0].length);
    }
    case 3: {
      const from = random(s.length + 1);
      const piece = s.slice(from, from + 1 + random(200));
      return s.slice(0, at) + piece.repeat(1 + random(8)) + s.slice(at);
    }
    case 4:
      return s.replace(/r="[A-Z]+\d+"/, `r="${pick(['XFD', 'XFE', 'A', 'AAAA', ''])}${pick(NUMBERS)}"`);
    default:
      return s.slice(0, at) + String.fromCharCode(random(256)) + s.slice(at + 1);
  }
}

function mutateBytes(input: Uint8Array): Uint8Array {
  const out = Array.from(input);
  const edits = 1 + random(8);
  for (let i = 0; i < edits; i++) {
    const at = random(out.length + 1);
    switch (random(4)) {
      case 0:
        out[at] = random(256);
        break;
      case 1:
        out.splice(at, 1 + random(16));
        break;
      case 2:
        out.splice(at, 0, ...Array.from({ length: 1 + random(8) }, () => random(256)));
        break;
      default:
        out[at] = [0, 0xff, 0x7f, 0x80][random(4)];
    }
  }
  return Uint8Array.from(out);
}

function mutate(input: Uint8Array, corpus: readonly Uint8Array[]): Uint8Array {
  const entries = random(5) === 0 ? null : entriesOf(input);
  if (!entries || entries.length === 0) return mutateBytes(input);
  const i = random(entries.length);
  switch (random(8)) {
    case 0: {
      // An entry of another input in place of this one's.
      const other = entriesOf(pick(corpus));
      if (other?.length) entries[i] = { ...pick(other), name: pick([entries[i].name, pick(other).name]) };
      break;
    }
    case 1:
      entries[i] = { ...entries[i], declaredSize: pick([0, 1, 40, entries[i].data.length * 2, 0xffffffff]) };
      break;
    case 2:
      entries.splice(i, 1);
      break;
    default: {
      let s = text(entries[i].data);
      for (let n = 1 + random(4); n > 0; n--) s = mutateText(s);
      entries[i] = { name: entries[i].name, data: bytesOf(s), stored: true };
    }
  }
  return craftArchive(entries);
}

function readCorpus(dir: string): Uint8Array[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir)
    .map((name) => join(dir, name))
    .filter((path) => statSync(path).isFile())
    .map((path) => new Uint8Array(readFileSync(path)));
}

mkdirSync(corpusDir, { recursive: true });
const corpus = [...readCorpus(corpusDir), ...seedDirs.flatMap(readCorpus)];
if (corpus.length === 0) corpus.push(craftArchive([]));
const lastInput = `${artifacts}last-input`;
mkdirSync(artifacts.replace(/[^/]*$/, '') || '.', { recursive: true });

const started = Date.now();
let runs = 0;
const execute = (input: Uint8Array): number => {
  // What ran last stays on disk while it runs: a hang or a crash of the engine leaves it there.
  writeFileSync(lastInput, input);
  const t = Date.now();
  runOne(input);
  runs++;
  if (Date.now() - t > SLOW_MS) fail(input, `an input took ${Date.now() - t} ms`);
  if (process.memoryUsage().heapUsed > HEAP_LIMIT) fail(input, 'the heap grew past 1.5 GiB');
  return newCoverage();
};

for (const input of corpus) execute(input);
console.log(`#${runs} INITED cov: ${seen.size} corp: ${corpus.length} seed: ${seed}`);
let lastReport = started;
while (Date.now() - started < seconds * 1000) {
  const candidate = mutate(pick(corpus), corpus);
  if (candidate.length > maxLen) continue;
  if (execute(candidate) > 0) {
    corpus.push(candidate);
    writeFileSync(join(corpusDir, createHash('sha1').update(candidate).digest('hex')), candidate);
  }
  if (Date.now() - lastReport > 10_000) {
    lastReport = Date.now();
    console.log(`#${runs} pulse cov: ${seen.size} corp: ${corpus.length}`);
  }
}
rmSync(lastInput, { force: true });
console.log(`cov: ${seen.size} corp: ${corpus.length}`);
console.log(`Done ${runs} runs in ${Math.round((Date.now() - started) / 1000)} second(s)`);
