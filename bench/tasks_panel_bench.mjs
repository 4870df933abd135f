#!/usr/bin/env node
// The tasks panel as the user waits for it, in headless Chromium against the real back end
// (`vorn-invoke --listen`, the built page of ui/dist): the rows on screen after the first show of
// the panel in a library, after a second show, after switching to Planned, after ticking a task
// (its list opened, saved, the index and the panel updated), and the delay from a key in "Add a
// task..." to the frame that shows it. Three libraries side by side, the rounds interleaved: 20
// rows in one list (the floor), 10 lists of 2,000 rows and 50 lists of 2,000 rows; each figure
// also as a ratio to the 20-row library's. A figure ends in the frame that first shows what was
// waited for: the time is taken after that frame's paint.
//
//   node bench/tasks_panel_bench.mjs     (ROUNDS=5 KEYS=20 SIZES=20,10x2000,50x2000 SHARE=0.435;
//                                         VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR as for the runners)
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '..', 'ui', 'package.json'));
const { chromium } = require('playwright-core');
const { chromiumBin, openPage, post, startHarness } = await import('../ui/e2e/harness.mjs');

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const KEYS = Number(process.env.KEYS ?? 20);
// The share of rows of the large libraries that carry task data: 0.435 of 100,000 rows gives the
// 43,500 index entries of the library that was measured slow.
const SHARE = Number(process.env.SHARE ?? 0.435);
const SIZES = (process.env.SIZES ?? '20,10x2000,50x2000').split(',').map((text) => {
  const [lists, rows] = text.includes('x') ? text.split('x').map(Number) : [1, Number(text)];
  return { label: `${lists} x ${rows}`, lists, rows, share: lists * rows <= 100 ? 1 : SHARE };
});

const pad = (n) => String(n).padStart(2, '0');
const day = (offset) => {
  const d = new Date(Date.now() + offset * 86_400_000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

const schema = (title) => ({
  $schema: 'http://json-schema.org/draft-07/schema#',
  title,
  type: 'object',
  primaryField: 'title',
  properties: {
    id: { type: 'string', title: 'Id' },
    title: { type: 'string', title: 'Title' },
    due: { type: 'date', format: 'date-only', title: 'Due' },
    done: { type: 'boolean', title: 'Done' },
    important: { type: 'boolean', title: 'Important' },
    tags: { type: 'array', format: 'multi-select', title: 'Tags', options: [{ value: 'today', label: 'Today' }, { value: 'home', label: 'Home' }] },
  },
  additionalProperties: true,
});

// Task rows as the tasks bench makes them: most dated, some important or tagged, a third done;
// the rest plain rows the index leaves out. The small library's open tasks are all tagged
// "today", so that every round has one to tick.
function writeLibrary(lib, { lists, rows, share }) {
  mkdirSync(join(lib, '.vorn'), { recursive: true });
  const registry = [];
  for (let l = 0; l < lists; l++) {
    let seed = 1000 + l;
    const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const cells = [];
    for (let i = 0; i < rows; i++) {
      if (rand() >= share) {
        cells.push([`l${l}r${i}`, `Note ${i} of list ${l}`, null, false, false, []]);
        continue;
      }
      const r = rand();
      const today = share === 1 || rand() < 0.05;
      cells.push([`l${l}r${i}`, `Task ${i} of list ${l}`, r < 0.7 ? day(Math.floor(rand() * 40) - 10) : null, r > 0.66, rand() < 0.1, today ? ['today'] : []]);
    }
    const name = `List ${l}`;
    writeFileSync(join(lib, `${name}.table.json`), JSON.stringify({ tags: [], markdown: '', columns: ['id', 'title', 'due', 'done', 'important', 'tags'], rows: cells }));
    writeFileSync(join(lib, '.vorn', `${name}.schema.json`), JSON.stringify(schema(name)));
    registry.push({ id: `reg${String(l).padStart(5, '0')}`, listId: `${name}.table.json`, name });
  }
  writeFileSync(join(lib, '.vorn', 'tasklists.json'), JSON.stringify({ version: 1, lists: registry }));
}

// Clicks `click` (a selector) and answers the milliseconds until the frame in which `until` first
// holds has been painted.
function timed(page, click, until, arg = null) {
  return page.evaluate(
    async ({ click, until, arg }) => {
      const rows = () => [...document.querySelectorAll('.tasks-panel .task-row .task-title')].map((t) => t.textContent);
      const holds = () => {
        if (until === 'rows') return rows().length > 0;
        const shown = () => document.querySelector('.task-views [role="tab"][aria-selected="true"]')?.textContent ?? '';
        if (until === 'planned') return shown().startsWith('Planned') && document.querySelector('.tasks-panel .task-group-header') !== null && rows().length > 0;
        if (until === 'today') return shown().startsWith('Today') && rows().length > 0;
        if (until === 'gone') return !rows().includes(arg);
        return false;
      };
      const start = performance.now();
      document.querySelector(click).click();
      await new Promise((resolve, reject) => {
        const painted = () => {
          const channel = new MessageChannel();
          channel.port1.onmessage = resolve;
          channel.port2.postMessage(0);
        };
        const step = (inFrame) => {
          if (holds()) {
            // A message posted from a frame's callback runs after that frame's paint.
            if (inFrame) painted();
            else requestAnimationFrame(painted);
            return;
          }
          if (performance.now() - start > 180_000) reject(new Error(`timed out waiting for ${until}`));
          else requestAnimationFrame(() => step(true));
        };
        step(false);
      });
      return performance.now() - start;
    },
    { click, until, arg },
  );
}

// Key to painted frame for each typed key, in the quick-add field.
async function typingDelays(page) {
  await page.evaluate(() => {
    const input = document.querySelector('.quick-add-task input');
    input.focus();
    const probe = { samples: [], pending: null };
    window.__taskTyping = probe;
    input.addEventListener('keydown', (e) => (probe.pending = e.timeStamp), { capture: true });
    input.addEventListener('input', () => {
      const at = probe.pending;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => probe.samples.push(performance.now() - at);
        channel.port2.postMessage(0);
      });
    });
  });
  const text = 'buy milk and bread today please'.slice(0, KEYS);
  for (let i = 0; i < text.length; i++) {
    await page.keyboard.press(text[i] === ' ' ? 'Space' : text[i]);
    await page.waitForFunction((n) => window.__taskTyping.samples.length >= n, i + 1);
  }
  const samples = await page.evaluate(() => window.__taskTyping.samples);
  await page.evaluate(() => {
    const input = document.querySelector('.quick-add-task input');
    // Cleared as the user would, without a quick add.
    input.select();
  });
  await page.keyboard.press('Delete');
  return samples;
}

// PROFILE=<folder>: CPU profiles of the largest library's first show, switch and tick (an unminified
// page names the page's own functions: VORN_PAGE_DIR of a `vite build --minify false`).
async function startProfile(s) {
  const folder = process.env.PROFILE;
  if (!folder || s.size !== SIZES[SIZES.length - 1]) return null;
  const cdp = await s.page.context().newCDPSession(s.page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  // And the commands the page called meanwhile, with their times.
  const calls = [];
  const t0 = Date.now();
  const onRequest = (request) => {
    const body = request.postData() ?? '';
    const cmd = /"cmd":"([a-z_]+)"/.exec(body)?.[1];
    if (cmd) calls.push({ cmd, request, start: Date.now() - t0, bytes: body.length });
  };
  s.page.on('request', onRequest);
  return {
    stop: async (name) => {
      s.page.off('request', onRequest);
      for (const c of calls) {
        const response = await c.request.response().catch(() => null);
        const timing = c.request.timing();
        console.log(`  ${name}: ${c.cmd} at ${c.start} ms, ${Math.round(timing.responseEnd)} ms, sent ${c.bytes} B${response ? '' : ' (no answer)'}`);
      }
      const { profile } = await cdp.send('Profiler.stop');
      mkdirSync(folder, { recursive: true });
      writeFileSync(join(folder, `tasks-${name}-${Date.now()}.cpuprofile`), JSON.stringify(profile));
      await cdp.detach();
    },
  };
}

// Commands the page has asked for and not had answered yet (the search index reads the library's
// documents in the background after a library opens, and the back end answers one at a time).
const pending = new WeakMap();
function trackCommands(page) {
  const open = new Set();
  pending.set(page, open);
  const isCommand = (request) => request.url().endsWith('/invoke');
  page.on('request', (request) => isCommand(request) && open.add(request));
  for (const done of ['requestfinished', 'requestfailed']) page.on(done, (request) => open.delete(request));
}

// Waits until the page has been idle for a whole idle period with no command under way (its
// start-up reads, the search index filled, the views sorted ahead): a user looks before the next
// click.
async function settle(page) {
  const open = pending.get(page);
  for (let i = 0; i < 600 && open && open.size > 0; i++) await new Promise((r) => setTimeout(r, 50));
  for (let i = 0; i < 100; i++) {
    const quiet = await page.evaluate(
      () => new Promise((resolve) => requestIdleCallback((deadline) => resolve(!deadline.didTimeout && deadline.timeRemaining() > 45), { timeout: 1000 })),
    );
    if (quiet) return;
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s[Math.floor(s.length / 2)];
};

async function main() {
  const browser = await chromium.launch({
    executablePath: chromiumBin,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const setups = [];
  const loadStart = loadavg()[0];
  try {
    for (const size of SIZES) {
      const home = mkdtempSync(join(tmpdir(), 'vorn-tasks-panel-bench-'));
      const lib = join(home, 'Lib');
      writeLibrary(lib, size);
      const harness = startHarness(home);
      const { base, token } = await harness.url;
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      page.on('dialog', (d) => void d.accept());
      trackCommands(page);
      page.on('pageerror', (e) => console.error(`${size.label}: page error: ${e.message}`));
      await openPage(page, `${base}#token=${token}`);
      await page.getByRole('button', { name: 'Choose Documents Folder' }).waitFor({ timeout: 30_000 });
      await post(base, '/harness/queue', { op: 'dialog.open', answer: lib }, token);
      await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
      await page.locator('.file-tree .file-tree-node').first().waitFor({ timeout: 120_000 });
      setups.push({ size, home, harness, base, token, page, figures: { first: [], second: [], planned: [], tick: [], keys: [] }, entries: 0 });
    }
    const rail = (label) => `.left-rail button[aria-label="${label}"]`;
    for (let round = 0; round < ROUNDS; round++) {
      for (const s of setups) {
        const { page } = s;
        // A page opened again, on the Files pane without tabs: the panel's first show in it (the
        // index file of the round before is there).
        await page.locator(rail('Files')).click();
        while ((await page.locator('.tab-pill .tab-close').count()) > 0) await page.locator('.tab-pill .tab-close').first().click();
        await page.reload();
        await page.waitForFunction(() => window.__VORN_TEST__ !== undefined, null, { timeout: 30_000 });
        await page.locator('.file-tree .file-tree-node').first().waitFor({ timeout: 120_000 });
        await settle(page);
        const profiler = await startProfile(s);
        s.figures.first.push(await timed(page, rail('Tasks'), 'rows'));
        await profiler?.stop('first');
        await page.locator(rail('Files')).click();
        await page.locator('.file-tree').waitFor();
        await settle(page);
        s.figures.second.push(await timed(page, rail('Tasks'), 'rows'));
        await settle(page);
        const plannedProfiler = await startProfile(s);
        s.figures.planned.push(await timed(page, '.task-views [role="tab"]:nth-child(3)', 'planned'));
        await plannedProfiler?.stop('planned');
        await timed(page, '.task-views [role="tab"]:nth-child(1)', 'today');
        await settle(page);
        const first = await page.locator('.task-row .task-title').first().textContent();
        const tickProfiler = await startProfile(s);
        s.figures.tick.push(await timed(page, '.task-row .task-check', 'gone', first));
        await tickProfiler?.stop('tick');
        // The tick leaves its list open in a tab; the panel stays.
        await page.locator('.tab-pill .tab-dirty').waitFor({ state: 'detached' });
        await settle(page);
        s.figures.keys.push(...(await typingDelays(page)));
        s.entries = await page.evaluate(() => {
          const tab = document.querySelector('.task-views [role="tab"]');
          return tab ? (tab.getAttribute('aria-label') ?? tab.textContent) : '';
        });
      }
    }
  } finally {
    const loadEnd = loadavg()[0];
    const floor = setups[0];
    const ms = (x) => `${x.toFixed(1)} ms`;
    console.log(`tasks panel bench: ${ROUNDS} rounds, medians, load average ${loadStart.toFixed(1)} at start, ${loadEnd.toFixed(1)} at the end`);
    const rows = [
      ['first show', 'first'],
      ['second show', 'second'],
      ['switch to Planned', 'planned'],
      ['tick', 'tick'],
      ['key in "Add a task..."', 'keys'],
    ];
    for (const s of setups) {
      if (s.figures.first.length === 0) continue;
      const parts = rows.map(([label, key]) => {
        const xs = s.figures[key];
        const m = median(xs);
        const ratio = floor && s !== floor ? `, ${(m / median(floor.figures[key])).toFixed(2)}x` : '';
        return `${label} ${ms(m)} (${Math.min(...xs).toFixed(0)} - ${Math.max(...xs).toFixed(0)}${ratio})`;
      });
      console.log(`${s.size.label} rows (Today tab: ${s.entries}):\n  ${parts.join('\n  ')}`);
    }
    await browser.close();
    for (const s of setups) {
      s.harness.child.kill('SIGTERM');
      await s.harness.exited;
      rmSync(s.home, { recursive: true, force: true });
    }
  }
}

await main();
