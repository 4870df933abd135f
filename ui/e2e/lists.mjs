#!/usr/bin/env node
// End-to-end checks of a list in the workspace: it opens from the explorer, a keyboard edit
// (type, Enter, Tab past the last cell appends a row) is saved with Ctrl+S into the list file,
// undo goes back through the list's history, and the "All Items" view writes no views file until
// "Save view as…". Against `vorn-invoke --listen`; builds nothing.
//
//   node ui/e2e/lists.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { check, expectEqual, expectTrue, openPage, outDir, post, runE2E, shootFailures, until, watchPage } from './harness.mjs';

// The list file keeps its rows as arrays under one column list.
function rowsOnDisk(path) {
  const table = JSON.parse(readFileSync(path, 'utf8'));
  return table.rows.map((cells) => Object.fromEntries(table.columns.map((c, i) => [c, cells[i]])));
}

// A workbook's entries, read with unzip.
const entryText = (file, name) => execFileSync('unzip', ['-p', file, name]).toString('utf8');
const manifestOf = (file) => JSON.parse(entryText(file, '.vorn/manifest.json'));
function workbookRows(file, docId) {
  const table = JSON.parse(entryText(file, `${docId}/content.json`));
  return table.rows.map((cells) => Object.fromEntries(table.columns.map((c, i) => [c, cells[i]])));
}

// ---- page helpers ----

const tabTitles = (page) =>
  page.$$eval('[role="tablist"] [role="tab"]', (tabs) =>
    tabs.map((t) => ({
      title: t.querySelector('.tab-title')?.textContent ?? '',
      dirty: t.querySelector('.tab-dirty') !== null,
      active: t.getAttribute('aria-selected') === 'true',
    })),
  );

const fileRow = (page, name) => page.locator('.file-tree .file-tree-node', { hasText: name }).first();
const cell = (page, row, col) => page.locator(`.table-grid-cell[data-row-index="${row}"][data-col-index="${col}"]`);
const namesInGrid = (page) =>
  page.$$eval('.table-grid-cell[data-col-index="2"]', (cells) =>
    cells
      // The cell's own text, without the sub-row expander of the hierarchy column.
      .map((c) => [Number(c.getAttribute('data-row-index')), (c.querySelector('.cell-display') ?? c).textContent ?? ''])
      .sort((a, b) => a[0] - b[0])
      .map((e) => e[1]),
  );

await runE2E({ name: 'lists' }, async ({ home, base, token, queue, launch }) => {
  const context = await launch({ width: 1200, height: 760 });
  const page = await context.newPage();
  shootFailures(page, 'lists-');
  const { errors: pageErrors, alerts } = watchPage(page);

  const lib = join(home, 'Lists');
  const listFile = join(lib, 'My Tasks.table.json');
  const viewsFile = join(lib, '.vorn', 'My Tasks.views.json');
  const viewsFiles = () => (existsSync(join(lib, '.vorn')) ? readdirSync(join(lib, '.vorn')).filter((f) => f.endsWith('.views.json')) : []);

  await openPage(page, `${base}#token=${token}`);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).waitFor();
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await fileRow(page, 'My Tasks').waitFor();
  const seeded = rowsOnDisk(listFile);

  await check('a list opens from the explorer as a grid of its rows', async () => {
    await fileRow(page, 'My Tasks').click();
    await page.locator('.list-surface .table-editor').waitFor();
    await until('the seeded rows', async () => (await namesInGrid(page)).length === seeded.length);
    expectEqual(await namesInGrid(page), seeded.map((r) => r.name), 'names in the grid');
    const header = await page.$$eval('.table-grid-header-cell[data-column-key]', (cells) => cells.map((c) => c.getAttribute('data-column-key')));
    expectEqual(header, ['name', 'status'], 'columns');
    expectTrue(await page.getByRole('button', { name: 'Undo' }).isDisabled(), 'Undo enabled before any edit');
    expectTrue(await page.getByRole('button', { name: 'Save document' }).isDisabled(), 'Save enabled while clean');
  });

  await check('"All Items" without a views file writes nothing while the list is shown', async () => {
    await page.locator('.view-selector button', { hasText: 'All Items' }).waitFor();
    expectEqual(viewsFiles(), [], 'views files');
  });

  await check('type, Enter and Tab past the last cell: the edit and a new row are in the draft', async () => {
    await cell(page, 0, 2).click();
    await page.keyboard.type('Buy milk');
    await page.keyboard.press('Enter');
    // Row 1 is selected now: its last cell, then past it.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await until('an appended row', async () => (await namesInGrid(page)).length === seeded.length + 1);
    await cell(page, seeded.length, 2).and(page.locator('.cell-active')).waitFor();
    await page.keyboard.type('Call the plumber');
    await page.keyboard.press('Enter');
    await until('the new row\'s name', async () => (await namesInGrid(page))[seeded.length] === 'Call the plumber');
    expectEqual(await namesInGrid(page), ['Buy milk', seeded[1].name, 'Call the plumber'], 'names in the grid');
    const tabs = await until('the dirty mark', async () => {
      const t = await tabTitles(page);
      return t[0]?.dirty ? t : null;
    });
    expectEqual(tabs, [{ title: 'My Tasks', dirty: true, active: true }], 'tabs');
    expectEqual(rowsOnDisk(listFile).map((r) => r.name), seeded.map((r) => r.name), 'file before saving');
  });

  await check('Ctrl+S saves: the list file holds the edited and the appended row', async () => {
    await page.keyboard.press('Control+s');
    await until('the clean tab', async () => (await tabTitles(page))[0]?.dirty === false);
    const rows = rowsOnDisk(listFile);
    expectEqual(rows.map((r) => r.name), ['Buy milk', seeded[1].name, 'Call the plumber'], 'names on disk');
    expectEqual(rows[0].id, seeded[0].id, 'the edited row keeps its id');
    expectTrue(typeof rows[2].id === 'string' && rows[2].id.length > 0 && !rows[2].id.startsWith('temp-row-'), `new row id ${rows[2].id}`);
    expectEqual(rows[2].status, '', 'the new row\'s status default');
    expectEqual(alerts, [], 'alerts');
  });

  await check('an edit left open in a cell is written before Ctrl+S saves', async () => {
    await cell(page, 1, 2).click();
    await page.keyboard.type('Still typing');
    await page.locator('.table-grid-cell.cell-editing input').waitFor();
    await page.keyboard.press('Control+s');
    await until('the open edit on disk', async () => rowsOnDisk(listFile)[1]?.name === 'Still typing');
    await until('the clean tab', async () => (await tabTitles(page))[0]?.dirty === false);
    // The editor stays open; Escape closes it without taking back what was saved.
    await page.keyboard.press('Escape');
    await until('the closed editor', async () => (await page.locator('.cell-editing').count()) === 0);
    expectEqual((await namesInGrid(page))[1], 'Still typing', 'name after Escape');
    expectEqual((await tabTitles(page))[0]?.dirty, false, 'dirty after Escape');
  });

  await check('Undo takes back the last change through the list\'s history', async () => {
    const undo = page.getByRole('button', { name: 'Undo' });
    expectTrue(!(await undo.isDisabled()), 'Undo disabled after edits');
    await undo.click();
    await until('the previous name', async () => (await namesInGrid(page))[1] === seeded[1].name);
    await until('the dirty mark', async () => (await tabTitles(page))[0]?.dirty === true);
    await page.keyboard.press('Control+s');
    await until('the undone name on disk', async () => rowsOnDisk(listFile)[1]?.name === seeded[1].name);
  });

  await check('rows dragged by their handle move before, after or under the target row, and are saved so', async () => {
    const handle = (row) => page.locator(`.table-grid-row:has(.table-grid-cell[data-row-index="${row}"]) .row-drag-handle`);
    const target = (row) => page.locator(`.table-grid-row:has(.table-grid-cell[data-row-index="${row}"])`);
    const before = await namesInGrid(page);
    // The handle shows while its row is hovered. The lower third of a row drops after it, the upper third before it.
    await target(2).hover();
    await handle(2).dragTo(target(0), { targetPosition: { x: 300, y: 3 } });
    await until('the row moved to the top', async () => (await namesInGrid(page))[0] === before[2]);
    expectEqual(await namesInGrid(page), [before[2], before[0], before[1]], 'names after dropping before the first row');
    // The middle third makes it a sub-row: it shows under its new parent.
    await target(2).hover();
    await handle(2).dragTo(target(0), { targetPosition: { x: 300, y: 16 } });
    await until('the row under its new parent', async () => (await namesInGrid(page))[1] === before[1]);
    expectEqual(await namesInGrid(page), [before[2], before[1], before[0]], 'names after dropping into the first row');
    expectEqual(await page.locator('[class*="row-drop-"]').count(), 0, 'drop marks left behind');
    await page.keyboard.press('Control+s');
    await until('the clean tab', async () => (await tabTitles(page))[0]?.dirty === false);
    const rows = rowsOnDisk(listFile);
    // A row dropped into another goes right after it in the list, with that row as its parent.
    expectEqual(rows.map((r) => r.name), [before[2], before[1], before[0]], 'names on disk');
    expectEqual(rows[1].parentId, rows[0].id, 'the dropped row\'s parent on disk');
    expectTrue(!rows[0].parentId && !rows[2].parentId, `top-level rows keep no parent: ${JSON.stringify(rows)}`);
  });

  const headerKeys = () => page.$$eval('.table-grid-header-cell[data-column-key]', (cells) => cells.map((c) => c.getAttribute('data-column-key')));
  const schemaFile = join(lib, '.vorn', 'My Tasks.schema.json');
  const reopen = async (name) => {
    await page.locator('.tab-pill', { hasText: name }).locator('.tab-close').click();
    await page.locator('.list-surface').waitFor({ state: 'detached' });
    await fileRow(page, name).click();
    await page.locator('.list-surface .table-grid-row[data-row-id]').first().waitFor({ timeout: 10_000 });
  };

  await check('a column added after Name stays after Name when the list is opened again; no views file is written', async () => {
    await page.getByRole('button', { name: 'Open Name column menu' }).click();
    await page.locator('.row-context-menu').getByRole('menuitem', { name: 'Add column…', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Add Column' });
    await dialog.getByRole('textbox', { name: 'Name', exact: true }).fill('Owner');
    await dialog.getByRole('button', { name: 'Add Column' }).click();
    await dialog.waitFor({ state: 'detached' });
    await until('the new column after Name', async () => JSON.stringify(await headerKeys()) === '["name","owner","status"]');
    await until('the schema file in that order', async () => JSON.stringify(Object.keys(JSON.parse(readFileSync(schemaFile, 'utf8')).properties)) === '["id","name","owner","status"]');
    await page.keyboard.press('Control+s');
    await until('the clean tab', async () => (await tabTitles(page))[0]?.dirty === false);
    await reopen('My Tasks');
    expectEqual(await headerKeys(), ['name', 'owner', 'status'], 'columns after reopening');
    expectEqual(viewsFiles(), [], 'views files');
  });

  await check('a field moved up in the record dialog keeps its place when the list is opened again', async () => {
    await cell(page, 0, 2).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit row details…' }).click();
    const dialog = page.getByRole('dialog', { name: /Edit Record/ });
    await dialog.getByRole('button', { name: 'Reorder fields' }).click();
    await dialog.locator('.record-dialog-field', { hasText: 'Status' }).getByRole('button', { name: 'Move field up' }).click();
    await until('Status before Owner in the dialog', async () => {
      const labels = await dialog.locator('.record-dialog-field .mantine-InputWrapper-label, .record-dialog-field .field-editor-label').allTextContents();
      return labels.indexOf('Status') >= 0 && labels.indexOf('Status') < labels.indexOf('Owner');
    });
    await until('the grid in the new order', async () => JSON.stringify(await headerKeys()) === '["name","status","owner"]');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    await reopen('My Tasks');
    expectEqual(await headerKeys(), ['name', 'status', 'owner'], 'columns after reopening');
    expectEqual(viewsFiles(), [], 'views files');
  });

  await check('"Save view as…" writes the views file with the named view', async () => {
    expectEqual(viewsFiles(), [], 'views files before saving a view');
    await page.locator('.view-selector button', { hasText: 'All Items' }).click();
    await page.getByRole('menuitem', { name: 'Save view as…' }).click();
    const name = page.getByPlaceholder('Enter view name');
    await name.fill('Open work');
    await name.press('Enter');
    await until('the views file', async () => existsSync(viewsFile));
    const views = JSON.parse(readFileSync(viewsFile, 'utf8'));
    expectTrue(views.views.some((v) => v.name === 'Open work'), `views: ${JSON.stringify(views)}`);
    await page.locator('.view-selector button', { hasText: 'Open work' }).waitFor();
    await page.screenshot({ path: join(outDir, 'lists-grid.png') });
  });

  // ---- a list inside a workbook ----
  const plan = join(lib, 'Plan.vorn');
  const wbTab = (name) => page.locator('.tab-pill', { has: page.locator('.tab-title', { hasText: new RegExp(`^${name}$`) }) }).first();
  await check('in a workbook list a deleted column stays deleted after another column is added and the tab is left and shown again', async () => {
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await queue('dialog.save', join(lib, 'Plan'));
    await page.getByRole('menuitem', { name: 'New workbook' }).click();
    await fileRow(page, 'Plan').waitFor({ timeout: 10_000 });
    await fileRow(page, 'Plan').dblclick();
    await wbTab('Tasks').waitFor({ timeout: 10_000 });
    await wbTab('Tasks').locator('.tab-button').click();
    await page.locator('.list-surface', { hasText: 'Second task' }).waitFor({ timeout: 10_000 });
    await queue('dialog.message', true);
    await page.getByRole('button', { name: 'Open Status column menu' }).click();
    await page.locator('.row-context-menu').getByRole('menuitem', { name: 'Delete column', exact: true }).click();
    await until('Status gone', async () => !(await headerKeys()).includes('status'));
    await page.getByRole('button', { name: 'Open Name column menu' }).click();
    await page.locator('.row-context-menu').getByRole('menuitem', { name: 'Add column…', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Add Column' });
    await dialog.getByRole('textbox', { name: 'Name', exact: true }).fill('Notes');
    await dialog.getByRole('button', { name: 'Add Column' }).click();
    await dialog.waitFor({ state: 'detached' });
    await until('Notes added', async () => JSON.stringify(await headerKeys()) === '["name","notes"]');
    await wbTab('Welcome').locator('.tab-button').click();
    await page.locator('.note-surface').first().waitFor();
    await wbTab('Tasks').locator('.tab-button').click();
    await page.locator('.list-surface', { hasText: 'Second task' }).waitFor({ timeout: 10_000 });
    expectEqual(await headerKeys(), ['name', 'notes'], 'columns after showing the tab again');
    await page.keyboard.press('Control+s');
    const doc = manifestOf(plan).documents.find((d) => d.name === 'Tasks');
    await until('the rows saved without Status', async () => workbookRows(plan, doc.id).every((r) => !('status' in r)));
    const schema = JSON.parse(entryText(plan, `${doc.id}/schema.json`));
    expectEqual(Object.keys(schema.properties), ['id', 'name', 'notes'], 'columns in the workbook file');
    expectEqual(workbookRows(plan, doc.id).map((r) => r.name), ['First task', 'Second task'], 'rows in the workbook file');
  });

  await check('the row menu of a workbook list offers "Send to agent", which opens the agent with the list\'s address and the row', async () => {
    await cell(page, 1, 2).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Send to agent' }).click();
    const doc = manifestOf(plan).documents.find((d) => d.name === 'Tasks');
    const opened = await until('the agent link', async () => {
      const log = (await post(base, '/harness/log', {}, token)).body?.ok ?? [];
      return log.find((e) => e.op === 'opener.open_url' && String(e.args?.url ?? '').startsWith('claude://'));
    });
    const prompt = new URL(opened.args.url).searchParams.get('q');
    expectTrue(prompt.endsWith(`docID: Plan.vorn::${doc.id}\nrowID: row-2`), `prompt ${JSON.stringify(prompt)}`);
    // In a library list the menu has no such entry.
    await wbTab('Welcome').locator('.tab-button').click();
  });

  await check('the page ran without script errors or alerts', async () => {
    expectEqual(pageErrors, [], 'page errors');
    expectEqual(alerts, [], 'alerts');
  });
});
