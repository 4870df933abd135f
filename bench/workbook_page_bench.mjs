#!/usr/bin/env node
// Saving a workbook through the page: a one-character edit of a note in a workbook of 30
// documents and 50 MB of images, saved with Ctrl+S in the real page against `vorn-invoke
// --listen` (headless Chromium), plain and encrypted, against `7z a` of the same session folder
// in the same run. Not a test.
//
//   node bench/workbook_page_bench.mjs     (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR as for the e2e
//                                           runners; REPS=5; TASKS=1 prints the long tasks of
//                                           each save: start after the key and duration, ms)
//
// Needs the built page (ui/dist) and vorn-invoke, and p7zip-full. Each repetition types one
// character into the note, presses Ctrl+S and takes the time from the key's time stamp to the
// moment the tab's unsaved mark goes (the document and the workbook file written, the reply
// back); then 7-Zip packs the session folder the save packed (`7z a -tzip -mx=6`, with
// `-mem=AES256 -p...` for the encrypted workbook) into a scratch file. Plain and encrypted take
// turns. Meanwhile a frame loop in the page records the longest gap between frames from the key
// until the mark goes: the page's main thread must not stall during the save.
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '../ui/node_modules/playwright-core/index.mjs';
import { chromiumBin, openPage, pageDir, post, startHarness } from '../ui/e2e/harness.mjs';

const reps = Number(process.env.REPS ?? 5);
const PASSWORD = 'bench passphrase';
const DOCUMENTS = 30;
const IMAGE_BYTES = 50 * 1024 * 1024;

if (!existsSync(join(pageDir, 'index.html'))) {
  console.error(`no built page in ${pageDir}: run (cd ui && npm run build)`);
  process.exit(1);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const home = mkdtempSync(join(tmpdir(), 'vorn-workbook-page-bench-'));
const profile = mkdtempSync(join(tmpdir(), 'vorn-workbook-page-bench-profile-'));
const lib = join(home, 'Bench');
mkdirSync(lib, { recursive: true });
const harness = startHarness(home);
let context;

try {
  const { base, token } = await harness.url;
  const invoke = async (cmd, args) => {
    const { body } = await post(base, '/invoke', { cmd, args }, token);
    if (!body || 'err' in body) throw new Error(`${cmd}: ${body?.err}`);
    return body.ok;
  };

  // ---- the workbook: 20 notes and 10 lists, the images spread over the notes' assets ----
  const plain = join(lib, 'Plain.vorn');
  await invoke('vorn_create_workbook', { path: plain, name: 'Plain' });
  const session = await invoke('vorn_open_workbook', { path: plain, password: null });
  const notes = [];
  for (let i = 0; i < DOCUMENTS; i++) {
    const kind = i < 20 ? 'note' : 'list';
    const item = await invoke('vorn_create_workbook_document', { contentDir: session, kind, name: `${kind} ${i + 1}` });
    if (kind === 'note') {
      notes.push(item.id);
      await invoke('vorn_update_workbook_document', {
        contentDir: session,
        docId: item.id,
        document: { tags: [], rows: [], markdown: `# Note ${i + 1}\n\n![picture](assets/picture.jpg)\n\n${'Some text. '.repeat(200)}\n` },
      });
    } else {
      const rows = Array.from({ length: 200 }, (_, r) => ({ id: `r${r}`, name: `Row ${r}`, amount: r * 3 }));
      await invoke('vorn_update_workbook_document', { contentDir: session, docId: item.id, document: { tags: [], rows, markdown: '' } });
    }
  }
  // Images as incompressible bytes, written straight into the session folder.
  for (const id of notes) {
    mkdirSync(join(session, id, 'assets'), { recursive: true });
    writeFileSync(join(session, id, 'assets', 'picture.jpg'), randomBytes(Math.floor(IMAGE_BYTES / notes.length)));
  }
  await invoke('vorn_save_workbook', { tempPath: session, destPath: plain });
  await invoke('vorn_close_workbook', { tempPath: session });
  const encrypted = join(lib, 'Secret.vorn');
  copyFileSync(plain, encrypted);
  await invoke('vorn_encrypt_workbook', { path: encrypted, password: PASSWORD });

  // ---- the page ----
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumBin,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
  });
  const page = await context.newPage();
  page.on('dialog', (dialog) => {
    console.error(`alert: ${dialog.message()}`);
    void dialog.accept();
  });
  await openPage(page, `${base}#token=${token}`);
  await post(base, '/harness/queue', { op: 'dialog.open', answer: lib }, token);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click({ timeout: 10_000 });
  const row = (name) => page.locator('.file-tree-node', { hasText: new RegExp(`^\\s*${name}\\s*$`) }).first();
  await row('Plain').waitFor({ timeout: 10_000 });

  // The key's time stamp, then frames until the tab's unsaved mark goes.
  await page.evaluate(() => {
    window.__bench = { start: 0, end: 0, worstGap: 0, tasks: [] };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__bench.tasks.push([entry.startTime, entry.duration]);
    }).observe({ type: 'longtask', buffered: false });
    window.addEventListener(
      'keydown',
      (event) => {
        if (!(event.ctrlKey && event.key === 's')) return;
        const bench = window.__bench;
        Object.assign(bench, { start: event.timeStamp, end: 0, worstGap: 0, tasks: [] });
        let last = performance.now();
        const frame = (now) => {
          bench.worstGap = Math.max(bench.worstGap, now - last);
          last = now;
          if (document.querySelector('.tab-pill.active .tab-dirty')) requestAnimationFrame(frame);
          else bench.end = performance.now();
        };
        requestAnimationFrame(frame);
      },
      true,
    );
  });

  // Each workbook's session folder is the one that appears when the page opens it.
  const root = join(home, `vorn-${process.getuid()}`);
  const sessionFolders = () => new Set(existsSync(root) ? readdirSync(root).map((d) => join(root, d)) : []);
  const books = {};
  for (const [name, password] of [['Plain', null], ['Secret', PASSWORD]]) {
    const before = sessionFolders();
    await row(name).dblclick();
    if (password) {
      const dialog = page.getByRole('dialog', { name: `Unlock "${name}"` });
      await dialog.getByLabel('Password').fill(password);
      await dialog.getByRole('button', { name: 'Open' }).click();
    }
    await page.locator('.workbook-group-label', { hasText: name }).waitFor({ timeout: 60_000 });
    const session = [...sessionFolders()].find((d) => !before.has(d));
    if (!session) throw new Error(`no session folder for ${name}`);
    books[name] = { password, session, save: [], peer: [], gap: [] };
  }

  const scratch = join(home, 'peer.zip');
  const edit = async (name) => {
    await page.locator('.workbook-group-label', { hasText: name }).waitFor();
    const firstTab = page.locator('.workbook-group', { has: page.locator('.workbook-group-label', { hasText: name }) }).locator('.tab-button').first();
    await firstTab.click();
    await page.locator('.note-surface .cm-content').first().click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('x');
    await page.locator('.tab-pill.active .tab-dirty').waitFor();
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => window.__bench.end > 0, null, { timeout: 120_000, polling: 50 });
    if (process.env.TASKS) console.log(await page.evaluate(() => JSON.stringify(window.__bench.tasks.map(([s, d]) => [Math.round(s - window.__bench.start), Math.round(d)]))));
    return page.evaluate(() => ({ save: window.__bench.end - window.__bench.start, gap: window.__bench.worstGap }));
  };
  const peer = (book) => {
    rmSync(scratch, { force: true });
    const args = ['a', '-tzip', '-mx=6', '-bd', '-bso0', ...(book.password ? ['-mem=AES256', `-p${book.password}`] : []), scratch, '.'];
    const started = process.hrtime.bigint();
    const result = spawnSync('7z', args, { cwd: book.session });
    if (result.status !== 0) throw new Error(`7z failed: ${result.stderr}`);
    return Number(process.hrtime.bigint() - started) / 1e6;
  };

  console.log(`${new Date().toISOString()}, load average ${loadavg().map((l) => l.toFixed(1)).join(' / ')}`);
  console.log(`workbook: ${DOCUMENTS} documents, ${(statSync(plain).size / 1e6).toFixed(1)} MB packed; ${reps} repetitions`);
  for (let i = 0; i < reps; i++) {
    for (const name of ['Plain', 'Secret']) {
      const book = books[name];
      const { save, gap } = await edit(name);
      book.save.push(save);
      book.gap.push(gap);
      book.peer.push(peer(book));
    }
  }
  for (const [name, book] of Object.entries(books)) {
    const save = median(book.save);
    const sevenZip = median(book.peer);
    console.log(
      `${name === 'Plain' ? 'plain    ' : 'encrypted'}  save through the page ${save.toFixed(0)} ms (${book.save.map((v) => v.toFixed(0)).join(', ')})` +
        `  7z a ${sevenZip.toFixed(0)} ms (${book.peer.map((v) => v.toFixed(0)).join(', ')})` +
        `  ratio ${(save / sevenZip).toFixed(2)}x  longest frame gap ${Math.max(...book.gap).toFixed(0)} ms (${book.gap.map((v) => v.toFixed(0)).join(', ')})`,
    );
  }
  console.log(`load average at the end ${loadavg().map((l) => l.toFixed(1)).join(' / ')}`);
} finally {
  await context?.close().catch(() => {});
  harness.child.kill('SIGTERM');
  rmSync(profile, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
