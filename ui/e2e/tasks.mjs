#!/usr/bin/env node
// End-to-end checks of tasks and reminders: a list turned into a task list feeds `taskindex.json`;
// ticking a task in the Today view writes Done into the list file; quick add in Planned puts a new
// first row with today's reminder; four due tasks raise one desktop notification and a second run
// none (read back from the notification recorder of the harness). A workbook list tracked as a
// workflow leaves no entry in the library's plain files once its workbook is encrypted, also after
// it was unlocked and saved; a quick-added task shows in its view at once, or the panel says why
// not; lists deleted outside the program leave the panel; the groups move on at midnight in two
// time zones. Pictures of the panels in both themes at 240 and 400 px panes. Against
// `vorn-invoke --listen`; builds nothing.
//
//   node ui/e2e/tasks.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import {
  check,
  chromiumBin,
  expectEqual,
  expectTrue,
  invoker,
  openPage,
  outDir,
  post,
  runE2E,
  settled,
  shootFailures,
  startHarness,
  until,
  watchPage,
} from './harness.mjs';

const pad2 = (n) => String(n).padStart(2, '0');
const localDate = (d) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
const daysFromNow = (n) => localDate(new Date(Date.now() + n * 86_400_000));
const today = localDate(new Date());

const column = (title, type, extra = {}) => ({ type, title, ...extra });
const schemaOf = (title, properties) => ({
  $schema: 'http://json-schema.org/draft-07/schema#',
  title,
  type: 'object',
  primaryField: 'title',
  properties: { id: column('Id', 'string'), title: column('Title', 'string'), ...properties },
  additionalProperties: true,
});

function rowsOnDisk(path) {
  const table = JSON.parse(readFileSync(path, 'utf8'));
  return table.rows.map((cells) => Object.fromEntries(table.columns.map((c, i) => [c, cells[i]])));
}

const unzipText = (file, name) => {
  const r = spawnSync('unzip', ['-p', file, name], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`unzip ${file} ${name}: ${r.stderr}`);
  return r.stdout;
};
const manifestOf = (file) => JSON.parse(unzipText(file, '.vorn/manifest.json'));
function workbookRows(file, docId) {
  const table = JSON.parse(unzipText(file, `${docId}/content.json`));
  return table.rows.map((cells) => Object.fromEntries(table.columns.map((c, i) => [c, cells[i]])));
}

function writeList(lib, name, columns, rows) {
  writeFileSync(join(lib, `${name}.table.json`), JSON.stringify({ tags: [], markdown: '', columns, rows }, null, 2));
}

const readJson = (path) => {
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch {
    return null;
  }
};

// The library's three plain files: the task lists registry, the task index and the workflows.
const plainFiles = (vorn) => ({
  tasklists: readJson(join(vorn, 'tasklists.json'))?.lists ?? [],
  taskindex: readJson(join(vorn, 'taskindex.json'))?.entries ?? [],
  workflowlists: readJson(join(vorn, 'workflowlists.json'))?.entries ?? [],
});
// The files that name a list id containing `text`, with their entries' ids.
const filesNaming = (vorn, text) =>
  Object.entries(plainFiles(vorn))
    .map(([file, entries]) => [file, entries.filter((e) => e.listId.includes(text)).map((e) => e.listId)])
    .filter(([, ids]) => ids.length > 0);

const fileRow = (page, name) => page.locator('.file-tree .file-tree-node', { hasText: name }).first();
const rail = (page, label) => page.locator('.left-rail').getByRole('button', { name: label, exact: true });
const activeTab = (page) => page.$eval('[role="tablist"] [role="tab"][aria-selected="true"] .tab-title', (t) => t.textContent ?? '').catch(() => null);
const recorded = async (base, token) => (await post(base, '/harness/notifications', {}, token)).body.ok;

// The theme through its stored key and a reload.
async function useTheme(page, theme) {
  await page.evaluate((t) => localStorage.setItem('vorn.theme', t), theme);
  await page.reload();
  await page.waitForFunction(() => window.__VORN_TEST__ !== undefined);
  await until(`the ${theme} theme`, () => page.evaluate((t) => document.body.classList.contains('light-mode') === (t === 'light'), theme));
}

// Chooses `lib` as the library of a fresh page.
async function chooseLibrary(page, queue, lib, firstItem) {
  await page.getByRole('button', { name: 'Choose Documents Folder' }).waitFor();
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await fileRow(page, firstItem).waitFor();
}

// Opens a list from the tree and turns on "Show list in Tasks panel" in its settings.
async function registerList(page, name) {
  await fileRow(page, name).click();
  await until(`${name} active`, async () => (await activeTab(page)) === name);
  await page.locator('.list-surface .table-editor').waitFor();
  await page.getByRole('button', { name: 'List settings' }).click();
  const box = page.getByRole('checkbox', { name: 'Show list in Tasks panel' });
  // The switch follows the registry once it was written.
  await box.click();
  await until('the switch on', () => box.isChecked());
  await page.keyboard.press('Escape');
}

await runE2E({ name: 'tasks' }, async ({ home, base, token, queue, launch }) => {
  const context = await launch({ width: 1200, height: 780 });
  const page = await context.newPage();
  shootFailures(page, 'tasks-');
  const { errors: pageErrors, alerts } = watchPage(page);

  const lib = join(home, 'Tasks');
  const vorn = join(lib, '.vorn');
  mkdirSync(lib, { recursive: true });
  const yesterday = daysFromNow(-1);
  writeList(lib, 'Bills', ['id', 'title', 'due', 'done'], [
    ['r1', 'Pay', yesterday, false],
    ['r2', 'Someday', '', false],
  ]);
  writeList(lib, 'Errands', ['id', 'title', 'reminder'], [['e1', 'Post office', '']]);
  // Lists for the later checks: one without any date or tag column, two that will be deleted.
  writeList(lib, 'Notes', ['id', 'title', 'status'], [['n1', 'Idea', 'open']]);
  writeList(lib, 'Old', ['id', 'title', 'due'], [['o1', 'Old task', today]]);
  writeList(lib, 'Gone', ['id', 'title', 'due'], [['g1', 'Gone task', today]]);

  await openPage(page, `${base}#token=${token}`);
  await chooseLibrary(page, queue, lib, 'Bills');
  const invoke = invoker(page);
  await invoke('vorn_write_schema', {
    libraryPath: lib,
    documentName: 'Bills',
    schema: schemaOf('Bills', { due: column('Due', 'date', { format: 'date-only' }), done: column('Done', 'boolean') }),
  });
  await invoke('vorn_write_schema', {
    libraryPath: lib,
    documentName: 'Errands',
    schema: schemaOf('Errands', { reminder: column('Reminder', 'date', { format: 'date-only' }) }),
  });
  await invoke('vorn_write_schema', {
    libraryPath: lib,
    documentName: 'Notes',
    schema: schemaOf('Notes', { status: column('Status', 'array', { format: 'single-select', options: [{ value: 'open', label: 'Open' }, { value: 'done', label: 'Done' }] }) }),
  });
  for (const name of ['Old', 'Gone']) {
    await invoke('vorn_write_schema', { libraryPath: lib, documentName: name, schema: schemaOf(name, { due: column('Due', 'date', { format: 'date-only' }) }) });
  }

  await check('with no registered lists the tasks panel shows only its heading and the hint', async () => {
    await rail(page, 'Tasks').click();
    await page.locator('.tasks-panel').waitFor();
    expectEqual(await page.locator('.tasks-panel .tasks-empty').allTextContents(), ['Open a list, click its gear icon, and check "Show list in Tasks panel" to add it here.'], 'texts');
    expectEqual(await page.locator('.task-views, .quick-add-task').count(), 0, 'views and quick add');
    await page.screenshot({ path: join(outDir, 'tasks-empty-dark.png') });
    await rail(page, 'Workflows').click();
    await page.locator('.workflows-empty').waitFor();
    await rail(page, 'Files').click();
  });

  await check('"Show list in Tasks panel" registers the list in tasklists.json', async () => {
    await registerList(page, 'Bills');
    const registry = await until('tasklists.json', async () => readJson(join(vorn, 'tasklists.json')));
    expectEqual(
      registry.lists.map((l) => [l.listId, l.name, typeof l.id === 'string' && l.id.length === 8]),
      [['Bills.table.json', 'Bills', true]],
      'registry',
    );
    await registerList(page, 'Errands');
    await until('two lists registered', async () => readJson(join(vorn, 'tasklists.json'))?.lists.length === 2);
  });

  await check('showing the tasks panel indexes r1 alone, with the index keys in order', async () => {
    await rail(page, 'Tasks').click();
    await page.locator('.tasks-panel').waitFor();
    const index = await until('taskindex.json', async () => readJson(join(vorn, 'taskindex.json')));
    expectEqual(index.version, 1, 'version');
    expectEqual(index.entries, [{ listId: 'Bills.table.json', rowId: 'r1', title: 'Pay', due: yesterday }], 'entries');
  });

  await check('Today suggests the overdue task; the views show their counts', async () => {
    await page.locator('.task-row', { hasText: 'Pay' }).waitFor();
    expectEqual(await page.locator('.task-group-header').allTextContents(), ['Suggestions (1)'], 'group headers');
    const tabs = await page.$$eval('.task-views [role="tab"]', (els) => els.map((e) => e.textContent));
    expectEqual(tabs, ['Today1', 'Important', 'Planned1', 'Completed'], 'view tabs');
    expectEqual(await page.locator('.task-row .task-due').textContent(), 'Yesterday', 'date label');
    expectTrue(await page.locator('.task-row .task-due.overdue').count() === 1, 'overdue mark');
    await page.screenshot({ path: join(outDir, 'tasks-today-dark.png') });
  });

  await check('ticking Pay done in Today writes Done into the list file and returns to the tab', async () => {
    // Errands stays open as a kept tab (a double click keeps a preview tab).
    await page.locator('[role="tablist"] [role="tab"]', { hasText: 'Errands' }).dblclick();
    await until('a kept tab', async () => (await page.locator('.tab-title.preview').count()) === 0);
    const before = await activeTab(page);
    await page.locator('.task-row', { hasText: 'Pay' }).getByRole('checkbox', { name: 'Mark as completed' }).click();
    const listFile = join(lib, 'Bills.table.json');
    await until('done on disk', async () => rowsOnDisk(listFile).find((r) => r.id === 'r1')?.done === true);
    expectEqual(rowsOnDisk(listFile).find((r) => r.id === 'r2')?.done, false, 'r2 untouched');
    const entry = await until('the done entry', async () => readJson(join(vorn, 'taskindex.json'))?.entries.find((e) => e.rowId === 'r1' && e.done));
    expectEqual(entry, { listId: 'Bills.table.json', rowId: 'r1', title: 'Pay', due: yesterday, done: true, completedAt: today }, 'entry');
    await until('the tab active before', async () => (await activeTab(page)) === before);
    await page.locator('.task-views [role="tab"]', { hasText: 'Completed' }).click();
    await page.locator('.task-row.done', { hasText: 'Pay' }).waitFor();
  });

  await check('quick add in Planned on a list with only a Reminder column adds a first row reminded today', async () => {
    await page.locator('.task-views [role="tab"]', { hasText: 'Planned' }).click();
    await page.getByRole('combobox', { name: 'Add to list' }).selectOption({ label: 'Errands' });
    const title = page.getByPlaceholder('Add a task...');
    await title.fill('Renew passport');
    await title.press('Enter');
    const listFile = join(lib, 'Errands.table.json');
    const rows = await until('the new row on disk', async () => {
      const r = rowsOnDisk(listFile);
      return r.length === 2 ? r : null;
    });
    expectEqual([rows[0].title, rows[0].reminder, rows[1].id], ['Renew passport', today, 'e1'], 'first row');
    expectTrue(/^[A-Za-z0-9_-]{8}$/.test(rows[0].id), `new row id ${rows[0].id}`);
    await until('Errands stays active', async () => (await activeTab(page)) === 'Errands');
    await page.locator('.task-row', { hasText: 'Renew passport' }).waitFor();
    expectEqual(await page.locator('.task-group-header').allTextContents(), ['Today (1)'], 'planned groups');
    await page.screenshot({ path: join(outDir, 'tasks-planned-dark.png') });
  });

  await check('the light theme: pills, rows and the quick-add row take the theme\'s colours', async () => {
    await useTheme(page, 'light');
    await rail(page, 'Tasks').click();
    await page.locator('.task-views [role="tab"]', { hasText: 'Completed' }).click();
    await page.locator('.task-row.done').first().waitFor();
    const looks = await page.evaluate(() => {
      const style = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        done: style('.task-row.done .task-title').textDecorationLine,
        select: style('.quick-add-task select').appearance,
        pill: style('.task-view.active').borderRadius,
      };
    });
    expectEqual([looks.done, looks.select], ['line-through', 'none'], 'done title and the list selector');
    expectTrue(parseFloat(looks.pill) >= 10, `pill radius ${looks.pill}`);
    await page.screenshot({ path: join(outDir, 'tasks-completed-light.png') });
    await page.locator('.task-views [role="tab"]', { hasText: 'Planned' }).click();
    await page.screenshot({ path: join(outDir, 'tasks-planned-light.png') });
    await useTheme(page, 'dark');
    await rail(page, 'Tasks').click();
  });

  await check('removing a list from the panel unregisters it and drops its entries', async () => {
    await page.locator('.task-list-row', { hasText: 'Errands' }).hover();
    await page.locator('.task-list-row', { hasText: 'Errands' }).getByRole('button', { name: 'Remove from Tasks panel' }).click();
    await until('one list left', async () => readJson(join(vorn, 'tasklists.json'))?.lists.length === 1);
    await until('no Errands entries', async () => !readJson(join(vorn, 'taskindex.json'))?.entries.some((e) => e.listId === 'Errands.table.json'));
  });

  await check('tracking Bills as a workflow: the header summary, workflowlists.json and the Workflows panel', async () => {
    await rail(page, 'Files').click();
    await fileRow(page, 'Bills').click();
    await until('Bills active', async () => (await activeTab(page)) === 'Bills');
    await page.getByRole('button', { name: 'List settings' }).click();
    const box = page.getByRole('checkbox', { name: 'Track this list as a workflow' });
    await box.click();
    await until('tracking on', () => box.isChecked());
    await page.keyboard.press('Escape');
    const entry = await until('the workflow entry', async () => readJson(join(vorn, 'workflowlists.json'))?.entries[0]);
    expectEqual([entry.listId, entry.name, entry.metadata, entry.progress.doneRows, entry.progress.totalRows, entry.progress.percentDone], ['Bills.table.json', 'Bills', { kind: 'workflow', start: today }, 1, 2, 50], 'entry');
    expectEqual(entry.progress.buckets.map((b) => [b.label, b.count]), [['Done', 1], ['Not Done', 1]], 'buckets');
    expectEqual(await page.locator('.workflow-summary .workflow-donut-count').textContent(), '1/2', 'summary');
    await page.getByRole('button', { name: 'Workflow details' }).click();
    await page.locator('.workflow-popover').waitFor();
    await settled(page);
    await page.screenshot({ path: join(outDir, 'tasks-workflow-summary-dark.png') });
    await page.keyboard.press('Escape');
    await rail(page, 'Workflows').click();
    const row = page.locator('.workflows-group.active .workflow-row', { hasText: 'Bills' });
    await row.waitFor();
    expectEqual(await page.locator('.workflows-group-header').allTextContents(), ['Active (1)'], 'groups');
    expectEqual(await row.getByRole('progressbar').getAttribute('aria-valuenow'), '50', 'progress');
    await page.screenshot({ path: join(outDir, 'tasks-workflows-dark.png') });
    await useTheme(page, 'light');
    await rail(page, 'Workflows').click();
    await row.waitFor();
    await page.screenshot({ path: join(outDir, 'tasks-workflows-light.png') });
    await useTheme(page, 'dark');
  });

  await check('"Stop tracking as a workflow" in the panel removes the entry', async () => {
    await rail(page, 'Workflows').click();
    const row = page.locator('.workflow-row', { hasText: 'Bills' });
    await row.hover();
    await row.getByRole('button', { name: 'Stop tracking as a workflow' }).click();
    await until('no entries', async () => readJson(join(vorn, 'workflowlists.json'))?.entries.length === 0);
    await page.locator('.workflows-empty').waitFor();
  });

  await check('a list inside a workbook: registered under its workbook tab id, indexed, and ticked into the workbook file', async () => {
    const book = join(lib, 'Home.vorn');
    await page.evaluate(
      ([target, lists]) => window.__VORN_TEST__.workbookCreation.createWorkbookFromLists(target, 'Home', lists),
      [
        book,
        [
          {
            name: 'Chores',
            markdown: '',
            rows: [{ id: 'h1', title: 'Clean gutters', due: yesterday, done: false }],
            schema: schemaOf('Chores', { due: column('Due', 'date', { format: 'date-only' }), done: column('Done', 'boolean') }),
          },
        ],
      ],
    );
    const docId = manifestOf(book).documents.find((d) => d.name === 'Chores').id;
    await rail(page, 'Files').click();
    await page.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Refresh open folders' }).click();
    await fileRow(page, 'Home').dblclick();
    // A workbook of one document shows as one tab under the workbook's name.
    await page.locator('.surface-title', { hasText: 'Chores' }).waitFor();
    await page.locator('.list-surface .table-editor').waitFor();
    await page.getByRole('button', { name: 'List settings' }).click();
    const box = page.getByRole('checkbox', { name: 'Show list in Tasks panel' });
    await box.click();
    await until('the switch on', () => box.isChecked());
    await page.keyboard.press('Escape');
    const entry = await until('the registration', async () => readJson(join(vorn, 'tasklists.json'))?.lists.find((l) => l.name === 'Chores'));
    expectTrue(entry.listId.endsWith(`Home.vorn::${docId}`), `listId ${entry.listId}`);
    // A save of the list indexes its rows.
    await page.locator('.table-grid-cell[data-row-index="0"]').first().click();
    await page.keyboard.press('Control+s');
    await rail(page, 'Tasks').click();
    await page.locator('.task-views [role="tab"]', { hasText: 'Today' }).click();
    await page.locator('.task-row', { hasText: 'Clean gutters' }).getByRole('checkbox', { name: 'Mark as completed' }).click();
    await until('done in the workbook file', async () => {
      const rows = workbookRows(book, docId);
      return rows.find((r) => r.id === 'h1')?.done === true;
    });
    const indexed = await until('the done entry', async () => readJson(join(vorn, 'taskindex.json'))?.entries.find((e) => e.rowId === 'h1' && e.done));
    expectEqual(indexed.listId, entry.listId, 'entry list id');
  });

  await check('a workbook list tracked as a workflow, then encrypted: no entry of it in any plain file, after unlocking and saving either', async () => {
    await rail(page, 'Tasks').click();
    await page.locator('.task-list-row', { hasText: 'Chores' }).click();
    await page.locator('.list-surface .surface-title', { hasText: 'Chores' }).waitFor();
    await page.getByRole('button', { name: 'List settings' }).click();
    const box = page.getByRole('checkbox', { name: 'Track this list as a workflow' });
    await box.click();
    await until('tracking on', () => box.isChecked());
    await page.keyboard.press('Escape');
    await until('the workflow entry', async () => filesNaming(vorn, 'Home.vorn').some(([file]) => file === 'workflowlists'));
    expectEqual(filesNaming(vorn, 'Home.vorn').map(([file]) => file), ['tasklists', 'taskindex', 'workflowlists'], 'files naming the workbook');
    await rail(page, 'Files').click();
    await fileRow(page, 'Home').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Encrypt…' }).click();
    const encrypt = page.getByRole('dialog', { name: 'Encrypt "Home"' });
    await encrypt.getByLabel('New password').fill('twelve chars');
    await encrypt.getByLabel('Confirm password').fill('twelve chars');
    await encrypt.getByLabel(/I understand/).check();
    await encrypt.getByRole('button', { name: 'Encrypt' }).click();
    await fileRow(page, 'Home').locator('.file-tree-lock').waitFor();
    await until('the workbook purged from the plain files', async () => filesNaming(vorn, 'Home.vorn').length === 0);
    // Unlocked and opened again, an edit saved: the lists of an encrypted workbook stay out.
    await fileRow(page, 'Home').dblclick();
    const unlock = page.getByRole('dialog', { name: 'Unlock "Home"' });
    await unlock.getByLabel('Password').fill('twelve chars');
    await unlock.getByRole('button', { name: 'Open' }).click();
    await page.locator('.list-surface .surface-title', { hasText: 'Chores' }).waitFor();
    await page.locator('.table-grid-cell', { hasText: /^\s*Clean gutters\s*$/ }).first().click();
    await page.keyboard.type('Clean the gutters');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    await until('the saved workbook', async () => (await page.locator('.tab-pill .tab-dirty').count()) === 0);
    expectEqual(filesNaming(vorn, 'Home.vorn'), [], 'files naming the workbook after the save');
    await rail(page, 'Workflows').click();
    await page.locator('.workflows-empty').waitFor();
    await rail(page, 'Tasks').click();
    expectEqual(await page.locator('.task-list-row', { hasText: 'Chores' }).count(), 0, 'Chores in the tasks panel');
  });

  await check('a quick-added task shows in the view at once; in a list the view cannot show, the panel says why', async () => {
    await rail(page, 'Files').click();
    await registerList(page, 'Notes');
    await rail(page, 'Tasks').click();
    await page.locator('.task-views [role="tab"]', { hasText: 'Today' }).click();
    const title = page.getByPlaceholder('Add a task...');
    await page.getByRole('combobox', { name: 'Add to list' }).selectOption({ label: 'Bills' });
    await title.fill('Water plants');
    await title.press('Enter');
    const added = page.locator('.task-row', { hasText: 'Water plants' });
    await added.waitFor();
    expectTrue(rowsOnDisk(join(lib, 'Bills.table.json'))[0].title === 'Water plants', 'the new first row');
    // Bills has no "Important" column: its stars say so and do nothing.
    const star = added.locator('.task-star');
    expectEqual([await star.getAttribute('aria-disabled'), await star.getAttribute('title')], ['true', 'Bills has no "Important" column to mark tasks in'], 'the star');
    await page.getByRole('combobox', { name: 'Add to list' }).selectOption({ label: 'Notes' });
    await title.fill('Read a book');
    await title.press('Enter');
    const notice = page.locator('.task-notice');
    await notice.waitFor();
    expectEqual(await notice.textContent(), '"Read a book" was added to Notes. Today cannot show it: Notes has no "Tags", "Due" or "Reminder" column for it.', 'notice');
    expectEqual(rowsOnDisk(join(lib, 'Notes.table.json')).map((r) => r.title), ['Read a book', 'Idea'], 'Notes rows');
    expectEqual(filesNaming(vorn, 'Notes.table.json').map(([file]) => file), ['tasklists'], 'files naming Notes');
  });

  await check('a list deleted outside the program: "This list no longer exists" when its task is clicked; another is dropped when the registry is read', async () => {
    await rail(page, 'Files').click();
    // A list's tasks come into the index with its next save.
    for (const name of ['Old', 'Gone']) {
      await registerList(page, name);
      await page.locator('.table-grid-cell[data-row-index="0"]').first().click();
      await page.keyboard.press('Control+s');
      await until(`${name} indexed`, async () => plainFiles(vorn).taskindex.some((e) => e.listId === `${name}.table.json`));
    }
    await rail(page, 'Tasks').click();
    await page.locator('.task-views [role="tab"]', { hasText: 'Today' }).click();
    await page.locator('.task-row', { hasText: 'Gone task' }).waitFor();
    rmSync(join(lib, 'Old.table.json'));
    await page.locator('.task-row', { hasText: 'Old task' }).locator('.task-title').click();
    await until('the message', async () => alerts.includes('This list no longer exists'));
    alerts.splice(alerts.indexOf('This list no longer exists'), 1);
    await until('Old dropped from the plain files', async () => filesNaming(vorn, 'Old.table.json').length === 0);
    await page.locator('.task-row', { hasText: 'Old task' }).waitFor({ state: 'detached' });
    expectEqual(await page.locator('.tab-title', { hasText: 'Untitled' }).count(), 0, 'an empty tab');
    rmSync(join(lib, 'Gone.table.json'));
    await page.reload();
    await page.waitForFunction(() => window.__VORN_TEST__ !== undefined);
    await until('Gone dropped from the plain files', async () => filesNaming(vorn, 'Gone.table.json').length === 0);
    expectEqual(plainFiles(vorn).tasklists.map((l) => l.name), ['Bills', 'Notes'], 'registered lists');
    expectTrue(existsSync(join(lib, 'Bills.table.json')), 'Bills kept');
    expectEqual(alerts, [], 'alerts');
  });

  await check('the panels at 240 and 400 px panes in both themes', async () => {
    await rail(page, 'Files').click();
    await fileRow(page, 'Bills').click();
    await until('Bills active', async () => (await activeTab(page)) === 'Bills');
    await page.getByRole('button', { name: 'List settings' }).click();
    const box = page.getByRole('checkbox', { name: 'Track this list as a workflow' });
    await box.click();
    await until('tracking on', () => box.isChecked());
    await page.keyboard.press('Escape');
    await until('the workflow entry', async () => plainFiles(vorn).workflowlists.length === 1);
    for (const width of [240, 400]) {
      for (const theme of ['dark', 'light']) {
        await page.evaluate((w) => localStorage.setItem('vorn.ui.leftPaneWidth', String(w)), width);
        await useTheme(page, theme);
        await until('the pane width', async () => (await page.evaluate(() => Math.round(document.querySelector('.left-pane')?.getBoundingClientRect().width ?? 0))) === width);
        await rail(page, 'Tasks').click();
        await page.locator('.task-views [role="tab"]', { hasText: 'Planned' }).click();
        await page.locator('.task-row').first().waitFor();
        // The view pills stay on one line.
        const tops = await page.$$eval('.task-views [role="tab"]', (els) => [...new Set(els.map((e) => Math.round(e.getBoundingClientRect().top)))]);
        expectEqual(tops.length, 1, `pill rows at ${width} px`);
        // No tooltip of the rail over the panel in the picture.
        await page.mouse.move(900, 600);
        await page.locator('.mantine-Tooltip-tooltip').waitFor({ state: 'detached' });
        await page.screenshot({ path: join(outDir, `tasks-panel-${width}-${theme}.png`) });
        await rail(page, 'Workflows').click();
        await page.locator('.workflow-row', { hasText: 'Bills' }).waitFor();
        await page.mouse.move(900, 600);
        await page.locator('.mantine-Tooltip-tooltip').waitFor({ state: 'detached' });
        await page.screenshot({ path: join(outDir, `tasks-workflows-${width}-${theme}.png`) });
      }
    }
    await page.evaluate(() => localStorage.removeItem('vorn.ui.leftPaneWidth'));
    await useTheme(page, 'dark');
  });

  for (const [zone, evening] of [
    ['Pacific/Auckland', '2027-03-10T23:59:30+13:00'],
    ['America/Los_Angeles', '2027-03-10T23:59:30-08:00'],
  ]) {
    await check(`a panel left open over midnight moves its groups on (${zone})`, async () => {
      const home3 = mkdtempSync(join(tmpdir(), 'vorn-tasks-e2e-3-'));
      const third = startHarness(home3);
      const browser = await chromium.launch({ executablePath: chromiumBin, headless: true, args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
      try {
        const { base: base3, token: token3 } = await third.url;
        const lib3 = join(home3, 'Night');
        mkdirSync(join(lib3, '.vorn'), { recursive: true });
        writeList(lib3, 'Chores', ['id', 'title', 'due'], [['n1', 'Tonight', '2027-03-10'], ['n2', 'Next day', '2027-03-11']]);
        writeFileSync(join(lib3, '.vorn', 'Chores.schema.json'), JSON.stringify(schemaOf('Chores', { due: column('Due', 'date', { format: 'date-only' }) })));
        writeFileSync(join(lib3, '.vorn', 'tasklists.json'), JSON.stringify({ version: 1, lists: [{ id: 'abcdefgh', listId: 'Chores.table.json', name: 'Chores' }] }));
        const context3 = await browser.newContext({ timezoneId: zone, viewport: { width: 1000, height: 700 } });
        await context3.clock.install({ time: new Date(evening) });
        const page3 = await context3.newPage();
        await openPage(page3, `${base3}#token=${token3}`);
        await page3.getByRole('button', { name: 'Choose Documents Folder' }).waitFor();
        await post(base3, '/harness/queue', { op: 'dialog.open', answer: lib3 }, token3);
        await page3.getByRole('button', { name: 'Choose Documents Folder' }).click();
        await fileRow(page3, 'Chores').waitFor();
        await rail(page3, 'Tasks').click();
        await page3.locator('.task-views [role="tab"]', { hasText: 'Planned' }).click();
        const headers = () => page3.locator('.task-group-header').allTextContents();
        await until('the evening groups', async () => JSON.stringify(await headers()) === JSON.stringify(['Today (1)', 'Tomorrow (1)']));
        await context3.clock.fastForward(60_000);
        await until('the groups after midnight', async () => JSON.stringify(await headers()) === JSON.stringify(['Overdue (1)', 'Today (1)']));
        expectEqual(await page3.locator('.task-row', { hasText: 'Tonight' }).locator('.task-due.overdue').textContent(), 'Yesterday', 'the date label');
      } finally {
        await browser.close();
        third.child.kill('SIGTERM');
        await third.exited;
        rmSync(home3, { recursive: true, force: true });
      }
    });
  }

  await check('reminders: four due tasks raise one "Tasks due" notification, and a second run none', async () => {
    // A second harness: its library already holds a registry and an index with four due tasks.
    const home2 = mkdtempSync(join(tmpdir(), 'vorn-tasks-e2e-2-'));
    const second = startHarness(home2);
    try {
      const { base: base2, token: token2 } = await second.url;
      const lib2 = join(home2, 'Due');
      mkdirSync(join(lib2, '.vorn'), { recursive: true });
      writeList(lib2, 'Chores', ['id', 'title', 'due'], [['c1', 'One', yesterday]]);
      writeFileSync(join(lib2, '.vorn', 'tasklists.json'), JSON.stringify({ version: 1, lists: [{ id: 'abcdefgh', listId: 'Chores.table.json', name: 'Chores' }] }));
      const due = (rowId, extra) => ({ listId: 'Chores.table.json', rowId, title: rowId, ...extra });
      writeFileSync(
        join(lib2, '.vorn', 'taskindex.json'),
        JSON.stringify({
          version: 1,
          entries: [due('c1', { due: yesterday }), due('c2', { due: `${yesterday}T08:30` }), due('c3', { reminder: daysFromNow(-3) }), due('c4', { due: daysFromNow(-2) }), due('c5', { due: daysFromNow(5) })],
        }),
      );
      const page2 = await context.newPage();
      await openPage(page2, `${base2}#token=${token2}`);
      await page2.getByRole('button', { name: 'Choose Documents Folder' }).waitFor();
      await post(base2, '/harness/queue', { op: 'dialog.open', answer: lib2 }, token2);
      await page2.getByRole('button', { name: 'Choose Documents Folder' }).click();
      await fileRow(page2, 'Chores').waitFor();
      const first = await until('the notification', async () => {
        const sent = await recorded(base2, token2);
        return sent.length > 0 ? sent : null;
      });
      expectEqual(first, [{ title: 'Tasks due', body: "4 tasks have a due or reminder date that's arrived." }], 'first run');
      // The next run is the one at the next start of the page; it has run once it read the index.
      const indexRead = page2.waitForResponse((r) => r.url().endsWith('/invoke') && (r.request().postData() ?? '').includes('vorn_read_task_index'));
      await page2.reload();
      await page2.waitForFunction(() => window.__VORN_TEST__ !== undefined);
      await fileRow(page2, 'Chores').waitFor();
      const notified = await until('the notified keys', () =>
        page2.evaluate((key) => window.localStorage.getItem(key), `vorn.tasks.notified.${lib2}`),
      );
      expectEqual(JSON.parse(notified).length, 4, 'notified keys');
      await indexRead;
      await page2.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      expectEqual((await recorded(base2, token2)).length, 1, 'notifications after the second run');
      await page2.close();
    } finally {
      second.child.kill('SIGTERM');
      await second.exited;
      rmSync(home2, { recursive: true, force: true });
    }
  });

  await check('the page ran without script errors or alerts', async () => {
    expectEqual(pageErrors, [], 'page errors');
    expectEqual(alerts, [], 'alerts');
  });
});
