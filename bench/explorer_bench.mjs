// Explorer benchmark in headless Chromium: search index over 5,000 notes of 5 KB, one query, and
// showing a folder of 5,000 files. Run from the repository root: node bench/explorer_bench.mjs
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '../ui');
const require = createRequire(join(ui, 'package.json'));
const { build } = await import(require.resolve('vite'));
const { chromium } = require('playwright-core');

const out = mkdtempSync(join(tmpdir(), 'vorn-explorer-bench-'));
await build({
  configFile: false,
  logLevel: 'warn',
  root: here,
  resolve: {
    alias: [
      { find: /^react$/, replacement: require.resolve('react') },
      { find: /^react\/jsx-runtime$/, replacement: require.resolve('react/jsx-runtime') },
      { find: /^react\/jsx-dev-runtime$/, replacement: require.resolve('react/jsx-dev-runtime') },
      { find: /^react-dom$/, replacement: require.resolve('react-dom') },
      { find: /^react-dom\/client$/, replacement: require.resolve('react-dom/client') },
      { find: /^minisearch$/, replacement: require.resolve('minisearch') },
      { find: /^@tabler\/icons-react$/, replacement: require.resolve('@tabler/icons-react') },
    ],
  },
  define: { 'process.env.NODE_ENV': '"production"' },
  build: {
    outDir: out,
    emptyOutDir: true,
    minify: true,
    lib: { entry: join(here, 'explorer/entry.tsx'), formats: ['iife'], name: 'explorerBench', fileName: () => 'bench.js' },
  },
});
const script = readFileSync(join(out, 'bench.js'), 'utf8');

const profile = mkdtempSync(join(tmpdir(), 'vorn-bench-profile-'));
// A fresh profile folder each run (playwright passes it as --user-data-dir).
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ],
});
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e));
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: script });
  const search = await page.evaluate(() => window.bench.searchBench(5));
  const folder = await page.evaluate(() => window.bench.folderBench(7));
  const fmt = (n) => n.toFixed(1);
  console.log(`index build, 5,000 notes x 5 KB: median ${fmt(search.buildMs)} ms (runs ${search.builds.map(fmt).join(', ')}) goal < 1500`);
  console.log(`query "gardn plan": median ${fmt(search.queryMs)} ms over 21 runs, ${search.hits} hits, goal < 30`);
  console.log(`show folder of 5,000 files: median ${fmt(folder.showMs)} ms (runs ${folder.times.map(fmt).join(', ')}), ${folder.rows} rows, goal < 200`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
  rmSync(out, { recursive: true, force: true });
}
