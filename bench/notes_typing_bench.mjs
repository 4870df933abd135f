#!/usr/bin/env node
// Keystroke-to-paint latency in the note editor: typing in a 1 MB note of 20,000 lines with 1,000
// wiki links, in the real page against `vorn-invoke --listen`, headless Chromium. Not a test.
//
//   node bench/notes_typing_bench.mjs     (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR; KEYS=400)
//   SMALL=1   the same with a 20-line note, the floor the page and the browser's frames set
//   PROFILE=1 also prints the heaviest functions of a CPU profile of the measured keys
//   CHROMIUM_FLAGS="..."  further Chromium flags
//
// Builds the page into a temp folder unless VORN_PAGE_DIR is given. Method: a capture-phase
// keydown listener on the window takes the key event's own time stamp (when the browser received
// the input) and asks for the next animation frame; from inside that frame callback it posts a
// message, which runs after the frame's style, layout and paint. The message's time minus the
// key's time stamp is the keystroke-to-paint latency; the typed character must be on the cursor
// line by then. At 60 Hz that includes waiting for the next frame (0 - 16.7 ms whatever the page
// does), so a second figure leaves out the time the main thread sat idle between handling the key
// and the frame's start. The key counts as handled in a microtask queued from the input event,
// which runs after the editor's own (the editor reads the typed text in a mutation observer's
// microtask, queued earlier). A task posted from the input event would not do: Chromium holds
// such tasks back until the next frame after a keystroke. Keys go through the DevTools protocol
// one at a time, 80 ms apart (a fast typist), with nothing else run in the page meanwhile; the
// first 20 keys are not counted. Also printed: the idle page's frame interval, the main thread's
// task time per key (DevTools metrics) and the load average.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..');
const ui = join(repo, 'ui');
const require = createRequire(join(ui, 'package.json'));
const { chromium } = require('playwright-core');
const invokeBin = process.env.VORN_INVOKE ?? join(repo, 'build', 'bin', 'vorn-invoke');
const chromiumBin = process.env.CHROMIUM ?? '/usr/bin/chromium';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const keyCount = Number(process.env.KEYS ?? 400);

let pageDir = process.env.VORN_PAGE_DIR;
let builtPage = null;
if (!pageDir) {
  builtPage = pageDir = mkdtempSync(join(tmpdir(), 'vorn-notes-bench-page-'));
  const build = spawnSync('npx', ['vite', 'build', '--outDir', pageDir, '--logLevel', 'warn'], { cwd: ui, stdio: 'inherit' });
  if (build.status !== 0) process.exit(1);
}
if (!existsSync(invokeBin)) {
  console.error(`vorn-invoke not found at ${invokeBin}`);
  process.exit(1);
}

// ---- the note: 20,000 lines, 1 MB, 1,000 wiki links (half to existing notes) ----

const WORDS = (
  'alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa quebec ' +
  'romeo sierra tango uniform victor whiskey xray yankee zulu garden river mountain budget project meeting'
).split(' ');
function rng(seed) {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}
// Shaped like a long journal: a heading every 100 lines, then blocks of a three-line paragraph or
// a four-item list (bullets and tasks), each block followed by a blank line.
function makeNote() {
  const r = rng(7);
  const lines = [];
  let links = 0;
  for (let i = 0; i < 20_000; i++) {
    const k = i % 100;
    if (k === 0) {
      lines.push(`## Section ${i / 100}`);
      continue;
    }
    if (k === 1 || (k - 1) % 4 === 3) {
      lines.push('');
      continue;
    }
    const inList = Math.floor((k - 1) / 4) % 3 === 2;
    let line = inList ? (k % 2 === 0 ? '- [ ] ' : '- ') : '';
    while (line.length < 46) line += WORDS[Math.floor(r() * WORDS.length)] + ' ';
    if (links < 1000 && i % 20 === 10) {
      line += links % 2 === 0 ? `[[Topic ${links % 50}]] ` : `[[Missing ${links}]] `;
      links++;
    }
    if (i % 97 === 0) line += '**bold** and `code` ';
    lines.push(line.trimEnd());
  }
  // Pad the text lines evenly up to 1 MB (1,048,576 characters, all ASCII).
  const textLines = lines.filter((l) => l !== '' && !l.startsWith('#')).length;
  let missing = 1_048_576 - (lines.join('\n').length + 1);
  const per = Math.floor(missing / textLines);
  let extra = missing - per * textLines;
  const padded = lines.map((l) => {
    if (l === '' || l.startsWith('#')) return l;
    const add = per + (extra-- > 0 ? 1 : 0);
    let tail = '';
    while (tail.length < add) tail += ' ' + WORDS[Math.floor(r() * WORDS.length)];
    return l + tail.slice(0, add);
  });
  return padded.join('\n') + '\n';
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
  const child = spawn(invokeBin, ['--listen', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const url = new Promise((resolveUrl, reject) => {
    lines.once('line', (line) => {
      const match = /^url: (http:\/\/127\.0\.0\.1:\d+\/)#token=([A-Za-z0-9_-]+)$/.exec(line);
      if (match) resolveUrl({ base: match[1], token: match[2] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`vorn-invoke exited with ${code}`)));
  });
  return { child, url };
}

const home = mkdtempSync(join(tmpdir(), 'vorn-notes-bench-'));
const profile = mkdtempSync(join(tmpdir(), 'vorn-notes-bench-profile-'));
const lib = join(home, 'Bench');
mkdirSync(lib, { recursive: true });
// SMALL=1: the same page with a 20-line note, to show the floor the browser's frames set.
const note = process.env.SMALL ? makeNote().split('\n').slice(0, 20).join('\n') + '\n' : makeNote();
writeFileSync(join(lib, 'Big Note.md'), note);
for (let i = 0; i < 50; i++) writeFileSync(join(lib, `Topic ${i}.md`), `Topic ${i}\n`);
const stats = {
  bytes: Buffer.byteLength(note),
  lines: note.split('\n').length - 1,
  links: (note.match(/\[\[[^[\]\n]+\]\]/g) ?? []).length,
};

function printProfile(profile) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const dt = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const f = byId.get(id).callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
  });
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 25);
  console.log('own time:');
  for (const [k, ms] of top) console.log(`${ms.toFixed(1).padStart(9)} ms  ${k}`);
  // Time including callees, each function counted once per sample.
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const total = new Map();
  profile.samples.forEach((id, i) => {
    const seen = new Set();
    for (let n = id; n !== undefined; n = parent.get(n)) {
      const f = byId.get(n).callFrame;
      if (!f.url) continue;
      const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
      if (seen.has(key)) continue;
      seen.add(key);
      total.set(key, (total.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
    }
  });
  console.log('time with callees:');
  for (const [k, ms] of [...total].sort((a, b) => b[1] - a[1]).slice(0, Number(process.env.PROFILE_TOP ?? 40))) console.log(`${ms.toFixed(1).padStart(9)} ms  ${k}`);
}

const frameFlags = (process.env.CHROMIUM_FLAGS ?? '').split(' ').filter(Boolean);
const loadBefore = loadavg()[0];
const harness = startHarness(home);
let browser;
let results;
let frames = [];
let perKey = {};
try {
  const { base, token } = await harness.url;
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumBin,
    headless: true,
    viewport: { width: 1400, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', ...frameFlags],
  });
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(`${base}#token=${token}`);
  await page.waitForFunction(() => window.__VORN_TEST__ !== undefined, null, { timeout: 15_000 });
  await fetch(new URL('/harness/queue', base), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token },
    body: JSON.stringify({ op: 'dialog.open', answer: lib }),
  });
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click({ timeout: 10_000 });
  const row = page.locator('.file-tree-node, [role="treeitem"]', { hasText: /^\s*Big Note\s*$/ }).first();
  await row.waitFor({ timeout: 20_000 });
  await row.dblclick();
  await page.locator('.note-surface .cm-content').waitFor({ timeout: 30_000 });

  // Into the middle of the note: scroll there, click a plain line's end.
  // Scroll whichever box scrolls the editor to the middle of the note.
  const where = await page.evaluate(() => {
    for (let el = document.querySelector('.note-surface .cm-scroller'); el; el = el.parentElement) {
      const overflow = getComputedStyle(el).overflowY;
      if (el.scrollHeight > el.clientHeight + 10 && (overflow === 'auto' || overflow === 'scroll')) {
        el.scrollTop = el.scrollHeight / 2;
        return `${el.className.split(' ')[0]} at ${Math.round((100 * el.scrollTop) / el.scrollHeight)} %`;
      }
    }
    return 'nothing scrolls';
  });
  console.log(`typing in the middle of the note: ${where}`);
  await page.waitForTimeout(500);
  const target = page.locator('.note-surface .cm-line:not(.cm-vorn-preview-line)', { hasText: /^[a-z]{3}/ }).nth(4);
  await target.click();
  await page.keyboard.press('End');
  await page.waitForTimeout(500);

  await page.evaluate(() => {
    const cursorLineText = () => {
      const node = document.getSelection()?.focusNode ?? null;
      const element = node instanceof Element ? node : node?.parentElement;
      return element?.closest('.cm-line')?.textContent ?? '';
    };
    window.__cursorLineText = cursorLineText;
    const painted = new MessageChannel();
    const probe = { samples: [], delays: [], frames: [], busy: [], missing: 0, late: 0, pending: null, text: '', count: 0 };
    window.addEventListener(
      'input',
      () => {
        const p = probe.pending;
        queueMicrotask(() => {
          if (p && p.handled === undefined) p.handled = performance.now();
        });
      },
      true,
    );
    painted.port1.onmessage = () => {
      const p = probe.pending;
      probe.pending = null;
      if (!p) return;
      if (!cursorLineText().endsWith(p.expected)) probe.missing++;
      const now = performance.now();
      probe.samples.push(now - p.t0);
      probe.delays.push(p.start - p.t0);
      probe.frames.push(now - p.frame);
      // Idle until the frame began: the editor was done with the key before the frame started.
      const idle = p.handled !== undefined && p.handled < p.frame ? p.frame - p.handled : 0;
      probe.busy.push(now - p.t0 - idle);
    };
    window.addEventListener(
      'keydown',
      (event) => {
        if (probe.pending) probe.late++;
        const n = probe.count++;
        let expected = '';
        for (let i = Math.max(0, n - 11); i <= n; i++) expected += probe.text[i % probe.text.length];
        probe.pending = { t0: event.timeStamp, start: performance.now(), expected };
        requestAnimationFrame(() => {
          if (probe.pending) probe.pending.frame = performance.now();
          painted.port2.postMessage(null);
        });
      },
      true,
    );
    window.__typingProbe = probe;
  });

  // PROFILE=1: a CPU profile of the measured keys, its heaviest functions by own time printed.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () =>
    Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  let before = null;
  // The idle page's frame interval: the wait for the next frame is part of every key's latency.
  frames = await page.evaluate(
    () =>
      new Promise((done) => {
        const deltas = [];
        let last = performance.now();
        const step = () => {
          const now = performance.now();
          deltas.push(now - last);
          last = now;
          if (deltas.length < 120) requestAnimationFrame(step);
          else done(deltas.slice(1));
        };
        requestAnimationFrame(step);
      }),
  );
  // Nothing else runs in the page while typing: each key is sent, then the runner only waits.
  const text = 'the quick brown fox jumps over the lazy dog ';
  await page.evaluate((t) => (window.__typingProbe.text = t), text);
  // A few unmeasured keys first, so one-time work (first decorations, caches) is not counted.
  for (let i = 0; i < keyCount + 20; i++) {
    if (i === 20) {
      await page.evaluate(() => {
        const p = window.__typingProbe;
        p.samples = [];
        p.delays = [];
        p.frames = [];
        p.busy = [];
        p.missing = 0;
        p.late = 0;
      });
      before = await metrics();
      if (process.env.PROFILE) {
        await cdp.send('Profiler.enable');
        await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
        await cdp.send('Profiler.start');
      }
    }
    const ch = text[i % text.length];
    await page.keyboard.press(ch === ' ' ? 'Space' : ch);
    await sleep(80);
  }
  await sleep(200);
  const after = await metrics();
  perKey = Object.fromEntries(
    ['TaskDuration', 'ScriptDuration', 'LayoutDuration', 'RecalcStyleDuration'].map((k) => [k, ((after[k] - before[k]) * 1000) / keyCount]),
  );
  if (process.env.PROFILE) printProfile((await cdp.send('Profiler.stop')).profile);
  results = await page.evaluate(() => window.__typingProbe);
  const saved = await page.evaluate(() => window.__cursorLineText());
  if (!saved.includes('quick brown fox')) console.error('warning: the typed text is not on the cursor line');
} finally {
  await browser?.close().catch(() => {});
  harness.child.kill('SIGTERM');
  rmSync(profile, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
  if (builtPage) rmSync(builtPage, { recursive: true, force: true });
}

const summary = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const pct = (p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
  return `median ${pct(50).toFixed(1)} ms, p99 ${pct(99).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms`;
};
const loadAfter = loadavg()[0];
console.log(`chromium flags added: ${frameFlags.join(' ') || 'none'}; load average ${loadBefore.toFixed(1)} before, ${loadAfter.toFixed(1)} after`);
console.log(`note: ${stats.bytes.toLocaleString('en-US')} bytes, ${stats.lines.toLocaleString('en-US')} lines, ${stats.links} wiki links`);
console.log(`keystroke-to-paint over ${results.samples.length} keys: ${summary(results.samples)} (goal p99 < 16 ms)`);
console.log(`  of which input delay (key time stamp to the first handler): ${summary(results.delays)}`);
console.log(`  of which the frame itself (its start to after its paint): ${summary(results.frames)}`);
console.log(`the same less the idle wait for the frame to start: ${summary(results.busy)}`);
console.log(`keys not yet on screen at their frame: ${results.missing}; keys whose frame came after the next key: ${results.late}`);
console.log(`idle frame interval: ${summary(frames)}`);
console.log(
  `main-thread time per key: tasks ${perKey.TaskDuration.toFixed(1)} ms (script ${perKey.ScriptDuration.toFixed(1)}, ` +
    `layout ${perKey.LayoutDuration.toFixed(1)}, style ${perKey.RecalcStyleDuration.toFixed(1)})`,
);
