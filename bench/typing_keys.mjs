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

// Types `count` measured keys after the warm-up ones, one at a time, with nothing else run in the
// page meanwhile; `onStart` runs once the warm-up keys are in and their figures dropped.
export async function typeKeys(page, count, onStart = async () => {}) {
  for (let i = 0; i < count + WARMUP_KEYS; i++) {
    if (i === WARMUP_KEYS) {
      await page.evaluate(() => {
        const p = window.__typingProbe;
        for (const list of ['samples', 'delays', 'frames', 'busy', 'handling', 'callbacks', 'stamps', 'paints']) p[list] = [];
        p.missing = 0;
        p.late = 0;
      });
      await onStart();
    }
    const ch = TYPED_TEXT[i % TYPED_TEXT.length];
    await page.keyboard.press(ch === ' ' ? 'Space' : ch);
    await sleep(KEY_INTERVAL_MS);
  }
  await sleep(200);
  return page.evaluate(() => window.__typingProbe);
}

// Chromium's main-thread counters (a CDP session's Performance domain) over the measured keys:
// `start()` when they begin, `perKey()` after the last: ms per key, and layout and style passes per key.
export async function mainThreadMeter(cdp, keyCount) {
  await cdp.send('Performance.enable');
  const read = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  let before = null;
  return {
    start: async () => {
      before = await read();
    },
    perKey: async () => {
      const after = await read();
      const each = (name, scale = 1000) => ((after[name] - before[name]) * scale) / keyCount;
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
