#!/usr/bin/env node
// Keystroke-to-paint latency of the same note typed in steps, from a plain editable box up to the
// whole program, in headless Chromium, the steps alternated in rounds so that they share the
// machine's speed of the moment. It shows how much of a key's latency the browser, the editor
// library, the note editor's own extensions and the window around the editor each add, so the
// note-typing bench's goal can be read against what the steps below the program reach. Not a test.
//
//   node bench/notes_typing_ladder.mjs     (ROUNDS=2, SIZES="small big", KEYS=400, RUNGS=...)
//   Each step also prints its main-thread time per key and its layout and style passes per key.
//   TRACE=1   also prints where each step's keys go (a Chromium trace, as notes_typing_bench.mjs)
//   BEFORE_PAGE_DIR=dir  adds the step app-before: the whole program with the page built in dir
//             (an earlier tree's `vite build --outDir dir`), for before and after in one run
//
// Steps ("rungs"): plain (a contenteditable box with one block per line), codemirror (the editor
// library with line wrapping), markdown (+ the Markdown language), editing (+ the note editor's
// editing set: history, drawn selection, brackets, completion...), note-editor (the note editor's
// full set of extensions and the program's style sheets, filling the window) and app (the whole
// program: notes_typing_bench.mjs). small is the first 20 lines of the bench note, big the whole
// 1 MB note. Same measure, keys and pace as notes_typing_bench.mjs.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeNote } from './notes_typing_note.mjs';
import { servePage } from './serve_page.mjs';
import { installProbe, mainThreadMeter, percentile, typeKeys } from './typing_keys.mjs';
import { printTrace, startTrace, stopTrace } from './typing_trace.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(resolve(here, '..'), 'ui');
const { chromium } = createRequire(join(ui, 'package.json'))('playwright-core');
const chromiumBin = process.env.CHROMIUM ?? '/usr/bin/chromium';
const keyCount = Number(process.env.KEYS ?? 400);
const rounds = Number(process.env.ROUNDS ?? 2);
const sizes = (process.env.SIZES ?? 'small big').split(' ').filter(Boolean);
const rungs = (process.env.RUNGS ?? 'plain codemirror markdown editing note-editor app').split(' ').filter(Boolean);
if (process.env.BEFORE_PAGE_DIR && !rungs.includes('app-before')) rungs.push('app-before');

const built = [];
function buildPage(args) {
  const dir = mkdtempSync(join(tmpdir(), 'vorn-typing-ladder-'));
  built.push(dir);
  const env = { ...process.env, VORN_BENCH_PAGE_DIR: dir };
  const r = spawnSync('npx', ['vite', 'build', '--logLevel', 'error', ...args(dir)], { cwd: ui, stdio: 'inherit', env });
  if (r.status !== 0) process.exit(1);
  return dir;
}
const ladderDir =
  process.env.VORN_LADDER_PAGE_DIR ?? buildPage(() => ['--config', 'bench/typing/vite.config.ts']);
const appDir = process.env.VORN_PAGE_DIR ?? (rungs.includes('app') ? buildPage((dir) => ['--outDir', dir, '--emptyOutDir']) : '');

const { base, close: closeServer } = await servePage(ladderDir);

const bigNote = makeNote();
const notes = { small: bigNote.split('\n').slice(0, 20).join('\n') + '\n', big: bigNote };
const figures = (list) => ({ median: percentile(list, 50), p99: percentile(list, 99) });

async function typeInRung(browser, rung, size) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  try {
    await page.goto(base);
    await page.waitForFunction(() => typeof window.__startRung === 'function');
    await page.evaluate(([r, text]) => window.__startRung(r, text), [rung, notes[size]]);
    await page.evaluate(() => document.fonts.ready);
    // Into the middle of the note, at the end of a plain text line, as the app bench does.
    await page.evaluate(() => {
      const box = document.querySelector('.cm-scroller') ?? document.querySelector('.note-editor');
      box.scrollTop = box.scrollHeight / 2;
    });
    await page.waitForTimeout(500);
    await page.locator('.cm-line', { hasText: /^[a-z]{3}/ }).nth(4).click();
    await page.keyboard.press('End');
    await page.waitForTimeout(500);
    await installProbe(page);
    // Main-thread time per key, as the app bench prints it; TRACE=1: where each step's keys go.
    const cdp = await page.context().newCDPSession(page);
    const meter = await mainThreadMeter(cdp, keyCount);
    const r = await typeKeys(page, keyCount, async () => {
      await meter.start();
      if (process.env.TRACE) await startTrace(cdp);
    });
    const { tasks, script, layouts, styles } = await meter.perKey();
    if (process.env.TRACE) {
      console.log(`--- trace of ${size} ${rung}`);
      printTrace(await stopTrace(cdp), keyCount);
    }
    return {
      total: figures(r.samples),
      busy: figures(r.busy),
      handling: percentile(r.handling.filter((x) => !Number.isNaN(x)), 50),
      frame: percentile(r.frames, 50),
      missing: r.missing,
      tasks,
      script,
      layouts,
      styles,
    };
  } finally {
    await page.close();
  }
}

// The app bench's main-thread line: "tasks T ms (script S, ...); passes per key: layout L, style Y".
function mainThread(stdout) {
  const m = /tasks ([\d.]+) ms \(script ([\d.]+).*?passes per key: layout ([\d.]+), style ([\d.]+)/.exec(stdout);
  const [tasks, script, layouts, styles] = m ? m.slice(1).map(Number) : [NaN, NaN, NaN, NaN];
  return { tasks, script, layouts, styles };
}

// The whole program, through the app bench; its printed figures are read back.
function typeInApp(size, pageDir) {
  const env = { ...process.env, VORN_PAGE_DIR: pageDir, KEYS: String(keyCount), WORST: '0' };
  if (process.env.TRACE) console.log(`--- trace of ${size} app (printed below by the app bench)`);
  if (size === 'small') env.SMALL = '1';
  else delete env.SMALL;
  const r = spawnSync(process.execPath, [join(here, 'notes_typing_bench.mjs')], { env, encoding: 'utf8' });
  if (process.env.TRACE) console.log(r.stdout.split('\nchromium flags added')[0]);
  const read = (label) => {
    const m = new RegExp(`${label}[^\\n]*?median ([\\d.]+) ms, p99 ([\\d.]+) ms`).exec(r.stdout);
    if (!m) throw new Error(`the app bench printed no "${label}" figures:\n${r.stdout}\n${r.stderr}`);
    return { median: Number(m[1]), p99: Number(m[2]) };
  };
  return {
    total: read('keystroke-to-paint over'),
    busy: read('the same less the idle wait'),
    handling: read('handling \\(first handler').median,
    frame: read('of which the frame itself').median,
    missing: Number(/keys not yet on screen at their frame: (\d+)/.exec(r.stdout)?.[1] ?? NaN),
    ...mainThread(r.stdout),
  };
}

const browser = await chromium.launch({
  executablePath: chromiumBin,
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const runs = [];
const cell = (f) => `${f.median.toFixed(1).padStart(5)} ${f.p99.toFixed(1).padStart(5)}`;
console.log(`${keyCount} keys per run; ms; total = key time stamp to after the paint, busy = less the idle wait for the frame`);
console.log(
  'round size  rung          total med  p99 | busy med  p99 | handling | frame | main thread per key: tasks (script), layout / style passes | load',
);
try {
  for (let round = 1; round <= rounds; round++) {
    for (const size of sizes) {
      for (const rung of rungs) {
        const r =
          rung === 'app'
            ? typeInApp(size, appDir)
            : rung === 'app-before'
              ? typeInApp(size, process.env.BEFORE_PAGE_DIR)
              : await typeInRung(browser, rung, size);
        runs.push({ size, rung, ...r });
        const warn = r.missing ? `  (${r.missing} keys not on screen at their frame)` : '';
        console.log(
          `${String(round).padStart(5)} ${size.padEnd(5)} ${rung.padEnd(12)}    ${cell(r.total)} |    ${cell(r.busy)} | ${r.handling.toFixed(1).padStart(8)} | ${r.frame.toFixed(1).padStart(5)} | ${r.tasks.toFixed(1).padStart(5)} (${r.script.toFixed(1)}), ${r.layouts.toFixed(1)} / ${r.styles.toFixed(1)} | ${loadavg()[0].toFixed(1)}${warn}`,
        );
      }
    }
  }
} finally {
  await browser.close();
  closeServer();
  for (const dir of built) rmSync(dir, { recursive: true, force: true });
}

// Per step, the range over the rounds.
const range = (list) => (Math.min(...list) === Math.max(...list) ? list[0].toFixed(1) : `${Math.min(...list).toFixed(1)}-${Math.max(...list).toFixed(1)}`);
console.log('\nsize  rung          total median | total p99 | busy median');
for (const size of sizes) {
  for (const rung of rungs) {
    const mine = runs.filter((r) => r.size === size && r.rung === rung);
    console.log(
      `${size.padEnd(5)} ${rung.padEnd(12)}  ${range(mine.map((r) => r.total.median)).padStart(12)} | ${range(mine.map((r) => r.total.p99)).padStart(9)} | ${range(mine.map((r) => r.busy.median)).padStart(11)}`,
    );
  }
}

// The typing goal: the whole program against the editor library with the Markdown language, in the
// same round (median against median, p99 against p99).
const roundsOf = (size, rung) => runs.filter((r) => r.size === size && r.rung === rung);
for (const size of sizes) {
  const floor = roundsOf(size, 'markdown');
  if (floor.length === 0) continue;
  for (const rung of ['app', 'app-before']) {
    const mine = roundsOf(size, rung);
    if (mine.length !== floor.length) continue;
    const ratios = (key) => mine.map((r, i) => (r.total[key] / floor[i].total[key]).toFixed(2) + 'x').join(' ');
    console.log(`${size.padEnd(5)} ${rung} / markdown per round: median ${ratios('median')}, p99 ${ratios('p99')} (goal at most 1.2x)`);
  }
}
