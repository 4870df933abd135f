#!/usr/bin/env node
// Two writers of one workbook: the page (its harness serves the HTTP interface as the desktop
// program does), a second `vorn-invoke --http` process that writes row comments into the closed
// file, and a second back-end process (another harness, driven through its own page) that opens
// and saves the same `.vorn`. Checked on the file's bytes (read with unzip) after each step: the
// comment race, the column and view another copy added, the false conflict (the user's own edit
// is never listed, the review opens on the other copy's change), and a part both changed (kept
// beside as a conflicted copy, said in the notice). Pictures of the review dialog and the notice
// in both themes go to the output folder as `writers-*.png`.
//
//   node ui/e2e/writers.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import {
  check,
  expectEqual,
  expectTrue,
  harnessEnv,
  invokeBin,
  invoker,
  openPage,
  outDir,
  runE2E,
  settled,
  shootFailures,
  startHarness,
  until,
  watchPage,
} from './harness.mjs';

// The moment of a race, not a wait for a state: each round starts the two writers this far apart.
const apart = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

// One entry of the workbook file, as another program reads it.
const entry = (book, name) => spawnSync('unzip', ['-p', book, name], { encoding: 'utf8' }).stdout;
const fileRow = (page, name) => page.locator('.file-tree .file-tree-node', { hasText: name }).first();
const theme = (page) => page.evaluate(() => (document.body.classList.contains('light-mode') ? 'light' : 'dark'));
async function shoot(page, name) {
  await settled(page);
  await page.screenshot({ path: join(outDir, `writers-${name}-${await theme(page)}.png`) });
}
async function toggleTheme(page) {
  const was = await theme(page);
  await page.getByRole('button', { name: was === 'dark' ? 'Switch to light mode' : 'Switch to dark mode' }).click();
  await until('the other theme', async () => (await theme(page)) !== was);
}

const portA = await freePort();
const portB = await freePort();

await runE2E({ name: 'writers', harnessArgs: ['--http', String(portA)] }, async ({ home, queue, base, token, launch }) => {
  const lib = join(home, 'Lib');
  mkdirSync(join(lib, '.vorn'), { recursive: true });
  const book = join(lib, 'Book.vorn');

  // The comment writer: no session, so it writes into the file.
  const commenter = spawn(invokeBin, ['--http', String(portB)], { env: harnessEnv(home), stdio: ['pipe', 'ignore', 'ignore'] });
  // The other copy of the program: its own back end on the same library.
  const other = startHarness(home);
  try {
    const context = await launch({ width: 1280, height: 800 });
    const page = await context.newPage();
    shootFailures(page, 'writers-');
    const { errors, alerts } = watchPage(page);
    const invoke = invoker(page);
    await openPage(page, `${base}#token=${token}`);

    const second = await other.url;
    const otherPage = await context.newPage();
    await openPage(otherPage, `${second.base}#token=${second.token}`);
    const invokeOther = invoker(otherPage);

    // The workbook: notes A and B and list L with one row, written by the other copy.
    await invokeOther('vorn_create_workbook', { path: book, name: 'Book' });
    let dir = await invokeOther('vorn_open_workbook', { path: book, password: null });
    const make = async (kind, name) => (await invokeOther('vorn_create_workbook_document', { contentDir: dir, kind, name })).id;
    const docA = await make('note', 'A');
    const docB = await make('note', 'B');
    const docL = await make('list', 'L');
    const note = (text) => ({ tags: [], markdown: text, rows: [] });
    await invokeOther('vorn_update_workbook_document', { contentDir: dir, docId: docA, document: note('# A\n\nfirst\n') });
    await invokeOther('vorn_update_workbook_document', { contentDir: dir, docId: docB, document: note('# B\n\none\ntwo\n') });
    await invokeOther('vorn_update_workbook_document', {
      contentDir: dir,
      docId: docL,
      document: { tags: [], markdown: '# L\n', rows: [{ id: 'r1', name: 'Row one' }] },
    });
    await invokeOther('vorn_save_workbook', { tempPath: dir, destPath: book, knownMtime: null });

    await queue('dialog.open', lib);
    await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
    await fileRow(page, 'Book').waitFor();
    const appDir = await invoke('vorn_get_app_dir', {});
    const libraryId = (await invoke('vorn_read_libraries', { appDir })).find((l) => l.path === lib).id;
    await until('the comment process', async () => (await fetch(`http://127.0.0.1:${portB}/libraries/${libraryId}`).catch(() => null))?.status === 200, 15_000);

    const tabOf = (name) => page.locator('[role="tab"]', { has: page.locator('.tab-title', { hasText: new RegExp(`^${name}$`) }) }).last();
    const editor = page.locator('.note-surface .cm-content');
    const typeInto = async (name, text) => {
      await tabOf(name).click();
      await editor.waitFor();
      await editor.click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type(text);
      await page.locator('.save-button.dirty').waitFor();
    };
    const saved = () => page.locator('.save-button.dirty').waitFor({ state: 'detached' });
    const notice = page.locator('.session-notice');
    const comments = () => JSON.parse(entry(book, `${docL}/comments.json`) || '{"comments":[]}').comments.map((c) => c.content);

    await check('a row comment written into the file while the page edits survives the page\'s save', async () => {
      await fileRow(page, 'Book').dblclick();
      await tabOf('A').waitFor();
      await typeInto('A', 'page line\n');
      const posted = await fetch(`http://127.0.0.1:${portB}/libraries/${libraryId}/documents/${encodeURIComponent(`Book.vorn::${docL}`)}/rows/r1/comments`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Vorn-Source': 'Script' },
        body: JSON.stringify({ content: 'From the script.' }),
      });
      expectEqual(posted.status, 201, 'comment status');
      expectEqual(comments(), ['From the script.'], 'file after the comment');
      await page.keyboard.press('Control+s');
      await saved();
      await until('the saved file', async () => entry(book, `${docA}/content.md`).includes('page line'));
      expectEqual(comments(), ['From the script.'], 'comments after the page saved');
      expectTrue(entry(book, `${docA}/content.md`).includes('page line'), 'the page\'s edit');
      await notice.waitFor();
      expectTrue((await notice.innerText()).includes('were taken into it'), await notice.innerText());
      await notice.getByRole('button', { name: 'Dismiss' }).click();
    });

    await check('a column and a view saved by the other copy survive the page\'s save', async () => {
      await invokeOther('vorn_close_workbook', { tempPath: dir });
      dir = await invokeOther('vorn_open_workbook', { path: book, password: null });
      const schema = { type: 'object', properties: { name: { type: 'string', title: 'Name' }, due: { type: 'date', title: 'Due' } } };
      const views = [{ id: 'v-theirs', name: 'Their view', type: 'table' }];
      await invokeOther('vorn_write_workbook_schema', { contentDir: dir, docId: docL, schema });
      await invokeOther('vorn_write_workbook_views', { contentDir: dir, docId: docL, views });
      await invokeOther('vorn_save_workbook', { tempPath: dir, destPath: book, knownMtime: null });
      await typeInto('A', 'second page line\n');
      await page.keyboard.press('Control+s');
      await saved();
      await until('the saved file', async () => entry(book, `${docA}/content.md`).includes('second page line'));
      expectEqual(JSON.parse(entry(book, `${docL}/schema.json`)).properties.due?.title, 'Due', 'their column');
      expectEqual(JSON.parse(entry(book, `${docL}/views.json`)).map((v) => v.id), ['v-theirs'], 'their view');
      expectEqual(comments(), ['From the script.'], 'comments');
      await notice.getByRole('button', { name: 'Dismiss' }).click();
    });

    await check('a list\'s text another copy changed is read into its open tab, and the page\'s next save of the list keeps it', async () => {
      await tabOf('L').click();
      await page.locator('.list-surface').waitFor();
      await invokeOther('vorn_close_workbook', { tempPath: dir });
      dir = await invokeOther('vorn_open_workbook', { path: book, password: null });
      const stored = (await invokeOther('vorn_list_workbook_documents', { contentDir: dir })).find((d) => d.id === docL).document;
      await invokeOther('vorn_update_workbook_document', { contentDir: dir, docId: docL, document: { ...stored, markdown: '# L\n\nTheir intro.\n' } });
      await invokeOther('vorn_save_workbook', { tempPath: dir, destPath: book, knownMtime: null });
      await typeInto('A', 'third page line\n');
      await page.keyboard.press('Control+s');
      await saved();
      await until('the saved file', async () => entry(book, `${docA}/content.md`).includes('third page line'));
      await notice.waitFor();
      await notice.getByRole('button', { name: 'Dismiss' }).click();
      // The tab now holds the list as stored: a row added and saved there writes their text too.
      await tabOf('L').click();
      const rowsBefore = JSON.parse(entry(book, `${docL}/content.json`)).rows.length;
      await page.locator('.list-surface').getByRole('button', { name: 'Add row', exact: true }).click();
      await page.locator('.save-button.dirty').waitFor();
      await page.keyboard.press('Control+s');
      await saved();
      await until('the added row in the file', async () => JSON.parse(entry(book, `${docL}/content.json`)).rows.length === rowsBefore + 1);
      expectEqual(JSON.parse(entry(book, `${docL}/content.json`)).markdown, '# L\n\nTheir intro.\n', 'their text of the list');
    });

    await check('the user\'s own edit is never listed: the review opens on the other copy\'s change only', async () => {
      // The other copy opens the file as the page last saved it, changes B and saves.
      await invokeOther('vorn_close_workbook', { tempPath: dir });
      dir = await invokeOther('vorn_open_workbook', { path: book, password: null });
      await invokeOther('vorn_update_workbook_document', { contentDir: dir, docId: docB, document: note('# B\n\none\ntwo\nTHEIR LINE\n') });
      const theirSave = await invokeOther('vorn_save_workbook', { tempPath: dir, destPath: book, knownMtime: null });
      expectEqual(theirSave.status, 'saved', 'the other copy\'s save');
      await typeInto('A', 'MY OWN EDIT\n');
      await page.keyboard.press('Control+s');
      // The save meets the other copy's change and opens its review; or a check on focus met it
      // first, and its notice offers the review.
      const dialog = page.locator('.review-changes-dialog');
      const review = notice.getByRole('button', { name: 'Review' });
      await until('the review or its notice', async () => (await dialog.isVisible()) || (await review.isVisible())).catch((e) => {
        throw new Error(`${e.message}; alerts ${JSON.stringify(alerts)}; B on disk ${JSON.stringify(entry(book, `${docB}/content.md`))}`);
      });
      if (!(await dialog.isVisible())) {
        expectTrue((await notice.innerText()).includes('"B"'), await notice.innerText());
        await shoot(page, 'notice-review');
        await review.click();
      }
      await dialog.waitFor();
      expectEqual(await page.locator('[role="tab"][aria-selected="true"] .tab-title').innerText(), 'B', 'the reviewed tab');
      expectEqual(await page.locator('.review-line-removed').count(), 0, 'removed lines');
      const added = await page.locator('.review-line-added').allInnerTexts();
      // Each line shows its number, then its marker.
      expectEqual(added.map((t) => t.replace(/^\d*\s*\+/, '').trim()), ['THEIR LINE'], 'added lines');
      expectTrue(alerts.every((a) => !/save again/i.test(a)), `alerts ${JSON.stringify(alerts)}`);
      await shoot(page, 'review-dialog');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await toggleTheme(page);
      await page.locator('.updates-toggle').click();
      await dialog.waitFor();
      await shoot(page, 'review-dialog');
      await page.getByRole('button', { name: 'Apply' }).click();
      await dialog.waitFor({ state: 'detached' });
      await toggleTheme(page);
      await page.keyboard.press('Control+s');
      await until('both edits in the file', async () => entry(book, `${docB}/content.md`).includes('THEIR LINE') && entry(book, `${docA}/content.md`).includes('MY OWN EDIT'));
    });

    await check('a view both changed: the page\'s is written, the other file kept beside and named in the notice', async () => {
      await invokeOther('vorn_close_workbook', { tempPath: dir });
      dir = await invokeOther('vorn_open_workbook', { path: book, password: null });
      await invokeOther('vorn_write_workbook_views', { contentDir: dir, docId: docL, views: [{ id: 'v-other', name: 'Other', type: 'table' }] });
      await invokeOther('vorn_save_workbook', { tempPath: dir, destPath: book, knownMtime: null });
      const session = await invoke('vorn_open_workbook', { path: book, password: null });
      await invoke('vorn_write_workbook_views', { contentDir: session, docId: docL, views: [{ id: 'v-page', name: 'Mine', type: 'table' }] });
      await typeInto('A', 'last page line\n');
      await page.keyboard.press('Control+s');
      await saved();
      await notice.waitFor();
      const text = await notice.innerText();
      expectTrue(text.includes('conflicted copy'), text);
      const copies = readdirSync(lib).filter((n) => n.startsWith('Book (conflicted copy '));
      expectEqual(copies.length, 1, `copies ${JSON.stringify(readdirSync(lib))}`);
      expectTrue(text.includes(copies[0]), `${text} names ${copies[0]}`);
      // The copy shows in the library without a refresh.
      await fileRow(page, copies[0].replace(/\.vorn$/, '')).waitFor();
      expectEqual(JSON.parse(entry(book, `${docL}/views.json`)).map((v) => v.id), ['v-page'], 'the page\'s view');
      expectEqual(JSON.parse(entry(join(lib, copies[0]), `${docL}/views.json`)).map((v) => v.id), ['v-other'], 'the other view, beside');
      await shoot(page, 'notice');
      await toggleTheme(page);
      await shoot(page, 'notice');
      await toggleTheme(page);
      await notice.getByRole('button', { name: 'Dismiss' }).click();
    });

    await check('row comments posted by another process while this one encrypts the file: encrypted every time, every acknowledged comment in it (20 rounds)', async () => {
      const blob = randomBytes(6 << 20); // incompressible, so that the encryption takes a while
      mkdirSync(join(lib, 'Race'), { recursive: true });
      let landed = 0;
      const refusals = new Set();
      for (let round = 0; round < 20; round++) {
        const file = join(lib, 'Race', `Race${round}.vorn`);
        await invokeOther('vorn_create_workbook', { path: file, name: 'Race' });
        const session = await invokeOther('vorn_open_workbook', { path: file, password: null });
        const list = (await invokeOther('vorn_create_workbook_document', { contentDir: session, kind: 'list', name: 'L' })).id;
        await invokeOther('vorn_update_workbook_document', {
          contentDir: session,
          docId: list,
          document: { tags: [], markdown: '# L\n', rows: [{ id: 'r1', name: 'one' }] },
        });
        mkdirSync(join(session, list, 'assets'), { recursive: true });
        writeFileSync(join(session, list, 'assets', 'blob.bin'), blob);
        await invokeOther('vorn_save_workbook', { tempPath: session, destPath: file, knownMtime: null });
        await invokeOther('vorn_close_workbook', { tempPath: session });

        const url = `http://127.0.0.1:${portB}/libraries/${libraryId}/documents/${encodeURIComponent(`Race/Race${round}.vorn::${list}`)}/rows/r1/comments`;
        const acknowledged = [];
        const post = async (n) => {
          const reply = await fetch(url, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Vorn-Source': 'Script' },
            body: JSON.stringify({ content: `comment ${round}.${n}` }),
          });
          if (reply.status === 201) acknowledged.push((await reply.json()).id);
          else refusals.add(`${reply.status} ${await reply.text()}`);
        };
        // Each round another moment: the first comment posted up to 200 ms before the
        // encryption is asked for, or up to 180 ms after; comments go on until it has ended (the
        // last ones are refused: the file then needs its password).
        const offset = (round - 10) * 20;
        let encrypting = true;
        let commenting;
        const startCommenting = () => {
          commenting = (async () => {
            let n = 0;
            do await post(n++);
            while (encrypting);
            await post(n);
          })();
        };
        if (offset < 0) {
          startCommenting();
          await apart(-offset);
        }
        const encryption = invoke('vorn_encrypt_workbook', { path: file, password: 'race-pw' }).finally(() => {
          encrypting = false;
        });
        if (offset >= 0) {
          await apart(offset);
          startCommenting();
        }
        await Promise.all([encryption, commenting]);
        expectTrue(await invoke('vorn_is_workbook_encrypted', { path: file }), `round ${round}: the file is plain`);
        const out = join(home, 'race-out', String(round));
        await invoke('vorn_export_workbook', { workbookPath: file, destFolder: out, password: 'race-pw' });
        const kept = join(out, list, 'comments.json');
        const stored = existsSync(kept) ? JSON.parse(readFileSync(kept, 'utf8')).comments.map((c) => c.id) : [];
        const lost = acknowledged.filter((id) => !stored.includes(id));
        expectEqual(lost, [], `round ${round}: acknowledged comments missing after decrypting (of ${acknowledged.length})`);
        landed += acknowledged.length;
      }
      expectTrue(landed > 0, `no comment was acknowledged in any round: ${JSON.stringify([...refusals])}`);
    });

    await check('no script errors', async () => {
      expectEqual(errors, [], 'errors');
    });
  } finally {
    commenter.kill('SIGTERM');
    other.child.kill('SIGTERM');
  }
});
