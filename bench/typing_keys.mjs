// What the headless typing benches share on the Node side: the typed text, the in-page measure's
// set-up, the paced key loop and the figures' summary. The in-page measure itself is
// typing_probe_core.js (shared with the real-window bench).
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const TYPED_TEXT = 'the quick brown fox jumps over the lazy dog ';
// A fast typist; the first keys are not counted, so one-time work (first decorations, caches) is not.
export const KEY_INTERVAL_MS = 80;
export const WARMUP_KEYS = 20;

const probeSource = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'typing_probe_core.js'), 'utf8');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Installs the measure in the page as window.__typingProbe (window.__cursorLineText reads the line).
export async function installProbe(page) {
  await page.evaluate(probeSource);
  await page.evaluate((text) => {
    window.__cursorLineText = window.__typingProbeCore.cursorLineText;
    window.__typingProbe = window.__typingProbeCore.install({ text });
  }, TYPED_TEXT);
}

const PROBE_LISTS = ['samples', 'delays', 'frames', 'busy', 'handling', 'callbacks', 'stamps', 'paints'];
const typedSoFar = new WeakMap();

// Types `count` keys one at a time, going on with the typed text where the page's last keys left it.
async function pressKeys(page, count) {
  let typed = typedSoFar.get(page) ?? 0;
  for (let i = 0; i < count; i++, typed++) {
    const ch = TYPED_TEXT[typed % TYPED_TEXT.length];
    await page.keyboard.press(ch === ' ' ? 'Space' : ch);
    await sleep(KEY_INTERVAL_MS);
  }
  typedSoFar.set(page, typed);
  await sleep(200);
}

// The probe's figures since they were last taken, taken out of the page.
function takeFigures(page) {
  return page.evaluate((lists) => {
    const p = window.__typingProbe;
    const out = { missing: p.missing, late: p.late };
    for (const list of lists) {
      out[list] = p[list];
      p[list] = [];
    }
    p.missing = 0;
    p.late = 0;
    return out;
  }, PROBE_LISTS);
}

// The warm-up keys, whose figures are dropped: one-time work (first decorations, caches) is not counted.
export async function warmUp(page) {
  await pressKeys(page, WARMUP_KEYS);
  await takeFigures(page);
}

// Types `count` measured keys and returns their figures; blocks typed in turn into several pages
// share the machine's speed of the moment.
export async function typeBlock(page, count) {
  await pressKeys(page, count);
  return takeFigures(page);
}

// Types `count` measured keys after the warm-up ones, with nothing else run in the page meanwhile;
// `onStart` runs once the warm-up keys are in and their figures dropped.
export async function typeKeys(page, count, onStart = async () => {}) {
  await warmUp(page);
  await onStart();
  return typeBlock(page, count);
}

// Figures of several blocks as one.
export function joinFigures(blocks) {
  const out = { missing: 0, late: 0 };
  for (const list of PROBE_LISTS) out[list] = blocks.flatMap((b) => b[list]);
  for (const b of blocks) {
    out.missing += b.missing;
    out.late += b.late;
  }
  return out;
}

// Chromium's main-thread counters (a CDP session's Performance domain) over the measured keys:
// `start()` when they begin, `perKey()` after the last: ms per key, and layout and style passes per key
// (`perKey(n)` when n keys were typed instead).
export async function mainThreadMeter(cdp, keyCount) {
  await cdp.send('Performance.enable');
  const read = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  let before = null;
  return {
    start: async () => {
      before = await read();
    },
    perKey: async (keys = keyCount) => {
      const after = await read();
      const each = (name, scale = 1000) => ((after[name] - before[name]) * scale) / keys;
      return {
        tasks: each('TaskDuration'),
        script: each('ScriptDuration'),
        layout: each('LayoutDuration'),
        style: each('RecalcStyleDuration'),
        layouts: each('LayoutCount', 1),
        styles: each('RecalcStyleCount', 1),
      };
    },
  };
}

export function percentile(list, p) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

export const summary = (list) =>
  `median ${percentile(list, 50).toFixed(1)} ms, p99 ${percentile(list, 99).toFixed(1)} ms, max ${Math.max(...list).toFixed(1)} ms`;
