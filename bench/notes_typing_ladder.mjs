#!/usr/bin/env node
// Keystroke-to-paint latency of the same note typed in steps, from a plain editable box up to the
// whole program, in headless Chromium, the steps alternated in rounds so that they share the
// machine's speed of the moment. It shows how much of a key's latency the browser, the editor
// library, the note editor's own extensions and the window around the editor each add, so the
// note-typing bench's goal can be read against what the steps below the program reach. Not a test.
//
//   node bench/notes_typing_ladder.mjs     (ROUNDS=2, SIZES="small big", KEYS=400, RUNGS=...)
//   Each step also prints its main-thread time per key and its layout and style passes per key;
//   the end, the app's ratios to the Markdown step per round and over all the rounds' keys together.
//   TRACE=1   also prints where each step's keys go (a Chromium trace, as notes_typing_bench.mjs);
//             TRACE_OUT=prefix also keeps each step's trace in prefix.<size>.<step>.json
//   BEFORE_PAGE_DIR=dir  adds the step app-before: the whole program with the page built in dir
//             (an earlier tree's `vite build --outDir dir`), for before and after in one run
//   BLOCK=n   the steps of a round open side by side, taking turns n keys at a time, so that they
//             share the machine's speed at the scale of seconds rather than of minutes
//   SAMPLES_OUT=file  also writes every run's keys to file (JSON)
//   PROFILE_OUT=prefix  also writes a CPU profile of each step's measured keys to prefix.<size>.<step>.json
//
// Steps ("rungs"): plain (a contenteditable box with one block per line), codemirror (the editor
// library with line wrapping), markdown (+ the Markdown language), editing (+ the note editor's
// editing set: history, drawn selection, brackets, completion...), note-editor (the note editor's
// full set of extensions and the program's style sheets, filling the window),
// note-editor-less:a+b (the note editor without its pieces a and b, by the names of
// ui/bench/typing/typingLadder.ts; an unknown name lists them) and app (the whole program:
// notes_typing_bench.mjs). small is the first 20 lines of the bench note, big the whole
// 1 MB note. Same measure, keys and pace as notes_typing_bench.mjs.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { makeNote } from './notes_typing_note.mjs';
import { servePage } from './serve_page.mjs';
import { installProbe, joinFigures, mainThreadMeter, percentile, typeBlock, warmUp } from './typing_keys.mjs';
import { printTrace, startProfile, startTrace, stopProfile, stopTrace } from './typing_trace.mjs';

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
const figuresOf = (list) => ({ median: percentile(list, 50), p99: percentile(list, 99) });

const launch = () =>
  chromium.launch({
    executablePath: chromiumBin,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });

// A step below the whole program, set up and warmed up in a browser of its own: `type(n)` types n
// measured keys and returns their figures, `finish()` the main thread's time per key so far.
async function openLadderRung(rung, size) {
  const browser = await launch();
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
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
  await warmUp(page);
  await meter.start();
  if (process.env.TRACE) await startTrace(cdp);
  if (process.env.PROFILE_OUT) await startProfile(cdp);
  let typed = 0;
  return {
    type: (n) => {
      typed += n;
      return typeBlock(page, n);
    },
    finish: async () => {
      const perKey = await meter.perKey(typed);
      if (process.env.TRACE) {
        console.log(`--- trace of ${size} ${rung}`);
        const events = await stopTrace(cdp);
        if (process.env.TRACE_OUT) writeFileSync(`${process.env.TRACE_OUT}.${size}.${rung}.json`, JSON.stringify({ traceEvents: events }));
        printTrace(events, typed);
      }
      if (process.env.PROFILE_OUT) await stopProfile(cdp, `${process.env.PROFILE_OUT}.${size}.${rung}.json`);
      return perKey;
    },
    close: () => browser.close(),
  };
}

// The app bench's main-thread line: "tasks T ms (script S, ...); passes per key: layout L, style Y".
function mainThread(stdout) {
  const m = /tasks ([\d.]+) ms \(script ([\d.]+).*?passes per key: layout ([\d.]+), style ([\d.]+)/.exec(stdout);
  const [tasks, script, layouts, styles] = m ? m.slice(1).map(Number) : [NaN, NaN, NaN, NaN];
  return { tasks, script, layouts, styles };
}

// The whole program, through the app bench (INTERLEAVE=1), with the page built in pageDir.
async function openAppRung(rung, size, pageDir) {
  const env = { ...process.env, VORN_PAGE_DIR: pageDir, INTERLEAVE: '1', WORST: '0' };
  if (size === 'small') env.SMALL = '1';
  else delete env.SMALL;
  if (process.env.PROFILE_OUT) Object.assign(env, { PROFILE: '1', PROFILE_OUT: `${process.env.PROFILE_OUT}.${size}.${rung}.json` });
  if (process.env.TRACE_OUT) env.TRACE_OUT = `${process.env.TRACE_OUT}.${size}.${rung}.json`;
  const child = spawn(process.execPath, [join(here, 'notes_typing_bench.mjs')], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const out = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    out.push(line);
    if (line === 'ready' || line.startsWith('block ')) waiting.shift()?.(line);
  });
  const exited = new Promise((done) => child.once('exit', done));
  const next = () =>
    Promise.race([
      new Promise((done) => waiting.push(done)),
      exited.then(() => {
        throw new Error(`the app bench ended early:\n${out.join('\n')}`);
      }),
    ]);
  await next();
  return {
    type: async (n) => {
      const line = next();
      child.stdin.write(`type ${n}\n`);
      return JSON.parse((await line).slice('block '.length));
    },
    finish: async () => {
      child.stdin.end();
      await exited;
      const stdout = out.join('\n');
      if (process.env.TRACE) {
        // The bench's own report, less the exchange with this driver (its "ready" and "block" lines).
        const report = out.filter((line) => line !== 'ready' && !line.startsWith('block ')).join('\n');
        console.log(`--- trace of ${size} ${rung}\n${report.split('\nchromium flags added')[0]}`);
      }
      return mainThread(stdout);
    },
    close: async () => {
      child.stdin.destroy();
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

const openRung = (rung, size) =>
  rung === 'app'
    ? openAppRung(rung, size, appDir)
    : rung === 'app-before'
      ? openAppRung(rung, size, process.env.BEFORE_PAGE_DIR)
      : openLadderRung(rung, size);

// One round of one note size: each step types `keyCount` keys; with BLOCK=n the steps are all open
// at once and take turns, n keys at a time, so that they share the machine's speed of the moment at
// the scale of seconds; otherwise each step types all its keys in turn, alone.
async function typeRound(size) {
  const block = Math.min(Number(process.env.BLOCK ?? 0) || keyCount, keyCount);
  // The steps open at the same time: all of them when taking turns, else one at a time.
  const groups = block < keyCount ? [rungs] : rungs.map((rung) => [rung]);
  const figures = new Map(rungs.map((rung) => [rung, []]));
  const results = new Map();
  for (const group of groups) {
    const open = new Map();
    try {
      for (const rung of group) open.set(rung, await openRung(rung, size));
      for (let done = 0; done < keyCount; done += block) {
        for (const [rung, step] of open) figures.get(rung).push(await step.type(Math.min(block, keyCount - done)));
      }
      for (const [rung, step] of open) results.set(rung, await step.finish());
    } finally {
      for (const step of open.values()) await step.close().catch(() => {});
    }
  }
  return rungs.map((rung) => {
    const r = joinFigures(figures.get(rung));
    const handling = r.handling.filter((x) => !Number.isNaN(x));
    return {
      rung,
      samples: r.samples,
      total: figuresOf(r.samples),
      busy: figuresOf(r.busy),
      handling: handling.length ? percentile(handling, 50) : NaN,
      frame: percentile(r.frames, 50),
      missing: r.missing,
      ...results.get(rung),
    };
  });
}

const runs = [];
const cell = (f) => `${f.median.toFixed(1).padStart(5)} ${f.p99.toFixed(1).padStart(5)}`;
const blockNote = process.env.BLOCK ? `, the steps taking turns ${process.env.BLOCK} keys at a time` : '';
console.log(`${keyCount} keys per run${blockNote}; ms; total = key time stamp to after the paint, busy = less the idle wait for the frame`);
console.log(
  'round size  rung          total med  p99 | busy med  p99 | handling | frame | main thread per key: tasks (script), layout / style passes | load',
);
try {
  for (let round = 1; round <= rounds; round++) {
    for (const size of sizes) {
      for (const r of await typeRound(size)) {
        runs.push({ size, round, ...r });
        const warn = r.missing ? `  (${r.missing} keys not on screen at their frame)` : '';
        console.log(
          `${String(round).padStart(5)} ${size.padEnd(5)} ${r.rung.padEnd(12)}    ${cell(r.total)} |    ${cell(r.busy)} | ${r.handling.toFixed(1).padStart(8)} | ${r.frame.toFixed(1).padStart(5)} | ${r.tasks.toFixed(1).padStart(5)} (${r.script.toFixed(1)}), ${r.layouts.toFixed(1)} / ${r.styles.toFixed(1)} | ${loadavg()[0].toFixed(1)}${warn}`,
        );
      }
    }
  }
} finally {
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
    console.log(`${size.padEnd(5)} ${rung} / markdown per round: median ${ratios('median')}, p99 ${ratios('p99')} (goal at most 1.3x at the median)`);
  }
}

// The same over all the rounds' keys together: a 99th percentile of many more keys than one run's.
for (const size of sizes) {
  if (roundsOf(size, 'markdown').length === 0) continue;
  const floor = figuresOf(roundsOf(size, 'markdown').flatMap((r) => r.samples));
  for (const rung of ['app', 'app-before']) {
    const mine = roundsOf(size, rung);
    if (mine.length === 0) continue;
    const all = figuresOf(mine.flatMap((r) => r.samples));
    console.log(
      `${size.padEnd(5)} ${rung} / markdown, all rounds' keys together: median ${all.median.toFixed(1)} / ${floor.median.toFixed(1)} ms = ${(all.median / floor.median).toFixed(2)}x, p99 ${all.p99.toFixed(1)} / ${floor.p99.toFixed(1)} ms = ${(all.p99 / floor.p99).toFixed(2)}x`,
    );
  }
}

// SAMPLES_OUT=file: every run's keys (ms, in the order typed), for a closer look.
if (process.env.SAMPLES_OUT) {
  writeFileSync(process.env.SAMPLES_OUT, JSON.stringify(runs.map(({ size, round, rung, samples }) => ({ size, round, rung, samples }))));
}
