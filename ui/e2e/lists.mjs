#!/usr/bin/env node
// End-to-end checks of a list in the workspace: it opens from the explorer, a keyboard edit
// (type, Enter, Tab past the last cell appends a row) is saved with Ctrl+S into the list file,
// undo goes back through the list's history, and the "All Items" view writes no views file until
// "Save view as…". Against `vorn-invoke --listen`; builds nothing.
//
//   node ui/e2e/lists.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..');
const invokeBin = process.env.VORN_INVOKE ?? join(repo, 'build', 'bin', 'vorn-invoke');
const chromiumBin = process.env.CHROMIUM ?? '/usr/bin/chromium';
const pageDir = process.env.VORN_PAGE_DIR ?? join(repo, 'ui', 'dist');
const outDir = process.env.VORN_E2E_OUT ?? join(tmpdir(), 'vorn-e2e-out');

const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

let passed = 0;
let failed = 0;
// Set once a page exists: keeps a picture of each failure next to the screenshots.
let shotOnFailure = null;

async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok   ${name}`);
  } catch (error) {
    failed++;
    console.log(`FAIL ${name}: ${error instanceof Error ? error.message.split('\n')[0] : String(error)}`);
    await shotOnFailure?.(`lists-fail-${failed}.png`).catch(() => {});
  }
}

function expectEqual(actual, expected, what = 'value') {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

function expectTrue(condition, message) {
  if (!condition) throw new Error(message);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, probe, timeout = 10_000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const value = await probe();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

function startHarness(home) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    TMPDIR: home,
    VORN_PAGE_DIR: pageDir,
  };
  const child = spawn(invokeBin, ['--listen', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const lines = createInterface({ input: child.stdout });
  const url = new Promise((resolveUrl, reject) => {
    const timer = setTimeout(() => reject(new Error(`no url line within 20 s; stderr: ${stderr}`)), 20_000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^url: (http:\/\/127\.0\.0\.1:\d+\/)#token=([A-Za-z0-9_-]+)$/.exec(line);
      if (match) resolveUrl({ base: match[1], token: match[2] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`vorn-invoke exited with ${code}; stderr: ${stderr}`)));
  });
  return { child, url };
}

async function post(base, path, body, token) {
  const response = await fetch(new URL(path, base), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token },
    body: JSON.stringify(body),
  });
  return { status: response.status, body: await response.json().catch(() => null) };
}

// The list file keeps its rows as arrays under one column list.
function rowsOnDisk(path) {
  const table = JSON.parse(readFileSync(path, 'utf8'));
  return table.rows.map((cells) => Object.fromEntries(table.columns.map((c, i) => [c, cells[i]])));
}

// ---- page helpers ----

const tabTitles = (page) =>
  page.$$eval('[role="tablist"] [role="tab"]', (tabs) =>
    tabs.map((t) => ({
      title: t.querySelector('.tab-title')?.textContent ?? '',
      dirty: t.querySelector('.tab-dirty') !== null,
      active: t.getAttribute('aria-selected') === 'true',
    })),
  );

const fileRow = (page, name) => page.locator('.file-tree .file-tree-node', { hasText: name }).first();
const cell = (page, row, col) => page.locator(`.table-grid-cell[data-row-index="${row}"][data-col-index="${col}"]`);
const namesInGrid = (page) =>
  page.$$eval('.table-grid-cell[data-col-index="1"]', (cells) =>
    cells
      .map((c) => [Number(c.getAttribute('data-row-index')), c.textContent ?? ''])
      .sort((a, b) => a[0] - b[0])
      .map((e) => e[1]),
  );

async function main() {
  for (const [what, path] of [
    ['vorn-invoke', invokeBin],
    ['chromium', chromiumBin],
    ['built page', join(pageDir, 'index.html')],
  ]) {
    if (!existsSync(path)) {
      console.log(`FAIL setup: ${what} not found at ${path}`);
      console.log('0 passed, 1 failed');
      process.exit(1);
    }
  }
  mkdirSync(outDir, { recursive: true });

  const home = mkdtempSync(join(tmpdir(), 'vorn-lists-e2e-'));
  const profile = mkdtempSync(join(tmpdir(), 'vorn-lists-e2e-profile-'));
  const harness = startHarness(home);
  let context;
  try {
    const { base, token } = await harness.url;
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumBin,
      headless: true,
      args: chromiumFlags,
      viewport: { width: 1200, height: 760 },
    });
    const page = await context.newPage();
    shotOnFailure = (name) => page.screenshot({ path: join(outDir, name) });
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    const alerts = [];
    page.on('dialog', (dialog) => {
      alerts.push(dialog.message());
      void dialog.accept();
    });

    const lib = join(home, 'Lists');
    const listFile = join(lib, 'My Tasks.table.json');
    const viewsFile = join(lib, '.vorn', 'My Tasks.views.json');
    const viewsFiles = () => (existsSync(join(lib, '.vorn')) ? readdirSync(join(lib, '.vorn')).filter((f) => f.endsWith('.views.json')) : []);

    await page.goto(`${base}#token=${token}`);
    await page.waitForFunction(() => window.__VORN_TEST__ !== undefined, null, { timeout: 15_000 });
    await page.getByRole('button', { name: 'Choose Documents Folder' }).waitFor({ timeout: 10_000 });
    await post(base, '/harness/queue', { op: 'dialog.open', answer: lib }, token);
    await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
    await fileRow(page, 'My Tasks').waitFor({ timeout: 10_000 });
    const seeded = rowsOnDisk(listFile);

    await check('a list opens from the explorer as a grid of its rows', async () => {
      await fileRow(page, 'My Tasks').click();
      await page.locator('.list-surface .table-editor').waitFor({ timeout: 10_000 });
      await until('the seeded rows', async () => (await namesInGrid(page)).length === seeded.length);
      expectEqual(await namesInGrid(page), seeded.map((r) => r.name), 'names in the grid');
      const header = await page.$$eval('.table-grid-header-cell[data-column-key]', (cells) => cells.map((c) => c.getAttribute('data-column-key')));
      expectEqual(header, ['name', 'status'], 'columns');
      expectTrue(await page.getByRole('button', { name: 'Undo' }).isDisabled(), 'Undo enabled before any edit');
      expectTrue(await page.getByRole('button', { name: 'Save document' }).isDisabled(), 'Save enabled while clean');
    });

    await check('"All Items" without a views file writes nothing while the list is shown', async () => {
      await page.locator('.view-selector button', { hasText: 'All Items' }).waitFor();
      expectEqual(viewsFiles(), [], 'views files');
    });

    await check('type, Enter and Tab past the last cell: the edit and a new row are in the draft', async () => {
      await cell(page, 0, 1).click();
      await page.keyboard.type('Buy milk');
      await page.keyboard.press('Enter');
      // Row 1 is selected now: its last cell, then past it.
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      await until('an appended row', async () => (await namesInGrid(page)).length === seeded.length + 1);
      await cell(page, seeded.length, 1).and(page.locator('.cell-active')).waitFor();
      await page.keyboard.type('Call the plumber');
      await page.keyboard.press('Enter');
      await until('the new row\'s name', async () => (await namesInGrid(page))[seeded.length] === 'Call the plumber');
      expectEqual(await namesInGrid(page), ['Buy milk', seeded[1].name, 'Call the plumber'], 'names in the grid');
      const tabs = await until('the dirty mark', async () => {
        const t = await tabTitles(page);
        return t[0]?.dirty ? t : null;
      });
      expectEqual(tabs, [{ title: 'My Tasks', dirty: true, active: true }], 'tabs');
      expectEqual(rowsOnDisk(listFile).map((r) => r.name), seeded.map((r) => r.name), 'file before saving');
    });

    await check('Ctrl+S saves: the list file holds the edited and the appended row', async () => {
      await page.keyboard.press('Control+s');
      await until('the clean tab', async () => (await tabTitles(page))[0]?.dirty === false);
      const rows = rowsOnDisk(listFile);
      expectEqual(rows.map((r) => r.name), ['Buy milk', seeded[1].name, 'Call the plumber'], 'names on disk');
      expectEqual(rows[0].id, seeded[0].id, 'the edited row keeps its id');
      expectTrue(typeof rows[2].id === 'string' && rows[2].id.length > 0 && !rows[2].id.startsWith('temp-row-'), `new row id ${rows[2].id}`);
      expectEqual(rows[2].status, '', 'the new row\'s status default');
      expectEqual(alerts, [], 'alerts');
    });

    await check('an edit left open in a cell is written before Ctrl+S saves', async () => {
      await cell(page, 1, 1).click();
      await page.keyboard.type('Still typing');
      await page.locator('.table-grid-cell.cell-editing input').waitFor();
      await page.keyboard.press('Control+s');
      await until('the open edit on disk', async () => rowsOnDisk(listFile)[1]?.name === 'Still typing');
      await until('the clean tab', async () => (await tabTitles(page))[0]?.dirty === false);
      // The editor stays open; Escape closes it without taking back what was saved.
      await page.keyboard.press('Escape');
      await until('the closed editor', async () => (await page.locator('.cell-editing').count()) === 0);
      expectEqual((await namesInGrid(page))[1], 'Still typing', 'name after Escape');
      expectEqual((await tabTitles(page))[0]?.dirty, false, 'dirty after Escape');
    });

    await check('Undo takes back the last change through the list\'s history', async () => {
      const undo = page.getByRole('button', { name: 'Undo' });
      expectTrue(!(await undo.isDisabled()), 'Undo disabled after edits');
      await undo.click();
      await until('the previous name', async () => (await namesInGrid(page))[1] === seeded[1].name);
      await until('the dirty mark', async () => (await tabTitles(page))[0]?.dirty === true);
      await page.keyboard.press('Control+s');
      await until('the undone name on disk', async () => rowsOnDisk(listFile)[1]?.name === seeded[1].name);
    });

    await check('"Save view as…" writes the views file with the named view', async () => {
      expectEqual(viewsFiles(), [], 'views files before saving a view');
      await page.locator('.view-selector button', { hasText: 'All Items' }).click();
      await page.getByRole('menuitem', { name: 'Save view as…' }).click();
      const name = page.getByPlaceholder('Enter view name');
      await name.fill('Open work');
      await name.press('Enter');
      await until('the views file', async () => existsSync(viewsFile));
      const views = JSON.parse(readFileSync(viewsFile, 'utf8'));
      expectTrue(views.views.some((v) => v.name === 'Open work'), `views: ${JSON.stringify(views)}`);
      await page.locator('.view-selector button', { hasText: 'Open work' }).waitFor();
      await page.screenshot({ path: join(outDir, 'lists-grid.png') });
    });

    await check('the page ran without script errors or alerts', async () => {
      expectEqual(pageErrors, [], 'page errors');
      expectEqual(alerts, [], 'alerts');
    });
  } catch (error) {
    failed++;
    console.log(`FAIL run: ${error instanceof Error ? error.message : String(error)}`);
  } finally {
    await context?.close().catch(() => {});
    harness.child.kill('SIGTERM');
    rmSync(profile, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

await main();
