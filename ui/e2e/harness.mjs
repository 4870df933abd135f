// What every end-to-end runner shares: `vorn-invoke --listen 0` in a fresh settings folder,
// Debian's headless Chromium with a fresh profile, the checks with their "ok"/"FAIL" lines and
// the final "N passed, N failed" (exit 1 on any failure), failure screenshots and cleanup.
// One runner per process: the tally below belongs to it.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..');
export const invokeBin = process.env.VORN_INVOKE ?? join(repo, 'build', 'bin', 'vorn-invoke');
export const chromiumBin = process.env.CHROMIUM ?? '/usr/bin/chromium';
export const pageDir = process.env.VORN_PAGE_DIR ?? join(repo, 'ui', 'dist');
export const outDir = process.env.VORN_E2E_OUT ?? join(tmpdir(), 'vorn-e2e-out');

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

const tally = { passed: 0, failed: 0, wholeErrors: false, shot: null };

// Runs one check and prints its line. A failure prints the first line of the error (the whole
// text with `wholeErrors`) and, once `shootFailures` named a page, keeps a picture of it.
export async function check(name, fn) {
  try {
    await fn();
    tally.passed++;
    console.log(`ok   ${name}`);
  } catch (error) {
    tally.failed++;
    const text = error instanceof Error ? (tally.wholeErrors ? error.message : error.message.split('\n')[0]) : String(error);
    console.log(`FAIL ${name}: ${text}`);
    // What a timed-out browser action last waited for (which element, what kept it back).
    const calls = error instanceof Error && !tally.wholeErrors ? error.message.split('Call log:')[1] : undefined;
    if (calls) for (const line of calls.trim().split('\n').slice(-6)) console.log(`       ${line.trim()}`);
    await tally.shot?.(`fail-${tally.failed}.png`).catch(() => {});
  }
}

// Failure pictures of `page` go to the screenshot folder as `<prefix>fail-N.png` (and
// `<prefix>run.png` when the run itself breaks off).
export function shootFailures(page, prefix) {
  tally.shot = (name) => page.screenshot({ path: join(outDir, `${prefix}${name}`) });
}

export function expectEqual(actual, expected, what = 'value') {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

export function expectTrue(condition, message) {
  if (!condition) throw new Error(message);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits are generous but finite: on a busy machine (a shared CI host, other builds beside a full
// test run) every step can take several times as long as alone, and a hang must still end.
export const ACTION_TIMEOUT = 60_000;
export const UNTIL_TIMEOUT = 30_000;

// Motion only delays the moment an element holds still (and blurs pictures taken meanwhile): the
// runners' pages draw every transition and animation at its end state at once.
const NO_MOTION = `*, *::before, *::after {
  transition-duration: 0s !important; transition-delay: 0s !important;
  animation-duration: 0s !important; animation-delay: 0s !important;
  scroll-behavior: auto !important;
}`;
function stillPage(css) {
  const add = () => {
    const style = document.createElement('style');
    style.dataset.e2e = 'still';
    style.textContent = css;
    document.documentElement.append(style);
  };
  if (document.documentElement) add();
  else document.addEventListener('DOMContentLoaded', add, { once: true });
}

// Resolves once `page` has painted what it shows: fonts loaded, no animation left running, and
// two frames drawn since. Pictures are taken after it.
export async function settled(page) {
  await page.waitForFunction(
    () =>
      document.fonts.status === 'loaded' &&
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity),
    null,
    { polling: 'raf' },
  );
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
}

// Computed style properties of the first element matching `selector` (null when there is none).
export const styleOf = (page, selector, props) =>
  page.evaluate(
    ([sel, names]) => {
      const el = document.querySelector(sel);
      if (!el) return null;
      const cs = getComputedStyle(el);
      return Object.fromEntries(names.map((n) => [n, cs.getPropertyValue(n).trim()]));
    },
    [selector, props],
  );

// Polls `probe` every 100 ms until it answers something truthy, and returns that.
export async function until(what, probe, timeout = UNTIL_TIMEOUT) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const value = await probe();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Polls `read` until it answers `expected` (compared as JSON), for what settles after the page
// shows it (a file written behind the screen). Fails as `expectEqual` does with the last answer; a
// read that throws counts as not yet, and its error is the failure when it never stops throwing.
export async function untilEqual(read, expected, what = 'value', timeout = UNTIL_TIMEOUT) {
  const end = Date.now() + timeout;
  for (;;) {
    let actual;
    let failure = null;
    try {
      actual = await read();
    } catch (error) {
      failure = error;
    }
    if (failure === null && JSON.stringify(actual) === JSON.stringify(expected)) return actual;
    if (Date.now() >= end) {
      if (failure !== null) throw failure;
      expectEqual(actual, expected, what);
    }
    await sleep(100);
  }
}

// The serious and critical problems the accessibility engine (axe-core, the WCAG 2 A and AA rules)
// finds on what `page` shows now: [{ id, impact, help, targets }], empty when there is none.
let axeSource = null;
export async function accessibilityProblems(page) {
  axeSource ??= readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  // Through the debugging protocol, which the page's content policy does not govern.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa'] }, resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({
        id: v.id,
        impact: v.impact,
        help: v.help,
        targets: v.nodes.slice(0, 4).map((n) => n.target.join(' ')),
        why: v.nodes[0]?.failureSummary?.split('\n').slice(1).join(' ').trim(),
      }));
  });
}

// The environment of a harness whose settings live below `home`.
export function harnessEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    TMPDIR: home,
    VORN_PAGE_DIR: pageDir,
  };
}

// Starts the harness in a private settings folder; `url` waits for its one "url:" line. `args`
// come before "--listen 0" (such as "--http PORT": the HTTP interface in the same process).
export function startHarness(home, args = []) {
  const env = harnessEnv(home);
  const child = spawn(invokeBin, [...args, '--listen', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const lines = createInterface({ input: child.stdout });
  const url = new Promise((resolveUrl, reject) => {
    const timer = setTimeout(() => reject(new Error(`no url line within 60 s; stderr: ${stderr}`)), 60_000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^url: (http:\/\/127\.0\.0\.1:\d+\/)#token=([A-Za-z0-9_-]+)$/.exec(line);
      if (match) resolveUrl({ line, base: match[1], token: match[2] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`vorn-invoke exited with ${code}; stderr: ${stderr}`)));
  });
  const exited = new Promise((r) => child.once('exit', r));
  return { child, url, env, exited };
}

// A POST to the harness; without `token` the request goes without the token header.
export async function post(base, path, body, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token !== undefined) headers['X-Vorn-Token'] = token;
  const response = await fetch(new URL(path, base), { method: 'POST', headers, body: JSON.stringify(body) });
  return { status: response.status, body: await response.json().catch(() => null) };
}

// Opens `url` in `page` and waits for the page's test hooks.
export async function openPage(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.__VORN_TEST__ !== undefined);
}

// Opens the settings page `label` (a page of the Settings tree), from wherever the page is.
export async function openSettings(page, label) {
  const moreViews = page.getByRole('button', { name: 'More views' });
  // A page just loaded may come back on the settings page: wait for either way in.
  await page.getByRole('tree', { name: 'Settings' }).or(moreViews).first().waitFor();
  if (!(await page.getByRole('tree', { name: 'Settings' }).isVisible())) {
    await moreViews.click();
    await page.getByRole('menuitem', { name: 'Settings' }).click();
  }
  const tree = page.getByRole('tree', { name: 'Settings' });
  await tree.waitFor();
  await tree.getByText(label, { exact: true }).click();
  await page.getByRole('heading', { name: label, level: 2 }).waitFor();
}

// A command call through the page's own `invokeCommand`.
export const invoker = (page) => (cmd, args) =>
  page.evaluate(([c, a]) => window.__VORN_TEST__.invokeCommand(c, a), [cmd, args]);

// The registry entry of the library at `path` (the first one without a path), once it is there:
// the page shows a library it adds before its write of the registry lands.
export async function registeredLibrary(invoke, path) {
  const appDir = await invoke('vorn_get_app_dir', {});
  return until('the library in the registry', async () => {
    const libraries = await invoke('vorn_read_libraries', { appDir });
    return (path === undefined ? libraries[0] : libraries.find((l) => l.path === path)) ?? null;
  });
}

// Collects the page's script errors (console errors too with `consoleErrors`) and the texts of
// its alerts, which are accepted (dismissed with `dismiss`).
export function watchPage(page, { dismiss = false, consoleErrors = false } = {}) {
  const errors = [];
  const alerts = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (consoleErrors) {
    page.on('console', (msg) => {
      if (msg.type() === 'error') errors.push(msg.text());
    });
  }
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    void (dismiss ? dialog.dismiss() : dialog.accept());
  });
  return { errors, alerts };
}

// Runs `body` against a fresh harness and exits with the tally. `body` gets the harness's `home`,
// `harness`, its url `line`, `base` and `token`, `queue(op, answer)` for dialog answers and
// `launch(viewport)`, which opens the browser (closed at the end).
export async function runE2E({ name, wholeErrors = false, harnessArgs = [] }, body) {
  tally.wholeErrors = wholeErrors;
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

  const home = mkdtempSync(join(tmpdir(), `vorn-${name}-e2e-`));
  const profile = mkdtempSync(join(tmpdir(), `vorn-${name}-e2e-profile-`));
  const harness = startHarness(home, harnessArgs);
  let context;
  try {
    const { line, base, token } = await harness.url;
    await body({
      home,
      harness,
      line,
      base,
      token,
      queue: (op, answer) => post(base, '/harness/queue', { op, answer }, token),
      launch: async (viewport) => {
        context = await chromium.launchPersistentContext(profile, {
          executablePath: chromiumBin,
          headless: true,
          args: chromiumFlags,
          viewport,
        });
        context.setDefaultTimeout(ACTION_TIMEOUT);
        await context.addInitScript(stillPage, NO_MOTION);
        return context;
      },
    });
  } catch (error) {
    tally.failed++;
    console.log(`FAIL run: ${error instanceof Error ? error.message : String(error)}`);
    await tally.shot?.('run.png').catch(() => {});
  } finally {
    await context?.close().catch(() => {});
    harness.child.kill('SIGTERM');
    rmSync(profile, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
  console.log(`${tally.passed} passed, ${tally.failed} failed`);
  process.exit(tally.failed === 0 ? 0 : 1);
}
