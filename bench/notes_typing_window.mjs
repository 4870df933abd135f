#!/usr/bin/env node
// Keystroke-to-paint while typing in a 1 MB note in the real desktop window (GTK + WebKitGTK)
// under Xvfb, keys sent as X key events with xdotool. The real-window twin of
// notes_typing_bench.mjs (same note, same in-page measure); a bench, not a test.
//
//   node bench/notes_typing_window.mjs BUILD_DIR      (KEYS=400; SMALL=1 for a 20-line note;
//                                                      SHOT=/tmp/x: screenshots before and after typing)
//
// BUILD_DIR/bin/vorn_shell_bench_typing is the shipped shell around a page build with
// bench/shell_page_typing/typing_probe.js loaded before its bundle (CMake target of the same
// name; it embeds ui/dist, or the page build named by -DVORN_BENCH_TYPING_PAGE=DIR).
// A temporary HOME/XDG folders hold a registered library with the note and 50 Topic notes, so the
// page starts straight into the workspace. The probe opens the note and scrolls to its middle;
// this script gives the window the X keyboard focus; the probe puts the cursor at the end of a
// visible line; this script presses End, then types 20 + KEYS characters, one `xdotool key` each,
// 80 ms apart, then F9, which makes the probe send its figures through the diagnostics log.
// Besides the in-page figures it prints the time from just before each `xdotool` run (so
// including that process's start) to the key's time stamp and to its paint, on the wall clock.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeNote, writeNoteLibrary } from './notes_typing_note.mjs';
import { KEY_INTERVAL_MS, TYPED_TEXT, WARMUP_KEYS, summary } from './typing_keys.mjs';

const self = fileURLToPath(import.meta.url);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const keyCount = Number(process.env.KEYS ?? 400);

const build = process.argv[2] ? resolve(process.argv[2]) : null;
if (!build) {
  console.error('usage: node bench/notes_typing_window.mjs BUILD_DIR');
  process.exit(2);
}
const prog = join(build, 'bin', 'vorn_shell_bench_typing');
if (!existsSync(prog)) {
  console.error(`build the target vorn_shell_bench_typing first: ${prog}`);
  process.exit(2);
}

// ---- outside: one Xvfb and D-Bus session around the inner run ----

if (process.env.VORN_BENCH_INNER !== '1') {
  for (const tool of ['xvfb-run', 'dbus-run-session']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) {
      console.error(`no ${tool}`);
      process.exit(2);
    }
  }
  // A bench tool only.
  if (spawnSync('sh', ['-c', 'command -v xdotool || apt-get install -y xdotool'], { stdio: 'inherit' }).status !== 0) process.exit(2);
  const work = mkdtempSync('/tmp/vorn-typing-window.');
  const run = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1280x1024x24', 'dbus-run-session', '--', process.execPath, self, ...process.argv.slice(2)], {
    stdio: 'inherit',
    env: { ...process.env, VORN_BENCH_INNER: '1', VORN_BENCH_WORK: work },
  });
  if (run.status === 0) rmSync(work, { recursive: true, force: true });
  else console.log(`kept ${work}`);
  process.exit(run.status ?? 1);
}

// ---- inside ----

const work = process.env.VORN_BENCH_WORK;
const env = {
  ...process.env,
  HOME: join(work, 'home'),
  XDG_DATA_HOME: join(work, 'data'),
  XDG_CONFIG_HOME: join(work, 'config'),
  XDG_CACHE_HOME: join(work, 'cache'),
  XDG_RUNTIME_DIR: join(work, 'run'),
  NO_AT_BRIDGE: '1',
};
for (const k of ['HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR']) mkdirSync(env[k], { recursive: true, mode: 0o700 });

// The application directory is the settings folder; its registry holds the one library.
const settings = join(env.XDG_DATA_HOME, 'Vorn');
const lib = join(env.HOME, 'Bench');
mkdirSync(settings, { recursive: true });
mkdirSync(lib, { recursive: true });
writeFileSync(join(settings, 'config.json'), JSON.stringify({ vorn_app_dir: settings }));
writeFileSync(join(settings, 'libraries.json'), JSON.stringify([{ version: 1, id: 'bench-library', name: 'Bench', path: lib }]));
const note = process.env.SMALL ? makeNote().split('\n').slice(0, 20).join('\n') + '\n' : makeNote();
writeNoteLibrary(lib, note);
const logFile = join(settings, 'logs', 'vorn-diag.log');

const logLines = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8').split('\n') : []);
const field = (line, key) => new RegExp(`(?:^| )${key}=(\\S*)`).exec(line)?.[1];
const numbers = (text) => (text ? text.split(',').map(Number) : []);
const xdotool = (...args) => spawnSync('xdotool', args, { encoding: 'utf8' });

const child = spawn(prog, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
let out = '';
child.stdout.on('data', (d) => (out += d));
child.stderr.on('data', (d) => (out += d));
let exited = false;
child.on('exit', () => (exited = true));

async function waitLog(pattern, what, ms = 120_000) {
  const end = Date.now() + ms;
  for (;;) {
    const lines = logLines();
    const error = lines.find((l) => l.includes('ui.bench.error'));
    if (error) throw new Error(`the page failed: ${error}`);
    const found = lines.find((l) => pattern.test(l));
    if (found) return found;
    if (exited) throw new Error(`the program ended early: ${out}`);
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const loadBefore = loadavg()[0];
const sent = [];
let pageSummary;
let batches;
let opened;
let ready;
try {
  opened = await waitLog(/ui\.bench\.typing opened/, 'the note to open');
  // The window: by the program's pid (GTK sets _NET_WM_PID), else the largest visible window.
  let ids = xdotool('search', '--onlyvisible', '--pid', String(child.pid)).stdout.split('\n').filter(Boolean);
  if (ids.length === 0) ids = xdotool('search', '--onlyvisible', '--name', '').stdout.split('\n').filter(Boolean);
  if (ids.length === 0) throw new Error('no window found');
  const size = (id) => {
    const g = xdotool('getwindowgeometry', '--shell', id).stdout;
    return { id, w: Number(field(g.replace(/\n/g, ' '), 'WIDTH')), h: Number(field(g.replace(/\n/g, ' '), 'HEIGHT')), x: Number(field(g.replace(/\n/g, ' '), 'X')), y: Number(field(g.replace(/\n/g, ' '), 'Y')) };
  };
  const win = ids.map(size).sort((a, b) => b.w * b.h - a.w * a.h)[0];
  // No window manager: focus the window directly, the pointer over the editor (right of the explorer).
  xdotool('windowfocus', win.id);
  xdotool('mousemove', String(win.x + Math.round(win.w * 0.65)), String(win.y + Math.round(win.h / 2)));
  const focus = xdotool('getwindowfocus').stdout.trim();
  ready = await waitLog(/ui\.bench\.typing ready/, 'the cursor to be placed', 30_000);
  console.log(`window ${win.w} x ${win.h}, X focus ${focus === win.id ? 'on it' : `on ${focus}`}; ${opened.replace(/.*opened /, '')}; ${ready.replace(/.*ready idle_frames=\S* /, '')}`);
  xdotool('key', 'End');
  await sleep(500);
  if (process.env.SHOT) spawnSync('import', ['-window', 'root', `${process.env.SHOT}-before.png`]);
  for (let i = 0; i < keyCount + WARMUP_KEYS; i++) {
    const ch = TYPED_TEXT[i % TYPED_TEXT.length];
    const t = performance.timeOrigin + performance.now();
    const r = xdotool('key', '--delay', '0', ch === ' ' ? 'space' : ch);
    if (r.status !== 0) throw new Error(`xdotool failed: ${r.stderr}`);
    sent.push(t);
    await sleep(KEY_INTERVAL_MS);
  }
  await sleep(300);
  if (process.env.SHOT) spawnSync('import', ['-window', 'root', `${process.env.SHOT}-after.png`]);
  xdotool('key', 'F9');
  pageSummary = await waitLog(/ui\.bench\.summary/, 'the figures', 30_000);
  await waitLog(/ui\.bench\.done/, 'the end of the figures', 30_000);
  batches = logLines().filter((l) => l.includes('ui.bench.keys '));
} catch (e) {
  console.error(`FAIL: ${e.message}`);
  for (const l of logLines().filter((l) => !l.includes('_raw')).slice(-20)) console.error(l.slice(0, 300));
  child.kill('SIGTERM');
  process.exit(1);
}
child.kill('SIGTERM');
for (let i = 0; i < 50 && !exited; i++) await sleep(100);
if (!exited) child.kill('SIGKILL');
const loadAfter = loadavg()[0];

const all = { samples: [], busy: [], delays: [], frames: [], stamps: [], paints: [] };
for (const line of batches) for (const k of Object.keys(all)) all[k].push(...numbers(field(line, k)));
const measured = sent.slice(WARMUP_KEYS);
const toStamp = all.stamps.map((s, i) => s - measured[i]);
const toPaint = all.paints.map((p, i) => p - measured[i]);
const idle = numbers(field(ready, 'idle_frames'));
console.log(`load average ${loadBefore.toFixed(1)} before, ${loadAfter.toFixed(1)} after`);
console.log(`note: ${Buffer.byteLength(note).toLocaleString('en-US')} bytes, ${(note.split('\n').length - 1).toLocaleString('en-US')} lines`);
console.log(`performance.now() step in the page: ${field(pageSummary, 'clock_step')} ms`);
console.log(`keystroke-to-paint over ${all.samples.length} keys: ${summary(all.samples)} (goal p99 < 16 ms)`);
console.log(`  of which input delay (key time stamp to the first handler): ${summary(all.delays)}`);
console.log(`  of which the frame itself (its start to after its paint): ${summary(all.frames)}`);
console.log(`the same less the idle wait for the frame to start: ${summary(all.busy)}`);
console.log(`keys not yet on screen at their frame: ${field(pageSummary, 'missing')}; keys whose frame came after the next key: ${field(pageSummary, 'late')}; typed text on the cursor line: ${field(pageSummary, 'on_line') === '1' ? 'yes' : 'NO'}`);
console.log(`keys seen by the page: ${field(pageSummary, 'typed')} of ${sent.length}`);
console.log(`idle frame interval: ${summary(idle)}`);
console.log(`wall clock, from just before each xdotool run: to the key's time stamp ${summary(toStamp)}`);
console.log(`  to the paint: ${summary(toPaint)}`);
