#!/usr/bin/env node
// End-to-end checks of tasks and reminders: a list turned into a task list feeds `taskindex.json`;
// ticking a task in the Today view writes Done into the list file; quick add in Planned puts a new
// first row with today's reminder; four due tasks raise one desktop notification and a second run
// none (read back from the notification recorder of the harness). Pictures of the tasks panel in
// both themes. Against `vorn-invoke --listen`; builds nothing.
//
//   node ui/e2e/tasks.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  check,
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
      // The next run is the one at the next start of the page.
      await page2.reload();
      await page2.waitForFunction(() => window.__VORN_TEST__ !== undefined);
      await fileRow(page2, 'Chores').waitFor();
      const notified = await until('the notified keys', () =>
        page2.evaluate((key) => window.localStorage.getItem(key), `vorn.tasks.notified.${lib2}`),
      );
      expectEqual(JSON.parse(notified).length, 4, 'notified keys');
      await new Promise((r) => setTimeout(r, 1500));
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
