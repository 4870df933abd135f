#!/usr/bin/env node
// List grid in headless Chromium: time to first rows, slow frames while scrolling for 10 s,
// edit-to-repaint and sort by a text column, at 10,000 and 100,000 rows x 12 mixed columns.
//
//   node bench/list_grid_bench.mjs          (CHROMIUM=/usr/bin/chromium, ROWS=10000,100000)
//
// Builds the bench page (ui/bench) with vite, serves it on loopback and prints one table.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '..', 'ui');
const require = createRequire(join(ui, 'package.json'));
const { chromium } = require('playwright-core');
const chromiumBin = process.env.CHROMIUM ?? '/usr/bin/chromium';
const sizes = (process.env.ROWS ?? '10000,100000').split(',').map(Number);
const pageDir = mkdtempSync(join(tmpdir(), 'vorn-grid-bench-'));

const build = spawnSync('npx', ['vite', 'build', '--config', 'bench/vite.config.ts', '--logLevel', 'warn'], {
  cwd: ui,
  env: { ...process.env, VORN_BENCH_PAGE_DIR: pageDir },
  stdio: 'inherit',
});
if (build.status !== 0) process.exit(1);

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  try {
    const body = readFileSync(join(pageDir, path === '/' ? 'index.html' : path.replace(/^\/+/, '').replace(/\.\./g, '')));
    res.writeHead(200, { 'content-type': types[extname(path) || '.html'] ?? 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/`;

const profile = mkdtempSync(join(tmpdir(), 'vorn-grid-bench-profile-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumBin,
  headless: true,
  viewport: { width: 1600, height: 900 },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

// The frame rate this headless browser gives an idle page, as the floor of the scroll figure.
const idle = await browser.newPage();
await idle.goto(`${base}?rows=0`);
const idleFrames = await idle.evaluate(
  () =>
    new Promise((r) => {
      const deltas = [];
      let last = performance.now();
      const end = last + 3000;
      const step = () => {
        const now = performance.now();
        deltas.push(now - last);
        last = now;
        if (now < end) requestAnimationFrame(step);
        else r(deltas);
      };
      requestAnimationFrame(step);
    }),
);
await idle.close();

const results = [];
for (const rows of sizes) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  page.on('crash', () => console.error('page crashed'));
  await page.goto(`${base}?rows=${rows}`);
  await page.waitForSelector('[data-row-index="0"]', { timeout: 120000 });
  const firstRows = await page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => r({ nav: performance.now(), mount: performance.now() - window.__benchMountStart }))),
  );

  // 10 s of scrolling, a steady step per frame, down and back up.
  const frames = await page.evaluate(
    () =>
      new Promise((resolveFrames) => {
        const area = document.querySelector('.table-grid-inner');
        const deltas = [];
        let last = performance.now();
        const end = last + 10000;
        let dir = 1;
        const step = () => {
          const now = performance.now();
          deltas.push(now - last);
          last = now;
          area.scrollTop += dir * 120;
          if (area.scrollTop + area.clientHeight >= area.scrollHeight - 1 || area.scrollTop <= 0) dir = -dir;
          if (now < end) requestAnimationFrame(step);
          else resolveFrames(deltas);
        };
        requestAnimationFrame(step);
      }),
  );
  const slow = frames.filter((d) => d > 16.7).length;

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
  results.push({ rows, firstRows, frames: frames.length, slow, dropped: frames.filter((d) => d > 25).length, edits, sort });
  await page.close();
}

await browser.close();
server.close();
rmSync(profile, { recursive: true, force: true });
rmSync(pageDir, { recursive: true, force: true });

const share = (list, ms) => ((100 * list.filter((d) => d > ms).length) / list.length).toFixed(1);
console.log(`idle page: ${idleFrames.length} frames in 3 s, ${share(idleFrames, 16.7)} % over 16.7 ms, ${share(idleFrames, 25)} % over 25 ms`);
console.log('| rows | first rows (from navigation) | first rows (from mount) | frames in 10 s | over 16.7 ms | over 25 ms | edit-to-repaint (first, second) | sort by Title |');
console.log('|---|---|---|---|---|---|---|---|');
for (const r of results) {
  console.log(
    `| ${r.rows.toLocaleString('en-US')} | ${(r.firstRows.nav / 1000).toFixed(2)} s | ${(r.firstRows.mount / 1000).toFixed(2)} s | ${r.frames} | ${((100 * r.slow) / r.frames).toFixed(1)} % | ${((100 * r.dropped) / r.frames).toFixed(1)} % | ${r.edits.map((e) => e.toFixed(0)).join(' ms, ')} ms | ${(r.sort / 1000).toFixed(2)} s |`,
  );
}
