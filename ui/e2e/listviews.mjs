#!/usr/bin/env node
// End-to-end checks of calendar and cross-tab views of a list: "Save view as…" with the view type
// "Calendar" shows the rows on their days and writes the view into the views file; a row dragged
// to another day and a click on an empty day change the list; "Cross-tab" shows the sums with
// their totals, and its settings panel changes how they combine; the view bar's export writes the
// list to a CSV file and its import appends the rows of a CSV file; a row added while a filter is on
// stays in sight until it is left. Against `vorn-invoke --listen`; builds nothing.
//
//   node ui/e2e/listviews.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, expectEqual, expectTrue, invoker, openPage, outDir, post, runE2E, shootFailures, until, watchPage } from './harness.mjs';

const pad2 = (n) => String(n).padStart(2, '0');
const now = new Date();
const month = `${now.getFullYear()}-${pad2(now.getMonth() + 1)}`;
const day = (d) => `${month}-${pad2(d)}`;

const schema = {
  $schema: 'http://json-schema.org/draft-07/schema#',
  title: 'Plans',
  type: 'object',
  primaryField: 'name',
  properties: {
    id: { type: 'string', title: 'Id' },
    name: { type: 'string', title: 'Name' },
    status: {
      type: 'array',
      format: 'single-select',
      title: 'Status',
      options: [
        { value: 'todo', label: 'Todo' },
        { value: 'done', label: 'Done' },
      ],
    },
    due: { type: 'date', format: 'date-only', title: 'Due' },
    cost: { type: 'number', format: 'integer', title: 'Cost' },
  },
  additionalProperties: true,
};
const seeded = [
  ['p1', 'Book venue', 'todo', day(3), 100],
  ['p2', 'Send invites', 'done', day(3), 20],
  ['p3', 'Order food', 'todo', day(10), 300],
  ['p4', 'Someday', 'done', '', 5],
];

function rowsOnDisk(path) {
  const table = JSON.parse(readFileSync(path, 'utf8'));
  return table.rows.map((cells) => Object.fromEntries(table.columns.map((c, i) => [c, cells[i]])));
}

const tabDirty = (page) => page.$$eval('[role="tablist"] [role="tab"] .tab-dirty', (marks) => marks.length > 0);
const eventsOn = (page, date) =>
  page.$$eval(`.calendar-month-day[data-date="${date}"] .calendar-event, .calendar-month-day[data-date="${date}"] .calendar-month-more`, (els) =>
    els.map((e) => e.textContent ?? ''),
  );

async function saveViewAs(page, name, kind) {
  await page.locator('.view-selector button').first().click();
  await page.getByRole('menuitem', { name: 'Save view as…' }).click();
  const input = page.getByPlaceholder('Enter view name');
  await input.fill(name);
  await page.locator('.save-view-as-kind label', { hasText: kind }).click();
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.locator('.view-selector button', { hasText: name }).waitFor();
}

await runE2E({ name: 'listviews' }, async ({ home, base, token, queue, launch }) => {
  const context = await launch({ width: 1200, height: 800 });
  const page = await context.newPage();
  shootFailures(page, 'listviews-');
  const { errors: pageErrors, alerts } = watchPage(page);

  const lib = join(home, 'Lists');
  const listFile = join(lib, 'Plans.table.json');
  const viewsFile = join(lib, '.vorn', 'Plans.views.json');
  mkdirSync(lib, { recursive: true });
  writeFileSync(listFile, JSON.stringify({ tags: [], markdown: '', columns: ['id', 'name', 'status', 'due', 'cost'], rows: seeded }, null, 2));

  await openPage(page, `${base}#token=${token}`);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).waitFor();
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  const fileRow = page.locator('.file-tree .file-tree-node', { hasText: 'Plans' }).first();
  await fileRow.waitFor();
  await invoker(page)('vorn_write_schema', { libraryPath: lib, documentName: 'Plans', schema });

  await check('the list with a date column opens as a grid', async () => {
    await fileRow.click();
    await page.locator('.list-surface .table-editor').waitFor();
    await page.locator('.table-grid-row').first().waitFor();
    expectEqual(await page.locator('.table-grid-row[data-row-id]').count(), seeded.length, 'rows');
  });

  await check('"Save view as…" with "Calendar" shows the rows on their days and writes the view', async () => {
    await saveViewAs(page, 'Schedule', 'Calendar');
    await page.locator('.calendar-view').waitFor();
    expectEqual(await page.locator('.calendar-title').textContent(), now.toLocaleDateString('en-US', { month: 'long', year: 'numeric' }), 'title');
    expectEqual(await eventsOn(page, day(3)), ['Book venue', '+1 more'], `events on ${day(3)}`);
    expectEqual(await eventsOn(page, day(10)), ['Order food'], `events on ${day(10)}`);
    expectEqual(await page.locator('.calendar-undated-item').allTextContents(), ['Someday'], 'undated');
    await until('the views file', async () => existsSync(viewsFile));
    const views = JSON.parse(readFileSync(viewsFile, 'utf8'));
    const view = views.views.find((v) => v.name === 'Schedule');
    expectTrue(view, `views: ${JSON.stringify(views)}`);
    expectEqual([view.kind, view.calendar, views.defaultViewId === view.id], ['calendar', { dateField: 'due' }, true], 'stored view');
    expectEqual(await page.locator('.table-grid-inner').count(), 0, 'table shown beside the calendar');
    await page.screenshot({ path: join(outDir, 'listviews-calendar.png') });
  });

  await check('a row dragged to another day and a click on an empty day are saved into the list', async () => {
    await page.locator(`.calendar-month-day[data-date="${day(10)}"] .calendar-event`).dragTo(page.locator(`.calendar-month-day[data-date="${day(12)}"]`));
    await until('the moved row', async () => (await eventsOn(page, day(12))).join() === 'Order food');
    await page.locator(`.calendar-month-day[data-date="${day(20)}"]`).click({ position: { x: 40, y: 60 } });
    await until('the new row', async () => (await eventsOn(page, day(20))).join() === 'Untitled');
    await until('the dirty mark', () => tabDirty(page));
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+s');
    await until('the saved list', async () => rowsOnDisk(listFile).length === seeded.length + 1);
    const rows = rowsOnDisk(listFile);
    expectEqual(rows.find((r) => r.id === 'p3').due, day(12), 'moved date');
    expectEqual(rows[0].due, day(20), 'new row date (first in the list)');
  });

  await check('year zoom shows the month\'s rows as badges; its name opens the month; week zoom draws hours', async () => {
    await page.locator('.calendar-zoom label', { hasText: 'Year' }).click();
    const card = page.locator('.calendar-year-month').nth(now.getMonth());
    expectEqual(await card.locator('.calendar-year-badge').allTextContents(), ['3 Book venue', '3 Send invites', '12 Order food', '20 Untitled'], 'badges');
    await page.screenshot({ path: join(outDir, 'listviews-year.png') });
    await card.locator('.calendar-year-month-name').click();
    await page.locator('.calendar-month').waitFor();
    await page.locator('.calendar-zoom label', { hasText: 'Week' }).click();
    expectEqual(await page.locator('.calendar-week-slot').count(), 7 * 24, 'week slots');
    await page.screenshot({ path: join(outDir, 'listviews-week.png') });
  });

  await check('"Save view as…" with "Cross-tab" shows the sums with their totals', async () => {
    await saveViewAs(page, 'Costs', 'Cross-tab');
    await page.locator('.crosstab-table').waitFor();
    const corner = await page.locator('.crosstab-corner').textContent();
    const columns = await page.locator('.crosstab-column-header').allTextContents();
    const body = await page.$$eval('.crosstab-table tbody tr', (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
    const foot = await page.$$eval('.crosstab-table tfoot tr > *', (cells) => cells.map((c) => c.textContent));
    expectEqual(corner, 'Status', 'corner');
    expectEqual(columns.length, 4, `columns ${JSON.stringify(columns)}`);
    // Todo: 100 on the 3rd and 300 on the 12th; Done: 20 on the 3rd and 5 undated; the new row has no status and 0.
    expectEqual(body.map((r) => [r[0], r[r.length - 1]]), [['Todo', '400'], ['Done', '25'], ['(blank)', '0']], 'row totals');
    expectEqual(foot, ['Total', '120', '300', '0', '5', '425'], 'column and grand totals');
    const views = JSON.parse(readFileSync(viewsFile, 'utf8'));
    const view = views.views.find((v) => v.name === 'Costs');
    const { rowField, columnField, valueField, ...rest } = view?.crosstab ?? {};
    expectEqual([view?.kind, rowField, columnField, valueField, rest], ['crosstab', 'status', 'due', 'cost', {}], 'stored view');
    await page.screenshot({ path: join(outDir, 'listviews-crosstab.png') });
  });

  await check('"Combine with" Max changes the cells and marks the view', async () => {
    await page.getByRole('button', { name: 'Cross-tab settings' }).click();
    await page.getByRole('combobox', { name: 'Combine with' }).click();
    await page.getByRole('option', { name: 'Max' }).click();
    await until('the maxima', async () => (await page.$$eval('.crosstab-table tfoot tr > *', (c) => c.map((x) => x.textContent))).at(-1) === '300');
    await page.locator('.view-selector-modified').waitFor();
    const views = JSON.parse(readFileSync(viewsFile, 'utf8'));
    expectEqual(views.views.find((v) => v.name === 'Costs')?.crosstab?.fn, undefined, 'stored function before saving');
  });

  const exported = join(home, 'Plans export.csv');
  await check('"Export CSV or Excel" writes every row of the list to the chosen CSV file', async () => {
    await queue('dialog.save', exported);
    await page.getByRole('button', { name: 'Export CSV or Excel' }).click();
    await until('the exported file', async () => existsSync(exported));
    const log = (await post(base, '/harness/log', {}, token)).body.ok;
    const asked = log.filter((e) => e.op === 'dialog.save').at(-1)?.args ?? {};
    expectEqual([asked.title, asked.defaultPath, asked.filters], ['Export list', 'Plans.csv', [{ extensions: ['csv', 'xlsx'], name: 'CSV or Excel' }]], 'save dialog');
    // Every row in stored order, whatever the cross-tab shows; the new row is first with only its date.
    // Records by header, so the check does not depend on the column order.
    const [header, ...lines] = readFileSync(exported, 'utf8').split('\r\n').map((line) => line.split(','));
    expectEqual([...header].sort(), ['Cost', 'Due', 'Name', 'Status'], 'header');
    const records = lines.map((cells) => ['Name', 'Status', 'Due', 'Cost'].map((title) => cells[header.indexOf(title)]));
    expectEqual(records, [
      ['', '', day(20), '0'],
      ['Book venue', 'Todo', day(3), '100'],
      ['Send invites', 'Done', day(3), '20'],
      ['Order food', 'Todo', day(12), '300'],
      ['Someday', 'Done', '', '5'],
    ], 'exported rows');
  });

  await check('"Import CSV or Excel" appends the file\'s rows, matching titles and adding new columns', async () => {
    const incoming = join(home, 'more plans.csv');
    writeFileSync(incoming, 'name,Cost,Notes\r\nHire band,250,"loud, late"\r\nPrint menus,40,\r\n');
    await page.locator('.view-selector button').first().click();
    await page.getByRole('menuitem', { name: 'All Items' }).click();
    await page.locator('.table-grid-row[data-row-id]').first().waitFor();
    await queue('dialog.open', incoming);
    await page.getByRole('button', { name: 'Import CSV or Excel' }).click();
    await until('the imported rows', async () => (await page.locator('.table-grid-row[data-row-id]').count()) === seeded.length + 3);
    await page.getByText('Notes', { exact: true }).first().waitFor();
    await until('the dirty mark', () => tabDirty(page));
    await page.keyboard.press('Control+s');
    await until('the saved list', async () => rowsOnDisk(listFile).length === seeded.length + 3);
    const rows = rowsOnDisk(listFile);
    expectEqual(
      rows.slice(-2).map((r) => [r.name, r.cost, r.notes, typeof r.id === 'string' && r.id.length > 0]),
      [['Hire band', 250, 'loud, late', true], ['Print menus', 40, '', true]],
      'imported rows',
    );
    expectEqual(rows.find((r) => r.id === 'p1')?.notes, '', 'the new column in an old row');
  });

  await check('a row added while a filter is on stays shown until another row is selected, and is saved at the end', async () => {
    const shownNames = () => page.$$eval('.table-grid-row[data-row-id] .table-grid-cell[data-col-index="2"]', (cells) => cells.map((c) => (c.textContent ?? '').trim()));
    await page.locator('.view-bar').getByRole('button', { name: 'Filter', exact: true }).click();
    await page.getByText('Add filter').click();
    await page.getByPlaceholder('Enter value...').fill('Book');
    await page.keyboard.press('Escape');
    await until('the filtered rows', async () => JSON.stringify(await shownNames()) === '["Book venue"]');
    await page.locator('.table-grid-add-row').click();
    await page.locator('.cell-editing input').waitFor();
    await page.keyboard.type('Lunch');
    await page.keyboard.press('Enter');
    await until('the new row kept in sight', async () => JSON.stringify(await shownNames()) === '["Book venue","Lunch"]');
    await page.locator('.table-grid-row[data-row-id] .table-grid-cell[data-col-index="2"]', { hasText: 'Book venue' }).click();
    await until('the new row filtered out once left', async () => JSON.stringify(await shownNames()) === '["Book venue"]');
    await page.keyboard.press('Control+s');
    await until('the row saved at the end', async () => rowsOnDisk(listFile).at(-1)?.name === 'Lunch');
    await page.locator('.view-bar').getByRole('button', { name: /^Filter \(1 applied\)$/ }).click();
    await page.getByText('Clear all').click();
    await page.keyboard.press('Escape');
  });

  await check('the page ran without script errors or alerts', async () => {
    expectEqual(pageErrors, [], 'page errors');
    expectEqual(alerts, [], 'alerts');
  });
});
