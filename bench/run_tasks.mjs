#!/usr/bin/env node
// Bundles tasks_bench.ts the way the page is bundled and runs it against build/bin/vorn-invoke.
//
//   node bench/run_tasks.mjs      (VORN_INVOKE, LISTS=50 ROWS=2000 RUNS=5 TASK_SHARE=1)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '..', 'ui');
const out = mkdtempSync(join(tmpdir(), 'vorn-tasks-bench-'));
const bundle = join(out, 'bench.mjs');
try {
  const build = spawnSync(
    'npx',
    ['rolldown', join(here, 'tasks_bench.ts'), '--platform', 'node', '--format', 'esm', '-o', bundle],
    { cwd: ui, stdio: ['ignore', 'ignore', 'inherit'] },
  );
  if (build.status !== 0) process.exit(build.status ?? 1);
  const run = spawnSync(process.execPath, [bundle], { cwd: ui, stdio: 'inherit', env: { ...process.env, VORN_UI_DIR: ui } });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
