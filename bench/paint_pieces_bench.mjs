#!/usr/bin/env node
// What one kind of painted piece beside an editor costs each typed key, in headless Chromium. While
// a caret moves, the browser regroups every painted piece of the page into layers on each frame
// (its layer update), so pieces that never change still cost every key. A page holds 400 of one
// piece (an icon drawn one way or another, a label) beside an editable box; 60 keys are typed
// into the box and the trace gives the median per frame of the layer update, paint and pre-paint
// (thread time). Not a test.
//
//   node bench/paint_pieces_bench.mjs       (CHROMIUM, PIECES=400, KEYS=60, ROUNDS=3)
import { createRequire } from 'node:module';
import { loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(resolve(dirname(fileURLToPath(import.meta.url)), '..'), 'ui');
const { chromium } = createRequire(join(ui, 'package.json'))('playwright-core');
const pieces = Number(process.env.PIECES ?? 400);
const keys = Number(process.env.KEYS ?? 60);
const rounds = Number(process.env.ROUNDS ?? 3);

// One outline icon of the icon set, on its 24-unit grid.
const outline =
  '<path stroke="none" d="M0 0h24v24H0z" fill="none"/><path d="M14 3v4a1 1 0 0 0 1 1h4"/>' +
  '<path d="M17 21h-10a2 2 0 0 1 -2 -2v-14a2 2 0 0 1 2 -2h7l5 5v11a2 2 0 0 1 -2 2z"/>';
// The same drawn at 16 px on a 16-unit grid, as the page's icon factory draws it.
const outline16 =
  '<path stroke="none" d="M0 0h16v16H0z" fill="none"/><path d="M9.3333 2v2.6667a0.6667 0.6667 0 0 0 0.6667 0.6667h2.6667"/>' +
  '<path d="M11.3333 14h-6.6667a1.3333 1.3333 0 0 1 -1.3333 -1.3333v-9.3333a1.3333 1.3333 0 0 1 1.3333 -1.3333h4.6667l3.3333 3.3333v7.3333a1.3333 1.3333 0 0 1 -1.3333 1.3333z"/>';
const svg = (size, viewBox, extra = '', body = outline, stroke = 1.8) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="${viewBox}" fill="none" stroke="currentColor" stroke-width="${stroke}" stroke-linecap="round" stroke-linejoin="round" ${extra}>${body}</svg>`;
const label = (style, text) => `<span style="white-space:nowrap;min-width:0;flex:1;${style}">${text}</span>`;
const ellipsis = 'overflow:hidden;text-overflow:ellipsis;';

const kinds = {
  'icon, 24-unit grid scaled to 16 px, clipped (the set as shipped)': () => svg(16, '0 0 24 24'),
  'icon, its own 24 px grid, clipped': () => svg(24, '0 0 24 24'),
  'icon, 24-unit grid scaled to 16 px, not clipped': () => svg(16, '0 0 24 24', 'overflow="visible"'),
  'icon, its own 16 px grid, not clipped (drawn at its size)': () => svg(16, '0 0 16 16', 'overflow="visible"', outline16, 1.2),
  'icon as an image': () => `<img width="16" height="16" src="data:image/svg+xml,${encodeURIComponent(svg(16, '0 0 24 24').replace('currentColor', '#888'))}">`,
  'label, clipped for its ellipsis, text fits': () => label(ellipsis, 'Row'),
  'label, clipped for its ellipsis, text cut': () => label(ellipsis, 'Row with a name far too long for its place'),
  'label, not clipped': () => label('', 'Row'),
  nothing: () => '',
};

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu'] });
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1] ?? NaN;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function measure(make) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  const rows = Array.from({ length: pieces }, () => `<div class=r>${make()}</div>`).join('');
  await page.setContent(
    `<style>.side{position:fixed;left:0;top:0;width:300px;height:800px;overflow:hidden;display:grid;grid-template-columns:repeat(8,1fr)}` +
      `.r{display:flex;gap:4px;height:20px;min-width:0}#e{position:fixed;left:320px;top:0;width:800px;height:700px;overflow:auto}</style>` +
      `<div class=side>${rows}</div><div id=e contenteditable>${'<div>line of text here</div>'.repeat(200)}</div>`,
  );
  await page.click('#e div:nth-child(30)');
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['blink', 'cc', 'devtools.timeline'] }, transferMode: 'ReportEvents' });
  for (let i = 0; i < keys; i++) {
    await page.keyboard.press('b');
    await sleep(40);
  }
  await new Promise((done) => {
    cdp.once('Tracing.tracingComplete', done);
    cdp.send('Tracing.end');
  });
  await page.close();
  const of = (name) => median(events.filter((e) => e.ph === 'X' && e.name === name).map((e) => (e.tdur ?? e.dur) / 1000));
  return { layers: of('PaintArtifactCompositor::Update'), paint: of('Paint'), prePaint: of('PrePaint') };
}

console.log(`${pieces} pieces of one kind beside an editable box, ${keys} keys, ${rounds} rounds taking turns; ms per frame (median, thread time)`);
console.log(`load average ${loadavg()[0].toFixed(1)}`);
const results = Object.fromEntries(Object.keys(kinds).map((k) => [k, []]));
for (let round = 0; round < rounds; round++) for (const [name, make] of Object.entries(kinds)) results[name].push(await measure(make));
console.log('layer update        | paint               | pre-paint           | piece');
const span = (list, key) => {
  const values = list.map((r) => r[key]).sort((a, b) => a - b);
  return `${values[0].toFixed(2)} - ${values[values.length - 1].toFixed(2)}`.padEnd(19);
};
for (const [name, list] of Object.entries(results)) console.log(`${span(list, 'layers')} | ${span(list, 'paint')} | ${span(list, 'prePaint')} | ${name}`);
console.log(`load average ${loadavg()[0].toFixed(1)}`);
await browser.close();
