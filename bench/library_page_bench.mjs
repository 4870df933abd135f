#!/usr/bin/env node
// A library of many notes through the page against `vorn-invoke --listen` (headless Chromium),
// each figure beside its floor measured in the same run. Not a test.
//
//   node bench/library_page_bench.mjs   (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR as for the e2e
//                                        runners; REPS=3; SIZES="10 10000 100000";
//                                        BEFORE_PAGE_DIR=dir adds the same steps with an earlier
//                                        page, for before and after in one run; BEFORE_SIZES
//                                        limits those, default "10 10000")
//
// Libraries of 10, 10,000 and 100,000 notes of 5 KB in folders of 1,000 (generated once under
// $TMPDIR/vorn-bench-libraries, reused; delete to regenerate). For each:
// - tree: the active library switched to it in the files toolbar, from the change of the switch
//   until its first folder row is painted; floor: `find LIB -printf '%p %s %T@\n'` (a stat walk).
// - search: the Search mode shown until the index is built (the panel's "Building search
//   index..." gone), then one query typed; the answer is timed from the query taking effect (the
//   panel waits 180 ms of quiet typing first; both figures are printed) until its first result
//   row is painted; floor: `cat` of every note.
// - save: one note typed into and saved with Ctrl+S, from the key until the tab's unsaved mark
//   goes; the 10-note library is the floor of the others.
// - memory: a fresh back end that lists the largest library (the tree, then the search index),
//   its peak resident size (VmHWM) against the library's size on disk (`du -sb`); without the
//   search for that size, the index fills for FILL_SECS (60) before the peak is read.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from '../ui/node_modules/playwright-core/index.mjs';
import { chromiumBin, harnessEnv, invokeBin, openPage, pageDir, post } from '../ui/e2e/harness.mjs';

const reps = Number(process.env.REPS ?? 3);
const sizes = (process.env.SIZES ?? '10 10000 100000').split(' ').filter(Boolean).map(Number);
const beforeDir = process.env.BEFORE_PAGE_DIR ?? null;
const beforeSizes = (process.env.BEFORE_SIZES ?? '10 10000').split(' ').filter(Boolean).map(Number);
const searchSizes = (process.env.SEARCH_SIZES ?? sizes.join(' ')).split(' ').filter(Boolean).map(Number);
const PER_FOLDER = 1000;
const QUERY = 'meadow';  // in one note of every 97 lines' worth, in every library

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};
const ms = (v) => `${v.toFixed(v < 10 ? 1 : 0)} ms`;
const load = () => loadavg().map((l) => l.toFixed(1)).join(' / ');

// ---- the libraries ----
const words = 'garden plan river stone window paper light quiet market winter summer letter table'.split(' ');
function noteText(i) {
  let text = `# Note ${i}\n\n`;
  let w = i;
  while (text.length < 5000) {
    text += `${words[w % words.length]} ${words[(w * 7) % words.length]} ${w % 97 === 0 ? QUERY : 'field'} line ${w}.\n`;
    w += 13;
  }
  return text;
}
const root = join(process.env.TMPDIR ?? tmpdir(), 'vorn-bench-libraries');
function library(size) {
  const dir = join(root, `notes-${size}`);
  if (existsSync(join(dir, '.complete'))) return dir;
  rmSync(dir, { recursive: true, force: true });
  for (let i = 0; i < size; i++) {
    const folder = join(dir, `Folder ${String(Math.floor(i / PER_FOLDER)).padStart(3, '0')}`);
    if (i % PER_FOLDER === 0) mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `Note ${String(i).padStart(6, '0')}.md`), noteText(i));
  }
  writeFileSync(join(dir, 'Root note.md'), '# Root note\n\nSaved by the bench.\n');
  mkdirSync(join(dir, '.vorn'), { recursive: true });
  writeFileSync(join(dir, '.complete'), '');
  return dir;
}
const timed = (cmd, args) => {
  const started = process.hrtime.bigint();
  const r = spawnSync(cmd, args, { stdio: ['ignore', 'ignore', 'inherit'], maxBuffer: 1 << 30 });
  if (r.status !== 0) throw new Error(`${cmd} failed`);
  return Number(process.hrtime.bigint() - started) / 1e6;
};
const statWalk = (dir) => timed('sh', ['-c', `find '${dir}' -printf '%p %s %T@\\n' > /dev/null`]);
const catAll = (dir) => timed('sh', ['-c', `find '${dir}' -name '*.md' -print0 | xargs -0 cat > /dev/null`]);

console.log(`${new Date().toISOString()}, load average ${load()}; ${reps} repetitions`);
const libs = Object.fromEntries(sizes.map((n) => [n, library(n)]));
for (const dir of Object.values(libs)) statWalk(dir), catAll(dir);

// ---- one page over one back end, every library registered ----
// The harness of the e2e runners, serving the page in `dir`.
function startHarness(home, dir) {
  const child = spawn(invokeBin, ['--listen', '0'], { env: { ...harnessEnv(home), VORN_PAGE_DIR: dir }, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = new Promise((resolveUrl, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => {
      const match = /^url: (http:\/\/127\.0\.0\.1:\d+\/)#token=([A-Za-z0-9_-]+)$/.exec(line);
      if (match) resolveUrl({ base: match[1], token: match[2] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`vorn-invoke exited with ${code}`)));
  });
  return { child, url, exited: new Promise((r) => child.once('exit', r)) };
}

async function session(dir, fn) {
  const home = mkdtempSync(join(process.env.TMPDIR ?? tmpdir(), 'vorn-library-page-bench-'));
  const profile = mkdtempSync(join(process.env.TMPDIR ?? tmpdir(), 'vorn-library-page-bench-profile-'));
  const harness = startHarness(home, dir);
  let context;
  try {
    const { base, token } = await harness.url;
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumBin,
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
      viewport: { width: 1280, height: 800 },
    });
    const page = await context.newPage();
    page.on('dialog', (dialog) => void dialog.accept());
    await openPage(page, `${base}#token=${token}`);
    const queue = (op, answer) => post(base, '/harness/queue', { op, answer }, token);
    return await fn({ page, queue, pid: harness.child.pid });
  } finally {
    await context?.close().catch(() => {});
    harness.child.kill('SIGTERM');
    await harness.exited;
    rmSync(profile, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
}

const folderRow = (page, name) => page.locator('.file-tree-folder', { hasText: new RegExp(`^\\s*${name}\\s*$`) }).first();
const fileRow = (page, name) => page.locator('.file-tree-document', { hasText: new RegExp(`^\\s*${name}\\s*$`) }).first();

async function addLibraries(page, queue, dirs) {
  await queue('dialog.open', dirs[0]);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click({ timeout: 15_000 });
  await folderRow(page, 'Folder 000').waitFor({ timeout: 300_000 });
  for (const dir of dirs.slice(1)) {
    await page.getByRole('button', { name: 'More views' }).click();
    await page.getByRole('menuitem', { name: 'Libraries' }).click();
    await queue('dialog.open', dir);
    const count = await page.locator('.libraries-list [data-library-id]').count();
    await page.getByRole('button', { name: 'New library' }).click();
    await page.locator('.libraries-list [data-library-id]').nth(count).waitFor({ timeout: 300_000 });
  }
  await page.getByRole('button', { name: 'Files' }).first().click().catch(() => {});
}

// From the switch's change until the library's first folder row is painted.
async function switchTo(page, name, away) {
  const select = page.getByRole('combobox', { name: 'Switch library' });
  await select.waitFor({ timeout: 60_000 });
  if ((await select.locator('option:checked').textContent()) === name) await switchTo(page, away, name);
  await page.evaluate(() => {
    window.__treeBench = { start: 0, end: 0 };
    const el = document.querySelector('select[aria-label="Switch library"]');
    el.addEventListener('change', (e) => (window.__treeBench.start = e.timeStamp), { capture: true, once: true });
  });
  if (process.env.PROBE) {
    await page.evaluate(() => {
      if (window.__probe) return;
      window.__probe = [];
      const original = window.fetch;
      window.fetch = async (url, init) => {
        const started = performance.now();
        const r = await original(url, init);
        let cmd = '';
        try { cmd = JSON.parse(init?.body ?? '{}').cmd ?? ''; } catch {}
        window.__probe.push([cmd, Math.round(started), Math.round(performance.now() - started)]);
        return r;
      };
    });
    await page.evaluate(() => (window.__probe.length = 0));
  }
  const label = (await select.locator('option').allTextContents()).find((t) => t === name);
  const cdp = process.env.PROFILE_OUT ? await page.context().newCDPSession(page) : null;
  if (cdp) await cdp.send('Profiler.enable'), await cdp.send('Profiler.start');
  await select.selectOption({ label });
  await page.waitForFunction(
    () => {
      const b = window.__treeBench;
      if (b.end) return true;
      const row = [...document.querySelectorAll('.file-tree-folder')].find((r) => r.textContent.trim() === 'Folder 000');
      // Found in a frame's callbacks: that frame paints it; its end is the next frame's start.
      if (row && b.start && !b.pending) {
        b.pending = true;
        requestAnimationFrame((t) => (b.end = t));
      }
      return false;
    },
    null,
    { timeout: 600_000, polling: 'raf' },
  );
  await page.waitForFunction(() => window.__treeBench.end > 0, null, { timeout: 60_000, polling: 'raf' });
  if (cdp) {
    const { profile } = await cdp.send('Profiler.stop');
    writeFileSync(`${process.env.PROFILE_OUT}.${name}.cpuprofile`, JSON.stringify(profile));
  }
  if (process.env.PROBE) {
    console.log(name, JSON.stringify(await page.evaluate(() => [window.__treeBench.start, window.__treeBench.end, window.__probe])));
  }
  return page.evaluate(() => window.__treeBench.end - window.__treeBench.start);
}

async function search(page) {
  await page.getByRole('button', { name: 'Search', exact: true }).first().click();
  const box = page.getByRole('textbox', { name: 'Search notes and lists' });
  await box.waitFor();
  const started = Date.now();
  await page.locator('.search-results', { hasText: 'Building search index...' }).waitFor({ state: 'detached', timeout: 1_800_000 }).catch(() => {});
  await page.waitForFunction(() => !document.querySelector('.search-results')?.textContent.includes('Building search index'), null, { timeout: 1_800_000, polling: 200 });
  const indexed = Date.now() - started;
  await page.evaluate(() => {
    window.__searchBench = { typed: 0, end: 0 };
    const results = document.querySelector('.search-results');
    new MutationObserver(() => {
      const answered = results.querySelector('.file-tree-document') || results.textContent.includes('No matches');
      if (!window.__searchBench.end && answered) {
        requestAnimationFrame(() => setTimeout(() => (window.__searchBench.end = performance.now())));
      }
    }).observe(results, { childList: true, subtree: true });
    document.querySelector('input[aria-label="Search notes and lists"]').addEventListener('input', (e) => (window.__searchBench.typed = e.timeStamp), { once: true });
  });
  await box.fill(QUERY);
  await page.waitForFunction(() => window.__searchBench.end > 0, null, { timeout: 60_000, polling: 'raf' });
  const answer = await page.evaluate(() => window.__searchBench.end - window.__searchBench.typed);
  await box.fill('');
  await page.getByRole('button', { name: 'Files' }).first().click().catch(() => {});
  return { indexed, answer, afterWait: answer - 180 };
}

async function save(page, dir, round) {
  await fileRow(page, 'Root note').dblclick();
  await page.locator('.note-surface .cm-content').first().click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(`${round % 10}`);
  await page.locator('.tab-pill.active .tab-dirty').waitFor();
  await page.evaluate(() => {
    window.__saveBench = { start: 0, end: 0 };
    const onKey = (event) => {
        if (!(event.ctrlKey && event.key === 's')) return;
        window.removeEventListener('keydown', onKey, true);
        window.__saveBench.start = event.timeStamp;
        const frame = () => {
          if (document.querySelector('.tab-pill.active .tab-dirty')) requestAnimationFrame(frame);
          else window.__saveBench.end = performance.now();
        };
        requestAnimationFrame(frame);
      };
    window.addEventListener('keydown', onKey, true);
  });
  await page.keyboard.press('Control+s');
  await page.waitForFunction(() => window.__saveBench.end > 0, null, { timeout: 120_000, polling: 50 });
  if (!readFileSync(join(dir, 'Root note.md'), 'utf8').endsWith(`${round % 10}`)) throw new Error('the save did not reach the file');
  return page.evaluate(() => window.__saveBench.end - window.__saveBench.start);
}

const nameOf = (dir) => dir.split('/').pop();

async function measure(page, label, useSizes) {
  const rows = {};
  for (let r = 0; r < reps; r++) {
    for (const n of useSizes) {
      const dir = libs[n];
      const row = (rows[n] ??= { tree: [], walk: [], answer: [], afterWait: [], indexed: [], cat: [], save: [] });
      row.walk.push(statWalk(dir));
      row.tree.push(await switchTo(page, nameOf(dir), nameOf(libs[useSizes.find((m) => m !== n)])));
      // The root note's row is in view while the root holds few folders.
      if (n <= 10 * PER_FOLDER) row.save.push(await save(page, dir, r));
      if (r === 0 && searchSizes.includes(n)) {
        row.cat.push(catAll(dir));
        const s = await search(page);
        row.answer.push(s.answer);
        row.afterWait.push(s.afterWait);
        row.indexed.push(s.indexed);
      }
    }
  }
  console.log(`\n${label} (load average ${load()})`);
  const floorSave = rows[useSizes[0]] ? median(rows[useSizes[0]].save) : 0;
  for (const n of useSizes) {
    const row = rows[n];
    if (!row.indexed.length) Object.assign(row, { indexed: [NaN], answer: [NaN], afterWait: [NaN], cat: [NaN] });
    const tree = median(row.tree);
    const walk = median(row.walk);
    const saveMs = row.save.length ? median(row.save) : NaN;
    console.log(
      `${String(n).padStart(6)} notes  tree ${ms(tree)} (${row.tree.map((v) => v.toFixed(0)).join(', ')}) / stat walk ${ms(walk)} = ${(tree / walk).toFixed(2)}x` +
        `  | save ${ms(saveMs)} = ${(saveMs / floorSave).toFixed(2)}x the ${useSizes[0]}-note save` +
        `  | index built in ${ms(row.indexed[0])}, query answer ${ms(row.answer[0])} (${ms(row.afterWait[0])} after the 180 ms wait) / cat ${ms(row.cat[0])} = ${(row.afterWait[0] / row.cat[0]).toFixed(2)}x`,
    );
  }
}

const order = [...sizes].sort((a, b) => a - b);
await session(pageDir, async ({ page, queue }) => {
  await addLibraries(page, queue, order.map((n) => libs[n]));
  await measure(page, 'this page', order);
});
if (beforeDir) {
  const earlier = order.filter((n) => beforeSizes.includes(n));
  await session(beforeDir, async ({ page, queue }) => {
    await addLibraries(page, queue, earlier.map((n) => libs[n]));
    await measure(page, `the page in ${beforeDir}`, earlier);
  });
}

// ---- the back end's peak memory while the largest library is listed ----
const largest = order[order.length - 1];
await session(pageDir, async ({ page, queue, pid }) => {
  await addLibraries(page, queue, [libs[largest]]);
  const afterTree = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1] * 1024;
  if (searchSizes.includes(largest)) await search(page);
  else {
    // The index of the largest library fills for a while (its batches read on the back end).
    await page.getByRole('button', { name: 'Search', exact: true }).first().click();
    await new Promise((r) => setTimeout(r, Number(process.env.FILL_SECS ?? 60) * 1000));
  }
  const peak = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1] * 1024;
  const size = Number(spawnSync('du', ['-sb', libs[largest]]).stdout.toString().split('\t')[0]);
  console.log(
    `\nback end's peak memory, ${largest} notes (${(size / 1e6).toFixed(0)} MB on disk): after the tree ${(afterTree / 1e6).toFixed(0)} MB,` +
      ` after the search index (or a minute of filling it) ${(peak / 1e6).toFixed(0)} MB = ${(peak / size).toFixed(2)}x the library (goal at most 1.5x)`,
  );
});
console.log(`\nload average at the end ${load()}`);
