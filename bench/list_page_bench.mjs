#!/usr/bin/env node
// Big lists in the whole program: a library list of 1,000, 10,000 and 100,000 rows x 12 columns,
// opened, edited and saved in the real page against `vorn-invoke --listen` (headless Chromium).
// Not a test.
//
//   node bench/list_page_bench.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR as for the e2e
//                                        runners; ROWS=1000,10000,100000; EDITS=7; SAVES=3;
//                                        PROFILE=<dir> writes a CPU profile of the edits and the
//                                        saves of each size; SAVE_TRACE=<prefix> writes a Chromium
//                                        trace of the saves of each size to <prefix>-<rows>.json and
//                                        prints, per save, the page's longest main-thread task
//                                        while it writes the rows and after the back end answers)
//
// Per size, one fresh harness and page:
//  - first rows: from the click on the list in the tree to the first painted row (floor: the
//    1,000-row list's figure in the same run); every row in: until the grid holds all rows and
//    takes input;
//  - edit-to-repaint: a typed text in a cell, then Enter, until the new text is painted
//    (median of EDITS edits after the first);
//  - Ctrl+S: from the key to the tab's unsaved mark going, with the longest frame gap and the page's
//    long tasks meanwhile; floor: `vorn_update_document` of the same rows sent to a `vorn-invoke`
//    process of its own (the back end's own write), timed in the same minute;
//  - the back end's peak memory (VmHWM of the harness process) against the list file's size.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from '../ui/node_modules/playwright-core/index.mjs';
import { chromiumBin, harnessEnv, invokeBin, openPage, startHarness } from '../ui/e2e/harness.mjs';
import { startTrace, stopTrace } from './typing_trace.mjs';

const sizes = (process.env.ROWS ?? '1000,10000,100000').split(',').map(Number);
const EDITS = Number(process.env.EDITS ?? 7);
const SAVES = Number(process.env.SAVES ?? 3);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const schema = {
  $schema: 'http://json-schema.org/draft-07/schema#',
  title: 'Big',
  type: 'object',
  primaryField: 'title',
  additionalProperties: true,
  properties: {
    id: { type: 'string', title: 'Id' },
    title: { type: 'string', title: 'Title' },
    notes: { type: 'string', title: 'Notes' },
    status: { type: 'array', format: 'single-select', title: 'Status', options: ['Open', 'Doing', 'Done'].map((v) => ({ value: v.toLowerCase(), label: v })) },
    tags: { type: 'array', format: 'multi-select', title: 'Tags', options: ['red', 'green', 'blue'].map((v) => ({ value: v, label: v })) },
    count: { type: 'number', format: 'integer', title: 'Count' },
    price: { type: 'number', format: 'currency', decimalPlaces: 2, title: 'Price' },
    share: { type: 'number', format: 'percentage', title: 'Share' },
    effort: { type: 'number', format: 'duration', title: 'Effort' },
    due: { type: 'date', format: 'date-only', title: 'Due' },
    at: { type: 'date', format: 'date-time', title: 'At' },
    done: { type: 'boolean', title: 'Done' },
    owner: { type: 'string', title: 'Owner' },
  },
};
const columns = Object.keys(schema.properties);
const words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel'];
function makeRows(n) {
  let seed = 7;
  const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  return Array.from({ length: n }, (_, i) => ({
    id: `r${i}`,
    title: `${words[Math.floor(rnd() * 8)]} item ${Math.floor(rnd() * n)}`,
    notes: `note ${i} ${words[i % 8]}`,
    status: ['open', 'doing', 'done'][i % 3],
    tags: i % 2 ? ['red'] : ['green', 'blue'],
    count: Math.floor(rnd() * 1000),
    price: Math.round(rnd() * 100000) / 100,
    share: Math.floor(rnd() * 100),
    effort: Math.floor(rnd() * 3000),
    due: `2026-${String((i % 12) + 1).padStart(2, '0')}-${String((i % 28) + 1).padStart(2, '0')}`,
    at: `2026-03-${String((i % 28) + 1).padStart(2, '0')}T10:30`,
    done: i % 5 === 0,
    owner: words[(i * 3) % 8],
  }));
}
const tableFile = (rows) => JSON.stringify({ tags: [], markdown: '', columns, rows: rows.map((r) => columns.map((c) => r[c])) });

const peakKb = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
const rssKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);

// The back end's own write: `vorn_update_document` of the rows through a vorn-invoke of its own,
// from the line sent to its reply (the process is started and warmed up first).
async function backendWrite(home, lib, id, document, times) {
  const child = spawn(invokeBin, [], { env: harnessEnv(home), stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const replies = [];
  let wake = null;
  lines.on('line', (l) => {
    if (l.startsWith('{"event"')) return;
    replies.push(l);
    wake?.();
  });
  const call = (cmd, args) =>
    new Promise((done) => {
      wake = () => {
        wake = null;
        done(replies.shift());
      };
      child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
    });
  await call('vorn_list_folders', { libraryPath: lib });
  const out = [];
  for (let i = 0; i < times; i++) {
    const t0 = performance.now();
    const reply = await call('vorn_update_document', { libraryPath: lib, id, document });
    out.push(performance.now() - t0);
    if (!reply.startsWith('{"ok"')) throw new Error(`vorn_update_document: ${reply.slice(0, 200)}`);
  }
  child.stdin.end();
  await new Promise((r) => child.once('exit', r));
  return out;
}

const profileDir = process.env.PROFILE;
const results = [];
for (const n of sizes) {
  const home = mkdtempSync(join(tmpdir(), 'vorn-list-page-bench-'));
  const profile = mkdtempSync(join(tmpdir(), 'vorn-list-page-bench-profile-'));
  const lib = join(home, 'Lists');
  mkdirSync(join(lib, '.vorn'), { recursive: true });
  const rows = makeRows(n);
  const file = join(lib, 'Big.table.json');
  writeFileSync(file, tableFile(rows));
  writeFileSync(join(lib, '.vorn', 'Big.schema.json'), JSON.stringify(schema));
  writeFileSync(join(lib, 'Readme.md'), '# Bench\n');
  const harness = startHarness(home);
  let context;
  try {
    const { base, token } = await harness.url;
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumBin,
      headless: true,
      viewport: { width: 1400, height: 900 },
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await openPage(page, `${base}#token=${token}`);
    await page.getByRole('button', { name: 'Choose Documents Folder' }).waitFor({ timeout: 20_000 });
    await fetch(new URL('/harness/queue', base), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token },
      body: JSON.stringify({ op: 'dialog.open', answer: lib }),
    });
    const libraryStart = performance.now();
    await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
    const node = page.locator('.file-tree .file-tree-node', { hasText: 'Big' }).first();
    await node.waitFor({ timeout: 120_000 });
    const libraryMs = performance.now() - libraryStart;
    await page.evaluate(() => {
      // Long tasks and the longest frame gap, from a mark set by the bench.
      window.__bench = { tasks: [], from: 0, maxGap: 0 };
      new PerformanceObserver((l) => {
        for (const e of l.getEntries()) if (e.startTime >= window.__bench.from) window.__bench.tasks.push(Math.round(e.duration));
      }).observe({ type: 'longtask', buffered: false });
      let last = performance.now();
      const loop = () => {
        const now = performance.now();
        if (window.__bench.from && now - last > window.__bench.maxGap) window.__bench.maxGap = now - last;
        last = now;
        requestAnimationFrame(loop);
      };
      requestAnimationFrame(loop);
    });
    const cdp = profileDir ? await context.newCDPSession(page) : null;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    }
    const stopProfile = async (what) => {
      if (!cdp) return;
      const { profile: cpu } = await cdp.send('Profiler.stop');
      mkdirSync(profileDir, { recursive: true });
      writeFileSync(join(profileDir, `list-page-${n}-${what}.cpuprofile`), JSON.stringify(cpu));
      await cdp.send('Profiler.start');
    };
    // First rows: the click on the list to the first painted row. Every row in: until the grid has
    // all of them and takes input (a long list shows its first rows before the rest are built).
    const { firstRows, allRows } = await page.evaluate(
      () =>
        new Promise((done) => {
          const target = [...document.querySelectorAll('.file-tree .file-tree-node')].find((el) => el.textContent.includes('Big'));
          const t0 = performance.now();
          let first = null;
          target.click();
          const poll = () => {
            const shown = document.querySelector('.table-grid-row[data-row-id] .table-grid-cell[data-col-index="2"]');
            if (shown && first === null) first = performance.now() - t0;
            if (shown && !document.querySelector('.table-grid-container[aria-busy]')) requestAnimationFrame(() => done({ firstRows: first, allRows: performance.now() - t0 }));
            else requestAnimationFrame(poll);
          };
          poll();
        }),
    );
    const afterOpenKb = rssKb(harness.child.pid);
    // Let the editor's idle-time work settle, as a user reading the first rows would.
    await page.waitForTimeout(1500);

    await stopProfile('open');
    // Edits: row r in the Title column, typed, then Enter until painted.
    const edits = [];
    for (let i = 0; i <= EDITS; i++) {
      const row = 1 + (i % 8);
      const text = `Q${n}x${i}`;
      await page.keyboard.press('Escape');
      await page.locator(`.table-grid-cell[data-row-index="${row}"][data-col-index="2"]`).click();
      await page.keyboard.type(text);
      await page.locator('.cell-editing input').waitFor();
      const ms = await page.evaluate(
        ([r, t]) =>
          new Promise((done) => {
            const input = document.querySelector('.cell-editing input');
            const t0 = performance.now();
            input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
            const poll = () => {
              const c = document.querySelector(`.table-grid-cell[data-row-index="${r}"][data-col-index="2"]`);
              if (c && c.textContent === t && !c.querySelector('input')) requestAnimationFrame(() => done(performance.now() - t0));
              else requestAnimationFrame(poll);
            };
            poll();
          }),
        [row, text],
      );
      if (i > 0) edits.push(ms);
    }
    await stopProfile('edits');
    // Saves: Ctrl+S until the unsaved mark goes; an edit before each, so each one writes.
    const saves = [];
    const traceCdp = process.env.SAVE_TRACE ? await context.newCDPSession(page) : null;
    if (traceCdp) await startTrace(traceCdp, ['blink.user_timing']);
    for (let i = 0; i < SAVES; i++) {
      await page.keyboard.press('Escape');
      await page.locator('.table-grid-cell[data-row-index="1"][data-col-index="2"]').click();
      await page.keyboard.type(`S${i}`);
      await page.keyboard.press('Enter');
      await page.locator('[role="tab"] .tab-dirty').waitFor();
      await page.evaluate(() => {
        window.__bench.tasks = [];
        window.__bench.maxGap = 0;
        window.__bench.from = performance.now();
        performance.mark('bench-save');
      });
      const ms = await page.evaluate(
        () =>
          new Promise((done) => {
            const t0 = performance.now();
            document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }));
            const poll = () => {
              if (!document.querySelector('[role="tab"] .tab-dirty')) requestAnimationFrame(() => done(performance.now() - t0));
              else setTimeout(poll, 5);
            };
            poll();
          }),
      );
      const frame = await page.evaluate(() => {
        window.__bench.from = 0;
        return { maxGap: window.__bench.maxGap, tasks: window.__bench.tasks };
      });
      saves.push({ ms, ...frame });
    }
    await stopProfile('saves');
    if (traceCdp) {
      const events = await stopTrace(traceCdp);
      writeFileSync(`${process.env.SAVE_TRACE}-${n}.json`, JSON.stringify(events));
      savesInTrace(events, saves).forEach((line, i) => console.log(`${n} rows, save ${i + 1}: ${line}`));
    }
    const peak = peakKb(harness.child.pid);
    // The floor: the same rows written by the back end alone.
    const stored = JSON.parse(readFileSync(file, 'utf8'));
    const document = { rows: stored.rows.map((cells) => Object.fromEntries(stored.columns.map((c, i) => [c, cells[i]]))), markdown: '', tags: [] };
    const floor = await backendWrite(home, lib, 'Big.table.json', document, SAVES);
    results.push({ n, bytes: statSync(file).size, libraryMs, firstRows, allRows, edits, saves, floor, peak, afterOpenKb, load: load() });
    await page.close();
  } finally {
    await context?.close().catch(() => {});
    harness.child.kill('SIGTERM');
    await harness.exited;
    rmSync(profile, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
}

// Per save of a trace (from its mark to its end), split at the longest stretch without a task over
// 3 ms (the back end writing; the bench's own frame loop and polls are shorter): the longest task
// of the page's main thread before it (the page writing the rows) and after it (the page's update
// once the back end answers), with their offsets.
function savesInTrace(events, saves) {
  const names = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  const tasks = events
    .filter((e) => e.ph === 'X' && (e.name === 'ThreadControllerImpl::RunTask' || e.name === 'RunTask'))
    .filter((e) => /CrRendererMain/.test(names.get(`${e.pid}:${e.tid}`) ?? ''))
    .sort((a, b) => a.ts - b.ts);
  const marks = events.filter((e) => e.name === 'bench-save').map((e) => e.ts).sort((a, b) => a - b);
  const longest = (list) => list.reduce((a, b) => (b.dur > (a?.dur ?? -1) ? b : a), null);
  const at = (t, from) => (t ? `${(t.dur / 1000).toFixed(0)} ms at +${((t.ts - from) / 1000).toFixed(0)} ms` : '-');
  return marks.map((from, i) => {
    const inSave = tasks.filter((t) => t.ts >= from && t.ts <= from + saves[i].ms * 1000 && t.dur > 3000);
    let split = 0;
    let widest = -1;
    for (let k = 1; k < inSave.length; k++) {
      const idle = inSave[k].ts - (inSave[k - 1].ts + inSave[k - 1].dur);
      if (idle > widest) [widest, split] = [idle, k];
    }
    const before = longest(inSave.slice(0, split));
    const after = longest(inSave.slice(split));
    return `longest task while the page writes ${at(before, from)}; after the back end answers ${at(after, from)}; the stretch between ${(widest / 1000).toFixed(0)} ms`;
  });
}

const mb = (bytes) => (bytes / 1048576).toFixed(1);
console.log(`headless chromium, ${EDITS} edits and ${SAVES} saves per size; load average at each size in the table`);
console.log('');
console.log('| rows | list file | load | library shown | first rows | vs 1,000 rows | every row in | edit-to-repaint (median, max) | Ctrl+S (median) | back-end write (median) | ratio | longest frame gap while saving | page tasks over 50 ms | back end after opening / peak |');
console.log('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|');
const base1k = results.find((r) => r.n === 1000)?.firstRows;
for (const r of results) {
  const save = median(r.saves.map((s) => s.ms));
  const floor = median(r.floor);
  console.log(
    `| ${r.n.toLocaleString('en-US')} | ${mb(r.bytes)} MB | ${r.load} | ${(r.libraryMs / 1000).toFixed(2)} s | ${r.firstRows.toFixed(0)} ms | ${base1k ? (r.firstRows / base1k).toFixed(1) + 'x' : '-'} | ${r.allRows.toFixed(0)} ms | ${median(r.edits).toFixed(0)} ms, ${Math.max(...r.edits).toFixed(0)} ms | ${save.toFixed(0)} ms | ${floor.toFixed(0)} ms | ${(save / floor).toFixed(2)}x | ${Math.max(...r.saves.map((s) => s.maxGap)).toFixed(0)} ms | ${r.saves.flatMap((s) => s.tasks).join(', ') || 'none'} | ${(r.afterOpenKb / 1024).toFixed(0)} / ${(r.peak / 1024).toFixed(0)} MB |`,
  );
}
