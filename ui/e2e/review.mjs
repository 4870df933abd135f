#!/usr/bin/env node
// End-to-end checks of review in the page against the real back end: the page's harness serves the
// HTTP interface too (as the desktop program does), and a second `vorn-invoke --http` process
// writes into the same library, as another program on this computer would. Covered: a note's
// proposal shown as waiting (on focus) and applied without one hunk; a dirty tab saved before its
// review; the page's own save never taken for an outside change; row operations accepted in part
// with their stamps; a row comment from the HTTP interface beside a reply typed in the panel; and
// participants with import and access keys that stop working once regenerated. Pictures of the
// review dialog, the waiting state, the comments panel and the three settings pages, in both
// themes, go to the output folder.
//
//   node ui/e2e/review.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { spawn, spawnSync } from 'node:child_process';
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
  registeredLibrary,
  runE2E,
  settled,
  shootFailures,
  sleep,
  until,
  untilEqual,
  watchPage,
} from './harness.mjs';

const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

function rowsOnDisk(path) {
  const table = JSON.parse(readFileSync(path, 'utf8'));
  return table.rows.map((cells) => Object.fromEntries(table.columns.map((c, i) => [c, cells[i]])));
}

// The files of a folder and every folder below it.
function walk(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)]));
}

// The page looks for outside changes when its window gets the focus, and once a minute besides: a
// wait well inside that minute shows it was the focus.
const SHOWN_ON_FOCUS = 30_000;

const fileRow = (page, name) => page.locator('.file-tree .file-tree-node', { hasText: name }).first();
const focusWindow = (page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));
const theme = (page) => page.evaluate(() => (document.body.classList.contains('light-mode') ? 'light' : 'dark'));
async function shoot(page, name) {
  await settled(page);
  await page.screenshot({ path: join(outDir, `review-${name}-${await theme(page)}.png`) });
}
async function toggleTheme(page) {
  const was = await theme(page);
  await page.getByRole('button', { name: was === 'dark' ? 'Switch to light mode' : 'Switch to dark mode' }).click();
  await until('the other theme', async () => (await theme(page)) !== was);
}

const noteLines = Array.from({ length: 20 }, (_, i) => `Line ${i + 1} of the plan.\n`);
const NOTE = `# Plan\n\n${noteLines.join('')}`;
// Two changes eleven lines apart: two hunks.
const PROPOSAL = NOTE.replace('Line 2 of the plan.', 'Line 2, rewritten by the agent.').replace('Line 15 of the plan.', 'Line 15, also rewritten.');
const WITHOUT_SECOND = NOTE.replace('Line 2 of the plan.', 'Line 2, rewritten by the agent.');

const SCHEMA = {
  type: 'object',
  primaryField: 'name',
  properties: {
    id: { type: 'string', title: 'ID' },
    name: { type: 'string', title: 'Name' },
    created: { type: 'date', format: 'date-time', title: 'Created', computed: { kind: 'created-time' } },
    modified: { type: 'date', format: 'date-time', title: 'Modified', computed: { kind: 'modified-time' } },
  },
};
const LIST = {
  tags: [],
  markdown: '# Tasks\n',
  columns: ['id', 'name', 'created', 'modified'],
  rows: [
    ['r1', 'First', '2024-01-01T09:00', '2024-01-01T09:00'],
    ['r2', 'Second', '2024-01-01T09:00', '2024-01-01T09:00'],
  ],
};

const portA = await freePort();
const portB = await freePort();

await runE2E({ name: 'review', harnessArgs: ['--http', String(portA)] }, async ({ home, queue, base, token, launch }) => {
  const lib = join(home, 'Lib');
  mkdirSync(join(lib, '.vorn'), { recursive: true });
  writeFileSync(join(lib, 'Plan notes.md'), NOTE);
  writeFileSync(join(lib, 'Tasks.table.json'), JSON.stringify(LIST));
  writeFileSync(join(lib, '.vorn', 'Tasks.schema.json'), JSON.stringify(SCHEMA, null, 2));

  // The second process on the same library and settings folder.
  const second = spawn(invokeBin, ['--http', String(portB)], { env: harnessEnv(home), stdio: ['pipe', 'ignore', 'ignore'] });
  const http = (port) => async (method, path, body, headers = {}) => {
    const response = await fetch(`http://127.0.0.1:${port}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json', ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, text: await response.text() };
  };
  const httpA = http(portA);
  const httpB = http(portB);
  try {
    const context = await launch({ width: 1280, height: 800 });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(base).origin });
    const page = await context.newPage();
    shootFailures(page, 'review-');
    const { errors, alerts } = watchPage(page);
    const invoke = invoker(page);

    await openPage(page, `${base}#token=${token}`);
    await queue('dialog.open', lib);
    await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
    await fileRow(page, 'Plan notes').waitFor();
    const appDir = await invoke('vorn_get_app_dir', {});
    const libraryId = (await registeredLibrary(invoke, lib)).id;
    const docPath = (doc) => `/libraries/${encodeURIComponent(libraryId)}/documents/${encodeURIComponent(doc)}`;
    await until('the second process', async () => (await httpB('GET', `/libraries/${libraryId}`).catch(() => null))?.status === 200);
    const pendingFiles = () => walk(join(lib, '.vorn', 'Pending')).concat(walk(join(lib, '.vorn', 'Staging')));
    const updates = page.locator('.updates-toggle');
    // The open dialog in this theme, then closed with Escape, the theme switched, and open again.
    const shootBothThemes = async (name) => {
      const dialog = page.locator('.review-changes-dialog');
      await shoot(page, name);
      for (let i = 0; i < 2; i++) {
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        await toggleTheme(page);
        await updates.click();
        await dialog.waitFor();
        if (i === 0) await shoot(page, name);
      }
    };

    await check('a note PUT by another process waits in its tab, shown at once on focus', async () => {
      await fileRow(page, 'Plan notes').click();
      await page.locator('.note-surface .cm-content').waitFor();
      const put = await httpB('PUT', docPath('Plan notes.md'), { tags: [], markdown: PROPOSAL, rows: [] });
      expectEqual(put.status, 202, 'PUT status');
      await focusWindow(page);
      await page.locator('.updates-toggle.has-updates').waitFor({ timeout: SHOWN_ON_FOCUS });
      expectEqual(await updates.getAttribute('aria-label'), 'Updates available', 'button name');
      const look = await updates.evaluate((el) => ({ color: getComputedStyle(el).color, animation: getComputedStyle(el).animationName }));
      expectEqual(look, { color: 'rgb(245, 166, 35)', animation: 'updates-pulse' }, 'waiting look');
      await shoot(page, 'updates-waiting');
      await toggleTheme(page);
      await shoot(page, 'updates-waiting');
      await toggleTheme(page);
    });

    await check('the dialog shows every hunk ticked; one unticked and applied leaves the file without it, byte for byte', async () => {
      await updates.click();
      const dialog = page.locator('.review-changes-dialog');
      await dialog.waitFor();
      const boxes = dialog.locator('.review-hunk input[type="checkbox"]');
      expectEqual(await boxes.count(), 2, 'hunks');
      expectEqual(await boxes.evaluateAll((els) => els.map((e) => e.checked)), [true, true], 'ticks');
      const width = await dialog.evaluate((el) => el.getBoundingClientRect().width);
      expectEqual(Math.round(width), 560, 'dialog width');
      // Each tick says which lines it takes; each shown line has its number.
      expectEqual(await dialog.locator('.review-hunk-toggle').allInnerTexts(), ['Accept the change to line 4', 'Accept the change to line 17'], 'hunk labels');
      expectEqual(await dialog.locator('.review-hunk').first().locator('.review-line-number').allInnerTexts(), ['1', '2', '3', '4', '4', '5', '6', '7'], 'line numbers');
      await dialog.getByRole('button', { name: 'Select none' }).click();
      expectEqual(await boxes.evaluateAll((els) => els.map((e) => e.checked)), [false, false], 'after Select none');
      await dialog.getByText('0 of 2 selected').waitFor();
      await dialog.getByRole('button', { name: 'Select all' }).click();
      expectEqual(await boxes.evaluateAll((els) => els.map((e) => e.checked)), [true, true], 'after Select all');
      await shootBothThemes('dialog-hunks');
      await boxes.nth(1).click();
      await page.getByRole('button', { name: 'Apply' }).click();
      await dialog.waitFor({ state: 'detached' });
      await until('the merged file', async () => readFileSync(join(lib, 'Plan notes.md'), 'utf8') === WITHOUT_SECOND);
      await untilEqual(pendingFiles, [], 'queue files');
      await until('the tab shows the written note', async () =>
        (await page.locator('.note-surface .cm-content').innerText()).includes('Line 2, rewritten by the agent.'),
      );
      expectTrue(!(await updates.evaluate((el) => el.classList.contains('has-updates'))), 'still waiting');
    });

    await check('a dirty tab is saved before its review opens, and Reject All drops the proposal', async () => {
      await page.locator('.note-surface .cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('Typed before the review.');
      await page.locator('.save-button.dirty').waitFor();
      const put = await httpB('PUT', docPath('Plan notes.md'), { tags: [], markdown: `${PROPOSAL}Agent tail.\n`, rows: [] });
      expectEqual(put.status, 202, 'PUT status');
      await focusWindow(page);
      await page.locator('.updates-toggle.has-updates').waitFor({ timeout: SHOWN_ON_FOCUS });
      await queue('dialog.message', true);
      await updates.click();
      await page.locator('.review-changes-dialog').waitFor();
      const saved = readFileSync(join(lib, 'Plan notes.md'), 'utf8');
      expectTrue(saved.endsWith('Typed before the review.'), `saved text: ${JSON.stringify(saved.slice(-40))}`);
      // The typed line shows as removed in the review of the saved text.
      const removed = await page.locator('.review-line-removed').allInnerTexts();
      expectTrue(removed.some((t) => t.includes('Typed before the review.')), `removed lines ${JSON.stringify(removed)}`);
      await page.getByRole('button', { name: 'Reject All' }).click();
      await page.locator('.review-changes-dialog').waitFor({ state: 'detached' });
      await untilEqual(pendingFiles, [], 'queue files');
      expectEqual(readFileSync(join(lib, 'Plan notes.md'), 'utf8'), saved, 'file after rejecting');
    });

    await check('the page\'s own save is never filed as an outside change, however the checks fall', async () => {
      for (let i = 0; i < 3; i++) {
        await page.keyboard.type(` Own ${i}.`);
        await page.keyboard.press('Control+s');
        for (let j = 0; j < 5; j++) await focusWindow(page);
        await page.locator('.save-button.dirty').waitFor({ state: 'detached' });
        for (let j = 0; j < 5; j++) await focusWindow(page);
      }
      await sleep(1500);
      await focusWindow(page);
      await sleep(1000);
      expectEqual(pendingFiles(), [], 'queue files');
      expectTrue(!(await updates.evaluate((el) => el.classList.contains('has-updates'))), 'updates shown for the own save');
    });

    await check('row operations through the HTTP interface: the dialog lists them; the accepted ones land with their stamps', async () => {
      expectEqual((await httpB('POST', `${docPath('Tasks.table.json')}/rows`, { rowId: 'r3', fields: { name: 'Third' } })).status, 202, 'POST');
      expectEqual((await httpB('PATCH', `${docPath('Tasks.table.json')}/rows/r1`, { fields: { name: 'First, renamed' } })).status, 202, 'PATCH');
      expectEqual((await httpB('DELETE', `${docPath('Tasks.table.json')}/rows/r2`)).status, 202, 'DELETE');
      await fileRow(page, 'Tasks').click();
      await page.locator('.list-surface .table-editor').waitFor();
      await focusWindow(page);
      await page.locator('.updates-toggle.has-updates').waitFor({ timeout: SHOWN_ON_FOCUS });
      await updates.click();
      const dialog = page.locator('.review-changes-dialog');
      await dialog.waitFor();
      const labels = async () => (await dialog.locator('.review-row-op .review-hunk-toggle').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
      // The rows are named once the list under review has been read.
      await untilEqual(labels, ['ADD Add row "Third"', 'UPDATE Update row "First"', 'DELETE Delete row "Second"'], 'operations');
      // The changed fields by their column titles, not as raw data.
      const fields = await dialog.locator('.review-row-op').evaluateAll((ops) =>
        ops.map((o) => [...o.querySelectorAll('.review-row-op-fields div')].map((d) => `${d.querySelector('dt').textContent}: ${d.querySelector('dd').textContent}`)),
      );
      expectEqual(fields, [['Name: Third'], ['Name: First, renamed'], []], 'fields');
      expectEqual(await dialog.locator('.review-hunk').count(), 0, 'hunks');
      const listLook = await updates.evaluate((el) => getComputedStyle(el).color);
      expectEqual(listLook, 'rgb(245, 166, 35)', 'the list header\'s waiting look');
      await shootBothThemes('dialog-row-ops');
      await dialog.locator('.review-row-op input[type="checkbox"]').nth(2).click();
      await page.getByRole('button', { name: 'Apply' }).click();
      await dialog.waitFor({ state: 'detached' });
      const rows = await until('the accepted rows', async () => {
        const r = rowsOnDisk(join(lib, 'Tasks.table.json'));
        return r.length === 3 ? r : null;
      });
      const stamp = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2})?$/;
      // Added rows go in from the top, as the queue applies them.
      expectEqual(rows.map((r) => [r.id, r.name]), [['r3', 'Third'], ['r1', 'First, renamed'], ['r2', 'Second']], 'rows');
      const [r3, r1, r2] = rows;
      expectEqual([r1.created, r2.created, r2.modified], ['2024-01-01T09:00', '2024-01-01T09:00', '2024-01-01T09:00'], 'untouched stamps');
      expectTrue(stamp.test(r1.modified) && r1.modified !== '2024-01-01T09:00', `r1 modified ${r1.modified}`);
      expectTrue(stamp.test(r3.created) && r3.modified === r3.created, `r3 stamps ${r3.created} ${r3.modified}`);
      await untilEqual(pendingFiles, [], 'queue files');
    });

    // ---- comments on a workbook list ----
    let tasksDoc = null;
    await check('a row comment through the HTTP interface shows in the open panel; a reply typed there is stored beside it', async () => {
      await page.getByRole('button', { name: 'New', exact: true }).click();
      await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
      await queue('dialog.save', join(lib, 'Book'));
      await page.getByRole('menuitem', { name: 'New workbook' }).click();
      await fileRow(page, 'Book').waitFor();
      await fileRow(page, 'Book').dblclick();
      // The library's own Tasks tab is open too: this is the one in the workbook's group, and the
      // row is the workbook list's first (the library list's rows show until it has loaded).
      const tab = page.locator('.workbook-group', { hasText: 'Book' }).locator('[role="tab"]', { has: page.locator('.tab-title', { hasText: /^Tasks$/ }) });
      await tab.click();
      await page.locator('.workbook-group [role="tab"][aria-selected="true"]', { hasText: 'Tasks' }).waitFor();
      const firstRow = page.locator('.list-surface .table-grid-row[data-row-id="row-1"]');
      await firstRow.waitFor();
      const documents = (await httpA('GET', `/libraries/${libraryId}/documents`)).text;
      tasksDoc = JSON.parse(documents).find((d) => String(d.id).startsWith('Book.vorn::') && d.name === 'Tasks')?.id;
      expectTrue(tasksDoc, `workbook list in ${documents}`);
      await firstRow.hover();
      await firstRow.getByRole('button', { name: 'Edit row details' }).click();
      const panel = page.locator('.comments-panel');
      await panel.getByText('No comments yet.').waitFor();
      await panel.getByPlaceholder('Add a comment...').fill('Checked by me first.');
      await panel.getByRole('button', { name: 'Comment', exact: true }).click();
      await panel.locator('.comment-entry', { hasText: 'Checked by me first.' }).waitFor();
      // The panel shows a comment before its write lands; the agent writes after it has.
      const sessionFiles = () => walk(home).filter((f) => f.endsWith(`${tasksDoc.split('::')[1]}/comments.json`) && !f.startsWith(lib));
      await untilEqual(() => sessionFiles().length, 1, 'session comments files');
      const [file] = sessionFiles();
      const threads = () => JSON.parse(readFileSync(file, 'utf8')).comments.map((c) => [c.content, c.targetId, c.replies.map((r) => r.content)]);
      await untilEqual(threads, [['Checked by me first.', 'row-1', []]], 'my comment stored');
      const posted = await httpA('POST', `/libraries/${libraryId}/documents/${encodeURIComponent(tasksDoc)}/rows/row-1/comments`, { content: ' Progress: half done. ' }, { 'X-Vorn-Source': 'External Agent' });
      expectEqual(posted.status, 201, `POST comment ${posted.text}`);
      const agent = panel.locator('.comment-entry', { hasText: 'Progress: half done.' });
      await agent.waitFor();
      expectEqual(await agent.locator('.comment-author').first().innerText(), 'External Agent', 'author');
      await agent.getByRole('button', { name: 'Reply' }).click();
      await panel.getByPlaceholder('Write a reply...').fill('Thanks, noted.');
      await panel.locator('.comment-reply-form').getByRole('button', { name: 'Reply' }).click();
      await agent.locator('.comment-reply', { hasText: 'Thanks, noted.' }).waitFor();
      await untilEqual(threads, [
        ['Checked by me first.', 'row-1', []],
        ['Progress: half done.', 'row-1', ['Thanks, noted.']],
      ], 'stored threads');
      await shoot(page, 'comments-panel');
      await toggleTheme(page);
      await shoot(page, 'comments-panel');
      await toggleTheme(page);
    });

    // ---- participants and access ----
    const settingsPage = async (label) => {
      const tree = page.getByRole('tree', { name: 'Settings' });
      const moreViews = page.getByRole('button', { name: 'More views' });
      // After a reload the page may come back on the settings page: wait for either way in.
      await tree.or(moreViews).first().waitFor();
      if (!(await tree.isVisible())) {
        await moreViews.click();
        await page.getByRole('menuitem', { name: 'Settings' }).click();
      }
      await tree.waitFor();
      const node = tree.getByRole('treeitem', { name: 'Lib' });
      if ((await node.getAttribute('aria-expanded')) !== 'true') await node.click();
      await tree.getByText(label, { exact: true }).click();
      await page.getByRole('heading', { name: new RegExp(`^${label} — `), level: 2 }).waitFor();
    };
    const participantsFile = () => JSON.parse(readFileSync(join(lib, '.vorn', 'participants.json'), 'utf8')).participants;

    await check('a participant is created from a trimmed e-mail; the same e-mail again is refused', async () => {
      await settingsPage('Participants');
      await page.getByRole('button', { name: 'New participant' }).click();
      const form = page.locator('.participant-form');
      await form.getByLabel('Name', { exact: true }).fill('Ann');
      await form.getByLabel('Email', { exact: true }).fill(' Ann@Ex.com ');
      const preview = await page.locator('.participant-id-preview').innerText();
      await form.getByRole('button', { name: 'Save', exact: true }).click();
      await page.locator('.participant-row', { hasText: 'Ann@Ex.com' }).waitFor();
      const ann = participantsFile();
      expectEqual(ann.map((p) => [p.name, p.email, p.id.length]), [['Ann', 'Ann@Ex.com', 8]], 'participants');
      expectEqual(preview, `id: ${ann[0].id}`, 'id preview');
      await page.getByRole('button', { name: 'New participant' }).click();
      await form.getByLabel('Name', { exact: true }).fill('Another Ann');
      await form.getByLabel('Email', { exact: true }).fill('ann@ex.COM');
      await form.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByText('A participant with this email already exists.').waitFor();
      expectEqual(participantsFile().length, 1, 'participants after the duplicate');
      await form.getByRole('button', { name: 'Cancel', exact: true }).click();
    });

    await check('import skips a duplicate and a blank address and says so', async () => {
      const file = join(home, 'people.json');
      writeFileSync(
        file,
        JSON.stringify({ participants: [{ name: 'Bob', email: 'bob@ex.com' }, { name: 'Ann', email: 'ANN@ex.com' }, { name: 'Nobody', email: '' }] }),
      );
      await queue('dialog.open', file);
      await page.getByRole('button', { name: 'Import' }).click();
      await until('the report', async () => alerts.length > 0);
      expectEqual(alerts.splice(0), ['Imported 1 participant, skipped 2 duplicates.'], 'alerts');
      await page.locator('.participant-row', { hasText: 'bob@ex.com' }).waitFor();
      expectEqual(participantsFile().map((p) => p.name), ['Ann', 'Bob'], 'participants');
      await shoot(page, 'settings-participants');
    });

    const status = (key) =>
      spawnSync('curl', ['-s', '-o', '/dev/null', '-w', '%{http_code}', '-H', `Authorization: Bearer ${key}`, `http://127.0.0.1:${portB}/libraries/${libraryId}`], {
        encoding: 'utf8',
      }).stdout;
    const body = (key) =>
      spawnSync('curl', ['-s', '-H', `Authorization: Bearer ${key}`, `http://127.0.0.1:${portB}/libraries/${libraryId}`], { encoding: 'utf8' }).stdout;

    await check('granting access shows a masked 32-character key that Copy puts on the clipboard; regenerating stops the old one at once', async () => {
      await settingsPage('Remote Access');
      await page.getByText('No one has remote access yet.').waitFor();
      await page.locator('.grant-new input').first().click();
      await page.getByRole('option', { name: 'Ann' }).click();
      await page.getByRole('button', { name: 'Grant' }).click();
      const row = page.locator('.grant-row', { hasText: 'Ann' });
      await row.waitFor();
      const grants = await invoke('vorn_list_remote_access', { appDir, libraryId });
      const oldKey = grants[0].accessKey;
      expectTrue(/^[A-Za-z0-9_-]{32}$/.test(oldKey), `key ${oldKey}`);
      const shown = await row.locator('.grant-key').innerText();
      expectTrue(!shown.includes(oldKey.slice(0, 8)) && shown.endsWith(oldKey.slice(-4)), `shown ${shown}`);
      await row.getByRole('button', { name: 'Copy' }).click();
      await row.locator('.grant-key', { hasText: 'Copied!' }).waitFor();
      expectEqual(await page.evaluate(() => navigator.clipboard.readText()), oldKey, 'clipboard');
      await row.getByRole('button', { name: 'Reveal' }).click();
      await row.locator('.grant-key', { hasText: oldKey }).waitFor();
      await shoot(page, 'settings-remote-access');
      expectEqual(status(oldKey), '200', 'old key before');
      await row.getByRole('button', { name: 'Regenerate access key' }).click();
      const newKey = await until('a new key', async () => {
        const k = (await invoke('vorn_list_remote_access', { appDir, libraryId }))[0]?.accessKey;
        return k && k !== oldKey ? k : null;
      });
      expectEqual(status(oldKey), '403', 'old key after');
      expectEqual(body(oldKey), 'Not authorized for this library', 'old key answer');
      expectEqual(status(newKey), '200', 'new key');
    });

    await check('pictures of the three settings pages in both themes', async () => {
      await settingsPage('Storage Locations');
      await page.getByRole('heading', { name: 'Library folder', level: 3 }).waitFor();
      await shoot(page, 'settings-location');
      await page.evaluate(() => localStorage.setItem('vorn.theme', 'light'));
      await page.reload();
      await page.waitForFunction(() => window.__VORN_TEST__ !== undefined);
      for (const label of ['Storage Locations', 'Participants', 'Remote Access']) {
        await settingsPage(label);
        await shoot(page, `settings-${label === 'Storage Locations' ? 'location' : label === 'Participants' ? 'participants' : 'remote-access'}`);
      }
      await page.evaluate(() => localStorage.setItem('vorn.theme', 'dark'));
    });

    await check('no script errors', async () => {
      expectEqual(errors, [], 'errors');
      // Reloading for the light pictures asked to leave a changed workbook (an empty message).
      expectEqual(alerts.filter((a) => a !== ''), [], 'alerts');
    });
  } finally {
    second.kill('SIGTERM');
  }
});
