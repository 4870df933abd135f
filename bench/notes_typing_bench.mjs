#!/usr/bin/env node
// Keystroke-to-paint latency in the note editor: typing in a 1 MB note of 20,000 lines with 1,000
// wiki links, in the real page against `vorn-invoke --listen`, headless Chromium. Not a test.
//
//   node bench/notes_typing_bench.mjs     (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR; KEYS=400)
//   SMALL=1   the same with a 20-line note, the floor the page and the browser's frames set
//   PROFILE=1 also prints the heaviest functions of a CPU profile of the measured keys
//             (PROFILE_OUT=file keeps the profile)
//   TRACE=1   also prints where the renderer's main thread spends each key (a Chromium trace of
//             the measured keys: own time and time with what runs inside, per trace event, per
//             key; TRACE_OUT=file keeps the trace), the composited layers and why, and the DOM
//             changes per key in the editor's text outside the typed line. Tracing slows the
//             page: compare its figures with each other, not with an untraced run.
//   CHROMIUM_FLAGS="..."  further Chromium flags
//   EXTRA_CSS="..."  a style sheet added to the page before typing, for trials
//   PAGE_EVAL="..."  an expression evaluated in the page before typing, its value printed
//   PAGE_EVAL_AFTER="..."  the same after the measured keys
//   ALLOC=1  a sampled allocation profile of the measured keys: bytes per key by allocating function
//   SHOT=file.png    a screenshot of the page before typing
//   INTERLEAVE=1  keys typed in blocks as standard input asks for them, for the ladder's interleaved
//             steps: "ready" once set up; each line "type N" types N keys and prints "block {...}"
//             with their figures; any other line or the input's end stops typing before the summary
//   WORST=n   also prints the n slowest keys split into their parts, and the medians of the key's
//             handling and of the frame callbacks (the editor's measuring pass)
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
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { makeNote, writeNoteLibrary } from './notes_typing_note.mjs';
import { installProbe, joinFigures, mainThreadMeter, summary, typeBlock, typeKeys, warmUp } from './typing_keys.mjs';
import { printTrace, startProfile, startTrace, stopProfile, stopTrace } from './typing_trace.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..');
const ui = join(repo, 'ui');
const require = createRequire(join(ui, 'package.json'));
const { chromium } = require('playwright-core');
const invokeBin = process.env.VORN_INVOKE ?? join(repo, 'build', 'bin', 'vorn-invoke');
const chromiumBin = process.env.CHROMIUM ?? '/usr/bin/chromium';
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
writeNoteLibrary(lib, note);
const stats = {
  bytes: Buffer.byteLength(note),
  lines: note.split('\n').length - 1,
  links: (note.match(/\[\[[^[\]\n]+\]\]/g) ?? []).length,
};

function printAllocations(profile, keys) {
  const total = new Map();
  const walk = (node) => {
    const f = node.callFrame;
    const k = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    total.set(k, (total.get(k) ?? 0) + node.selfSize);
    for (const c of node.children) walk(c);
  };
  walk(profile.head);
  const sum = [...total.values()].reduce((a, b) => a + b, 0);
  console.log(`allocated (sampled) per key: ${(sum / keys / 1024).toFixed(1)} kB; by function:`);
  for (const [k, b] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`${(b / keys / 1024).toFixed(2).padStart(9)} kB  ${k}`);
}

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

// INTERLEAVE=1: after the warm-up keys, blocks of keys typed as standard input asks for them.
async function typeOnRequest(page, onStart) {
  await warmUp(page);
  await onStart();
  const blocks = [];
  let typed = 0;
  console.log('ready');
  for await (const line of createInterface({ input: process.stdin })) {
    const m = /^type (\d+)$/.exec(line.trim());
    if (!m) break;
    const block = await typeBlock(page, Number(m[1]));
    typed += Number(m[1]);
    blocks.push(block);
    const { samples, busy, handling, frames, missing } = block;
    console.log(`block ${JSON.stringify({ samples, busy, handling, frames, missing })}`);
  }
  return { ...joinFigures(blocks), typed };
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
  if (process.env.EXTRA_CSS) await page.addStyleTag({ content: process.env.EXTRA_CSS });
  if (process.env.PAGE_EVAL) console.log('page:', await page.evaluate(process.env.PAGE_EVAL));
  if (process.env.SHOT) await page.screenshot({ path: process.env.SHOT });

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

  // The measure itself (bench/typing_probe_core.js) is shared with the real-window bench.
  await installProbe(page);

  // PROFILE=1: a CPU profile of the measured keys, its heaviest functions by own time printed.
  const cdp = await page.context().newCDPSession(page);
  const meter = await mainThreadMeter(cdp, keyCount);
  // The idle page's frame interval: the wait for the next frame is part of every key's latency.
  frames = await page.evaluate(() => window.__typingProbeCore.idleFrames());
  const onStart = async () => {
    await meter.start();
    if (process.env.TRACE) {
      // DOM changes in the editor's text outside the line being typed in, by kind.
      await page.evaluate(() => {
        const content = document.querySelector('.note-surface .cm-content');
        const counts = { records: 0, outside: new Map() };
        window.__typingMutations = counts;
        new MutationObserver((records) => {
          const node = document.getSelection()?.focusNode ?? null;
          const cursorLine = (node instanceof Element ? node : node?.parentElement)?.closest('.cm-line') ?? null;
          for (const r of records) {
            counts.records++;
            const target = r.target instanceof Element ? r.target : r.target.parentElement;
            const line = target?.closest('.cm-line') ?? null;
            const touched = [...r.addedNodes, ...r.removedNodes].some((n) => n === cursorLine);
            if (line === cursorLine && line !== null) continue;
            if (target === content && touched) continue;
            const kind = `${r.type}${r.attributeName ? ' ' + r.attributeName : ''} on .${(target?.className ?? '').split(' ')[0]}`;
            counts.outside.set(kind, (counts.outside.get(kind) ?? 0) + 1);
          }
        }).observe(content, { subtree: true, childList: true, attributes: true, characterData: true });
      });
      await startTrace(cdp);
    }
    if (process.env.ALLOC) {
      await cdp.send('HeapProfiler.enable');
      await cdp.send('HeapProfiler.startSampling', { samplingInterval: 4096, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
    }
    if (process.env.PROFILE) await startProfile(cdp);
  };
  results = process.env.INTERLEAVE ? await typeOnRequest(page, onStart) : await typeKeys(page, keyCount, onStart);
  const typed = results.typed ?? keyCount;
  perKey = await meter.perKey(typed);
  if (process.env.ALLOC) printAllocations((await cdp.send('HeapProfiler.stopSampling')).profile, typed);
  if (process.env.PAGE_EVAL_AFTER) console.log('page after:', await page.evaluate(process.env.PAGE_EVAL_AFTER));
  if (process.env.PROFILE) printProfile(await stopProfile(cdp, process.env.PROFILE_OUT));
  if (process.env.TRACE) {
    const events = await stopTrace(cdp);
    if (process.env.TRACE_OUT) writeFileSync(process.env.TRACE_OUT, JSON.stringify({ traceEvents: events }));
    printTrace(events, keyCount);
    // The composited layers the typed frames push to the compositor, and why each one exists.
    const layers = await new Promise((done) => {
      cdp.once('LayerTree.layerTreeDidChange', (e) => done(e.layers ?? []));
      cdp.send('LayerTree.enable');
    });
    const reasons = new Map();
    for (const l of layers) {
      const why = await cdp.send('LayerTree.compositingReasons', { layerId: l.layerId }).catch(() => ({ compositingReasonIds: [] }));
      const node = l.backendNodeId ? await cdp.send('DOM.describeNode', { backendNodeId: l.backendNodeId }).catch(() => null) : null;
      const who = node ? `${node.node.localName}.${(node.node.attributes ?? []).join(' ').match(/class ([^ ]+( [^ ]+)*)/)?.[1] ?? ''}` : '';
      const key = `${(why.compositingReasonIds ?? []).join(',') || '-'} ${who}`;
      reasons.set(key, (reasons.get(key) ?? 0) + 1);
    }
    console.log(`composited layers: ${layers.length}`);
    for (const [k, n] of [...reasons].sort((a, b) => b[1] - a[1])) console.log(`  ${String(n).padStart(4)}  ${k}`);
    console.log(
      'editor DOM:',
      await page.evaluate((keys) => {
        const content = document.querySelector('.note-surface .cm-content');
        const all = content.querySelectorAll('*');
        let translucent = 0;
        for (const el of all) if (getComputedStyle(el).opacity !== '1' || getComputedStyle(el, '::before').opacity !== '1') translucent++;
        return JSON.stringify({
          mutationsPerKey: window.__typingMutations.records / keys,
          outsideTheTypedLinePerKey: Object.fromEntries(
            [...window.__typingMutations.outside].map(([k, n]) => [k, n / keys]),
          ),
          lines: content.querySelectorAll('.cm-line').length,
          elements: all.length,
          translucent,
          animations: document.getAnimations().length,
          domElements: document.querySelectorAll('*').length,
        });
      }, typed),
    );
  }
  const saved = await page.evaluate(() => window.__cursorLineText());
  if (!saved.includes('quick brown fox')) console.error('warning: the typed text is not on the cursor line');
} finally {
  await browser?.close().catch(() => {});
  harness.child.kill('SIGTERM');
  rmSync(profile, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
  if (builtPage) rmSync(builtPage, { recursive: true, force: true });
}

const loadAfter = loadavg()[0];
console.log(`chromium flags added: ${frameFlags.join(' ') || 'none'}; load average ${loadBefore.toFixed(1)} before, ${loadAfter.toFixed(1)} after`);
console.log(`note: ${stats.bytes.toLocaleString('en-US')} bytes, ${stats.lines.toLocaleString('en-US')} lines, ${stats.links} wiki links`);
console.log(`keystroke-to-paint over ${results.samples.length} keys: ${summary(results.samples)} (goal p99 < 16 ms)`);
console.log(`  of which input delay (key time stamp to the first handler): ${summary(results.delays)}`);
console.log(`  of which the frame itself (its start to after its paint): ${summary(results.frames)}`);
console.log(`the same less the idle wait for the frame to start: ${summary(results.busy)}`);
console.log(`keys not yet on screen at their frame: ${results.missing}; keys whose frame came after the next key: ${results.late}`);
console.log(`idle frame interval: ${summary(frames)}`);
if (process.env.WORST) {
  // The slowest keys, split into their parts (ms): is the tail every key a little slower, or a few
  // keys with extra work? The frame starts once the key is handled or after the idle wait.
  const order = results.samples.map((_, i) => i).sort((a, b) => results.samples[b] - results.samples[a]);
  console.log('slowest keys: total = input delay + handling + idle before the frame + frame');
  for (const i of order.slice(0, Number(process.env.WORST))) {
    const parts = [results.delays[i], results.handling[i], results.samples[i] - results.busy[i], results.frames[i]];
    console.log(`  key ${i}: ${results.samples[i].toFixed(1)} = ${parts.map((x) => x.toFixed(1)).join(' + ')}`);
  }
  const known = (list) => summary(list.filter((x) => !Number.isNaN(x)));
  console.log(`handling (first handler to the input's microtask): ${known(results.handling)}`);
  console.log(`frame callbacks (the editor's measuring): ${known(results.callbacks)}`);
}
console.log(
  `main-thread time per key: tasks ${perKey.tasks.toFixed(1)} ms (script ${perKey.script.toFixed(1)}, ` +
    `layout ${perKey.layout.toFixed(1)}, style ${perKey.style.toFixed(1)}); ` +
    `passes per key: layout ${perKey.layouts.toFixed(1)}, style ${perKey.styles.toFixed(1)}`,
);
