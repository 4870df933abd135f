#!/usr/bin/env node
// List grid in Chromium: time to first rows, frames while scrolling for 10 s, edit-to-repaint and
// sort by a text column, at 10,000 and 100,000 rows x 12 mixed columns.
//
//   node bench/list_grid_bench.mjs          (CHROMIUM=/usr/bin/chromium, ROWS=10000,100000)
//   HEADFUL=1 xvfb-run -a node bench/list_grid_bench.mjs     (a real window under Xvfb)
//   PROFILE=/some/dir node bench/list_grid_bench.mjs         (unminified page; writes a CPU profile of each scroll)
//   BASELINE=/copy/of/ui node bench/list_grid_bench.mjs      (the grid of another copy of the page sources,
//                                                            measured side by side in the same run; ROUNDS=n alternates)
//
// Builds the bench page (ui/bench) with vite, serves it on loopback and prints one table.
//
// Scrolling is measured twice, in the same run and for the grid, a plain static table of the
// same columns (the control) and an empty page (idle):
//  - from a performance trace: the renderer main thread's busy time in each frame interval (all
//    its tasks between two consecutive main-thread frames: script, style, layout, paint, commit),
//    as wall time and as the thread's own CPU time. A frame is slow when that work exceeds the
//    16.7 ms budget: this is the page's own cost, whatever the frame clock of the browser does.
//  - from requestAnimationFrame: the share of frame gaps over 25 ms (a missed frame). Headless
//    frames jitter around 16.7 ms, so a 16.7 ms cut on these gaps counts half of an idle page.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { servePage } from './serve_page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// UI=<folder> benches another copy of the page sources (to compare two builds on the same machine).
const ui = resolve(process.env.UI ?? resolve(here, '..', 'ui'));
const require = createRequire(join(ui, 'package.json'));
const { chromium } = require('playwright-core');
const chromiumBin = process.env.CHROMIUM ?? '/usr/bin/chromium';
const sizes = (process.env.ROWS ?? '10000,100000').split(',').map(Number);

// A profiled run builds the page unminified, so the profile names the page's own functions.
const minify = process.env.PROFILE ? ['--minify', 'false'] : [];
function buildPage(uiDir) {
  const dir = mkdtempSync(join(tmpdir(), 'vorn-grid-bench-'));
  const build = spawnSync('npx', ['vite', 'build', '--config', 'bench/vite.config.ts', '--logLevel', 'warn', ...minify], {
    cwd: uiDir,
    env: { ...process.env, VORN_BENCH_PAGE_DIR: dir },
    stdio: 'inherit',
  });
  if (build.status !== 0) process.exit(1);
  return dir;
}
const builds = [{ label: 'this build', ui }];
if (process.env.BASELINE) builds.unshift({ label: 'baseline', ui: resolve(process.env.BASELINE) });
for (const b of builds) {
  b.dir = buildPage(b.ui);
  Object.assign(b, await servePage(b.dir));
}
const pageDir = builds[builds.length - 1].dir;
const base = builds[builds.length - 1].base;
const rounds = Number(process.env.ROUNDS ?? '1');

const profile = mkdtempSync(join(tmpdir(), 'vorn-grid-bench-profile-'));
const headful = !!process.env.HEADFUL;
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumBin,
  headless: !headful,
  viewport: { width: 1600, height: 900 },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const SCROLL_MS = 10000;

// Steps the scroll box a fixed 120 px per animation frame, down and back up, for `ms`
// (no box: an idle page), and returns the gaps between animation frames.
function scrollFor([selector, ms]) {
  return new Promise((resolveFrames) => {
    const area = selector ? document.querySelector(selector) : null;
    const deltas = [];
    let last = performance.now();
    const end = last + ms;
    let dir = 1;
    const step = () => {
      const now = performance.now();
      deltas.push(now - last);
      last = now;
      if (area) {
        area.scrollTop += dir * 120;
        if (area.scrollTop + area.clientHeight >= area.scrollHeight - 1 || area.scrollTop <= 0) dir = -dir;
      }
      if (now < end) requestAnimationFrame(step);
      else resolveFrames(deltas.slice(1));
    };
    requestAnimationFrame(step);
  });
}

const TRACE_CATEGORIES = ['disabled-by-default-devtools.timeline', 'disabled-by-default-devtools.timeline.frame'];

// Scrolls under a trace and works out the main thread's busy time per frame interval.
async function measureScroll(page, selector, label) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  const kept = new Set(['RunTask', 'BeginMainThreadFrame', 'thread_name', 'RasterTask']);
  cdp.on('Tracing.dataCollected', (e) => {
    for (const ev of e.value) if (kept.has(ev.name) || (process.env.PROFILE && ev.ph === 'X')) events.push(ev);
  });
  const complete = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  if (process.env.PROFILE) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  const categories = process.env.PROFILE ? [...TRACE_CATEGORIES, 'devtools.timeline', 'blink'] : TRACE_CATEGORIES;
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: categories, excludedCategories: ['*'] }, transferMode: 'ReportEvents' });
  const deltas = await page.evaluate(scrollFor, [selector, SCROLL_MS]);
  await cdp.send('Tracing.end');
  await complete;
  if (process.env.PROFILE) {
    const { profile: cpu } = await cdp.send('Profiler.stop');
    mkdirSync(process.env.PROFILE, { recursive: true });
    writeFileSync(join(process.env.PROFILE, `${label}.cpuprofile`), JSON.stringify(cpu));
  }
  await cdp.detach();

  // The page's renderer is the one whose main thread ran the most frames in the trace.
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const frameCount = new Map();
  for (const e of events) if (e.name === 'BeginMainThreadFrame' && mains.has(`${e.pid}:${e.tid}`)) frameCount.set(`${e.pid}:${e.tid}`, (frameCount.get(`${e.pid}:${e.tid}`) ?? 0) + 1);
  const main = [...frameCount].sort((a, b) => b[1] - a[1])[0]?.[0];
  const onMain = (e) => `${e.pid}:${e.tid}` === main;
  const starts = events.filter((e) => e.name === 'BeginMainThreadFrame' && onMain(e)).map((e) => e.ts).sort((a, b) => a - b);
  const tasks = events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && onMain(e)).sort((a, b) => a.ts - b.ts);
  const pid = main?.split(':')[0];
  const raster = events.filter((e) => e.name === 'RasterTask' && e.ph === 'X' && String(e.pid) === pid);
  // Each task counts in the frame interval it starts in.
  const wall = new Array(Math.max(0, starts.length - 1)).fill(0);
  const cpu = new Array(wall.length).fill(0);
  let f = 0;
  for (const t of tasks) {
    while (f < wall.length && t.ts >= starts[f + 1]) f++;
    if (f >= wall.length) break;
    if (t.ts < starts[0]) continue;
    wall[f] += t.dur / 1000;
    cpu[f] += (t.tdur ?? t.dur) / 1000;
  }
  if (process.env.PROFILE) {
    // Where the main thread's time goes, per frame (events nest, so the sums overlap).
    const byName = new Map();
    for (const e of events) if (e.ph === 'X' && onMain(e) && e.ts >= starts[0] && e.ts < starts[starts.length - 1]) byName.set(e.name, (byName.get(e.name) ?? 0) + e.dur / 1000);
    const lines = [...byName].sort((a, b) => b[1] - a[1]).slice(0, 40).map(([n, ms]) => `${(ms / Math.max(1, wall.length)).toFixed(2)} ms/frame  ${n}`);
    writeFileSync(join(process.env.PROFILE, `${label}.breakdown.txt`), lines.join('\n') + '\n');
  }
  const span = starts.length > 1 ? (starts[starts.length - 1] - starts[0]) / 1000 : 0;
  const rasterMs = raster.filter((e) => e.ts >= starts[0] && e.ts < starts[starts.length - 1]).reduce((a, e) => a + e.dur / 1000, 0);
  return { deltas, wall, cpu, rasterPerFrame: wall.length ? rasterMs / wall.length : 0, span };
}

const pct = (list, pred) => (list.length ? (100 * list.filter(pred).length) / list.length : 0);
const quantile = (list, q) => {
  const s = [...list].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : 0;
};
function scrollFigures(m) {
  return {
    frames: m.wall.length,
    slowWall: pct(m.wall, (d) => d > 16.7),
    slowCpu: pct(m.cpu, (d) => d > 16.7),
    medianWall: quantile(m.wall, 0.5),
    p95Wall: quantile(m.wall, 0.95),
    meanCpu: m.cpu.length ? m.cpu.reduce((a, b) => a + b, 0) / m.cpu.length : 0,
    p95Cpu: quantile(m.cpu, 0.95),
    raster: m.rasterPerFrame,
    rafFrames: m.deltas.length,
    rafOver16: pct(m.deltas, (d) => d > 16.7),
    rafOver25: pct(m.deltas, (d) => d > 25),
  };
}

// The idle page and the control table, scrolled (or not) the same way as the grid.
const idle = await browser.newPage();
await idle.goto(`${base}?rows=0`);
await idle.waitForTimeout(300);
const idleScroll = scrollFigures(await measureScroll(idle, null, 'idle'));
await idle.close();
const control = await browser.newPage();
await control.goto(`${base}?control=table&rows=10000`);
await control.waitForSelector('.control-scroll tr', { timeout: 120000 });
await control.waitForTimeout(300);
const controlScroll = scrollFigures(await measureScroll(control, '.control-scroll', 'control'));
await control.close();

// One grid page: first rows, scrolling, two edits and a sort.
async function benchGrid(pageBase, rows, label) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  page.on('crash', () => console.error('page crashed'));
  await page.goto(`${pageBase}?rows=${rows}`);
  await page.waitForSelector('[data-row-index="0"]', { timeout: 120000 });
  const firstRows = await page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => r({ nav: performance.now(), mount: performance.now() - window.__benchMountStart }))),
  );
  // Let the editor's idle-time work after opening settle before the scroll.
  await page.waitForTimeout(1500);
  const scroll = scrollFigures(await measureScroll(page, '.table-grid-inner', `grid-${label.replace(/ /g, '-')}-${rows}`));

  // Edit: select a cell, type, then time Enter until the new text is painted. The first edit
  // after opening uses the stored forms worked out in idle time; the second shows the steady state.
  await page.evaluate(() => (document.querySelector('.table-grid-inner').scrollTop = 0));
  await page.waitForTimeout(300);
  const edits = [];
  for (const [row, text] of [[2, 'Qfirst'], [3, 'Qsecond']]) {
    await page.keyboard.press('Escape');
    await page.locator(`[data-row-index="${row}"][data-col-index="2"]`).click();
    await page.keyboard.type(text);
    if (process.env.DEBUG) console.error('typed', row, await page.evaluate(() => document.querySelector('.cell-editing input')?.value));
    edits.push(
      await page.evaluate(
        ([r, t]) =>
          new Promise((done) => {
            const input = document.querySelector('.cell-editing input');
            const t0 = performance.now();
            input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
            const poll = () => {
              const c = document.querySelector(`[data-row-index="${r}"][data-col-index="2"]`);
              if (c && c.textContent === t && !c.querySelector('input')) requestAnimationFrame(() => done(performance.now() - t0));
              else requestAnimationFrame(poll);
            };
            poll();
          }),
        [row, text],
      ),
    );
    await page.waitForTimeout(200);
  }

  // Sort by the Title column from the view bar's sort panel ("Add sort" takes the first column,
  // ascending), until the first row shows the sorted order.
  await page.evaluate(() => document.querySelector('button.view-bar-button[aria-label="Sort"]').click());
  await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Add sort'));
  const sort = await page.evaluate(
    () =>
      new Promise((r) => {
        const add = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Add sort');
        const before = document.querySelector('[data-row-index="0"]').parentElement.getAttribute('data-row-id');
        const t0 = performance.now();
        add.click();
        const poll = () => {
          const row = document.querySelector('[data-row-index="0"]')?.parentElement.getAttribute('data-row-id');
          if (row && row !== before) requestAnimationFrame(() => r(performance.now() - t0));
          else setTimeout(poll, 0);
        };
        poll();
      }),
  );
  await page.close();
  return { rows, label, firstRows, scroll, edits, sort };
}

// Side by side, the builds take turns going first, so that neither gains from its place in the run.
const results = [];
for (let round = 0; round < rounds; round++) {
  const order = round % 2 ? [...builds].reverse() : builds;
  for (const rows of sizes) for (const b of order) results.push(await benchGrid(b.base, rows, b.label));
}

await browser.close();
for (const b of builds) {
  b.close();
  rmSync(b.dir, { recursive: true, force: true });
}
rmSync(profile, { recursive: true, force: true });

const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`${headful ? 'headful (Xvfb)' : 'headless'} chromium, load average ${load}, ${SCROLL_MS / 1000} s scroll at 120 px per frame`);
console.log('');
console.log('| scrolled page | main-thread frames | work over 16.7 ms (wall / CPU) | work per frame median / p95 (wall) | CPU per frame mean / p95 | raster per frame | rAF frames | rAF gaps over 16.7 ms | over 25 ms |');
console.log('|---|---|---|---|---|---|---|---|---|');
const f1 = (x) => x.toFixed(1);
const scrollRow = (name, s) =>
  console.log(
    `| ${name} | ${s.frames} | ${f1(s.slowWall)} % / ${f1(s.slowCpu)} % | ${f1(s.medianWall)} / ${f1(s.p95Wall)} ms | ${f1(s.meanCpu)} / ${f1(s.p95Cpu)} ms | ${f1(s.raster)} ms | ${s.rafFrames} | ${f1(s.rafOver16)} % | ${f1(s.rafOver25)} % |`,
  );
scrollRow('idle page', idleScroll);
scrollRow('control table, 10,000 rows', controlScroll);
for (const r of results) scrollRow(`grid, ${r.rows.toLocaleString('en-US')} rows${builds.length > 1 ? `, ${r.label}` : ''}`, r.scroll);
console.log('');
console.log('| rows | build | first rows (from navigation) | first rows (from mount) | edit-to-repaint (first, second) | sort by Title |');
console.log('|---|---|---|---|---|---|');
for (const r of results) {
  console.log(
    `| ${r.rows.toLocaleString('en-US')} | ${r.label} | ${(r.firstRows.nav / 1000).toFixed(2)} s | ${(r.firstRows.mount / 1000).toFixed(2)} s | ${r.edits.map((e) => e.toFixed(0)).join(' ms, ')} ms | ${(r.sort / 1000).toFixed(2)} s |`,
  );
}

// Side by side: the median over the rounds per build, and this build against the baseline.
if (builds.length > 1) {
  const median = (list) => quantile(list, 0.5);
  const figures = (label, rows) => {
    const runs = results.filter((r) => r.label === label && r.rows === rows);
    return {
      cpu: median(runs.map((r) => r.scroll.meanCpu)),
      slowCpu: median(runs.map((r) => r.scroll.slowCpu)),
      wall: median(runs.map((r) => r.scroll.medianWall)),
      mount: median(runs.map((r) => r.firstRows.mount)),
      edit: median(runs.map((r) => r.edits[1])),
      sort: median(runs.map((r) => r.sort)),
    };
  };
  const ratio = (a, b) => (b > 0 ? `${((100 * a) / b).toFixed(0)} %` : '-');
  console.log('');
  console.log(`Medians of ${rounds} round(s); "this / baseline" in the last rows of each size.`);
  console.log('');
  console.log('| rows | build | CPU per scrolled frame | frames over 16.7 ms CPU | work per frame (wall, median) | first rows (mount) | edit-to-repaint (second) | sort by Title |');
  console.log('|---|---|---|---|---|---|---|---|');
  for (const rows of sizes) {
    const b = figures('baseline', rows);
    const t = figures('this build', rows);
    const n = rows.toLocaleString('en-US');
    for (const [label, f] of [['baseline', b], ['this build', t]]) {
      console.log(`| ${n} | ${label} | ${f.cpu.toFixed(1)} ms | ${f.slowCpu.toFixed(1)} % | ${f.wall.toFixed(1)} ms | ${(f.mount / 1000).toFixed(2)} s | ${f.edit.toFixed(0)} ms | ${(f.sort / 1000).toFixed(2)} s |`);
    }
    console.log(`| ${n} | this / baseline | ${ratio(t.cpu, b.cpu)} | | ${ratio(t.wall, b.wall)} | ${ratio(t.mount, b.mount)} | ${ratio(t.edit, b.edit)} | ${ratio(t.sort, b.sort)} |`);
  }
}
