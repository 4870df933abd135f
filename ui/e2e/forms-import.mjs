#!/usr/bin/env node
// End-to-end checks of forms in a workbook and of spreadsheet import against `vorn-invoke --listen`,
// each read back from the `.vorn` file with unzip: a form built in design mode (fields, a select, a
// group, instructions) whose schema and layout reach the workbook, answers filled in and saved into
// the form's own document, removing a field; an .xlsx written by openpyxl and a CSV imported as new
// lists with the confirmation's text and the guessed column types; sheets written by LibreOffice (an
// .xlsx and a semicolon CSV) whose dates, codes with leading zeros, blank numbers and shown places
// reach the file as the sheet showed them; an empty CSV refused. Pictures of the form in both
// modes, of the import confirmation and of an imported sheet, dark and light, go to the output folder.
//
//   node ui/e2e/forms-import.mjs   (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, expectEqual, expectTrue, openPage, outDir, runE2E, settled, shootFailures, until, watchPage } from './harness.mjs';

function run(cmd, args, options = {}) {
  const result = spawnSync(cmd, args, { encoding: 'buffer', ...options });
  if (result.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${result.stderr?.toString() || result.status}`);
  return result.stdout;
}

// Sheets as LibreOffice and openpyxl wrote them (ui/src/lists/interchange/fixtures/make.sh).
const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', 'src', 'lists', 'interchange', 'fixtures');

const entryText = (file, name) => run('unzip', ['-p', file, name]).toString('utf8');
const entryJson = (file, name) => JSON.parse(entryText(file, name));
// A list document's rows as objects: the file keeps them as arrays under one list of columns.
const rowsOf = (file, id) => {
  const table = entryJson(file, `${id}/content.json`);
  return table.rows.map((cells) => Object.fromEntries(table.columns.map((c, i) => [c, cells[i]]).filter(([, v]) => v !== null)));
};
const fieldsOf = (file, id) =>
  Object.fromEntries(Object.entries(entryJson(file, `${id}/schema.json`).properties).map(([k, f]) => [k, [f.type, f.format ?? null, f.decimalPlaces ?? null]]));
// What the LibreOffice sheet shows, as stored: dates as dates, codes as text, a blank score left out.
const PEOPLE_ROWS = [
  { name: 'Ada', joined: '2024-05-01', meeting: '2024-05-01T14:30', start: '09:15', code: '00005', score: 12, price: 23.8, ratio: 0.125, active: true },
  { name: 'Grace', joined: '1999-12-31', meeting: '2024-01-02T00:00', start: '17:00', code: '00017', price: 5, ratio: 23.8, active: false },
  { name: 'Linus', joined: '1904-03-01', meeting: '2023-12-31T23:59', start: '00:00', code: '00420', score: 7, price: 1234.5, ratio: 0.3, active: true },
];
const withoutIds = (rows) => rows.map(({ id: _id, ...rest }) => rest);
const manifestOf = (file) => entryJson(file, '.vorn/manifest.json');
const docByName = (file, name) => manifestOf(file).documents.find((d) => d.name === name);
// The stored files keep their keys sorted: compare values with their keys in one order.
const canon = (v) =>
  Array.isArray(v) ? v.map(canon) : v && typeof v === 'object' ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, canon(v[k])])) : v;

// The fixture workbook, written by openpyxl as another program would: text, fractions, booleans.
function writeBudgetXlsx(path) {
  const script = `
import sys, openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Budget"
sheet.append(["Item", "Amount", "Paid"])
sheet.append(["Pens", 12.5, True])
sheet.append(["Paper", 3, False])
book.create_sheet("Other").append(["not", "read"])
book.save(sys.argv[1])
`;
  run(process.env.PYTHON ?? '/usr/bin/python3', ['-c', script, path]);
}

const row = (page, name) => page.locator('.file-tree-node', { hasText: new RegExp(`^\\s*${name}\\s*$`) }).first();
const tabTitles = (page) => page.$$eval('.tabs-bar .tab-title', (els) => els.map((e) => e.textContent));

async function shoot(page, name) {
  const theme = (await page.evaluate(() => document.body.classList.contains('light-mode'))) ? 'light' : 'dark';
  await settled(page);
  await page.screenshot({ path: join(outDir, `forms-import-${name}-${theme}.png`) });
}

async function workbookMenu(page, entry) {
  await page.locator('.workbook-group-label').click({ button: 'right' });
  if (entry !== 'New form') await page.getByRole('menuitem', { name: /^Import/ }).click();
  await page.getByRole('menuitem', { name: entry }).click();
}

// The column editor's "Add Column" dialog: a name, then a type, a format, options typed one by one
// and, for a link, the list it points to.
async function addField(page, title, { type, format, options, linkTo, shot } = {}, button = 'Add field') {
  await page.getByRole('button', { name: button, exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Add Column' });
  await dialog.getByLabel('Name', { exact: true }).fill(title);
  const choose = async (label, option) => {
    await dialog.getByLabel(label, { exact: true }).click();
    await page.getByRole('option', { name: option, exact: true }).click();
  };
  if (type) await choose('Type', type);
  if (format) await choose('Format', format);
  if (linkTo) await choose('Link to', linkTo);
  for (const option of options ?? []) {
    await dialog.getByLabel('Add option...').fill(option);
    await dialog.getByLabel('Add option...').press('Enter');
  }
  if (shot) await shoot(page, shot);
  await dialog.getByRole('button', { name: 'Add Column' }).click();
  await dialog.waitFor({ state: 'hidden' });
}

await runE2E({ name: 'forms-import' }, async ({ home, queue, base, token, launch }) => {
  const lib = join(home, 'Lib');
  const sheets = join(home, 'Sheets');
  mkdirSync(lib, { recursive: true });
  mkdirSync(sheets, { recursive: true });
  writeFileSync(join(lib, 'Readme.md'), '# Readme\n');
  writeBudgetXlsx(join(sheets, 'Budget 2024.XLSX'));
  writeFileSync(join(sheets, 'Team.csv'), 'Name,Age,Active\r\nAda,36,true\r\n"Lovelace, B",41.25,FALSE\r\n');
  writeFileSync(join(sheets, 'Empty.csv'), '');
  copyFileSync(join(fixtures, 'people-libreoffice.xlsx'), join(sheets, 'People.xlsx'));
  copyFileSync(join(fixtures, 'people-libreoffice-semicolon.csv'), join(sheets, 'Staff.csv'));
  const plan = join(lib, 'Plan.vorn');

  const context = await launch({ width: 1280, height: 860 });
  const page = await context.newPage();
  shootFailures(page, 'forms-import-');
  const { errors, alerts } = watchPage(page);

  await openPage(page, `${base}#token=${token}`);
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await row(page, 'Readme').waitFor();
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
  await queue('dialog.save', join(lib, 'Plan'));
  await page.getByRole('menuitem', { name: 'New workbook' }).click();
  await row(page, 'Plan').waitFor();
  await row(page, 'Plan').dblclick();
  await until('the workbook tabs', async () => (await tabTitles(page)).includes('Tasks'));

  let formId = '';
  await check('"New form" opens an empty form in design mode', async () => {
    await workbookMenu(page, 'New form');
    await until('the form tab', async () => (await tabTitles(page)).includes('New Form 1'));
    const doc = await until('the form in the file', async () => docByName(plan, 'New Form 1'));
    expectEqual(doc.kind, 'form', 'kind');
    formId = doc.id;
    await page.getByText('This form has no fields yet. Use the form builder to add fields and instructions.').waitFor();
    await page.getByText('Add fields, groups, and instructions to build the form.').waitFor();
    const toggle = page.locator('.form-mode-toggle');
    expectEqual([await toggle.textContent(), await toggle.getAttribute('title')], ['Switch to fill mode', 'Design mode'], 'mode button');
  });

  await check('fields, a group and instructions reach the form schema and layout in the workbook', async () => {
    await addField(page, 'Name');
    await addField(page, 'name!');
    await addField(page, 'Priority', { type: 'Select', format: 'Single select', options: ['High', 'Low', '🔥'] });
    await page.getByRole('button', { name: 'Add group' }).click();
    const groupDialog = page.getByRole('dialog', { name: 'New group' });
    await groupDialog.getByLabel('Group name').fill('Line items');
    await groupDialog.getByLabel('Group name').press('Enter');
    await addField(page, 'Item', {}, 'Add field to group');
    await page.getByLabel('Allow adding rows in fill mode').check();
    await page.getByRole('button', { name: 'Add markdown' }).click();
    const markdown = page.getByLabel('Markdown block');
    await markdown.click();
    await page.keyboard.type('# Intake\n\n---\nFill in **every** field.', { delay: 5 });
    await markdown.blur();
    // The instructions move to the top.
    for (let i = 0; i < 4; i++) await page.locator('.form-block[data-kind="markdown"]').getByRole('button', { name: 'Move up' }).click();
    await page.locator('.form-fill-surface .form-markdown-block h1', { hasText: 'Intake' }).waitFor();
    const layout = await until('the layout in the file', async () => {
      const ui = entryJson(plan, `${formId}/ui.json`);
      return ui.blocks.length === 5 && ui.blocks[0].kind === 'markdown' && ui.blocks[0].content.includes('every') ? ui : null;
    });
    expectEqual(
      layout.blocks.map((b) => b.key ?? b.content),
      ['# Intake\n\n---\nFill in **every** field.', 'name', 'name_2', 'priority', 'line_items'],
      'layout',
    );
    const schema = entryJson(plan, `${formId}/schema.json`);
    expectEqual(Object.keys(schema.properties), ['name', 'name_2', 'priority', 'line_items'], 'fields');
    const options = schema.properties.priority.options;
    expectEqual(
      options.map((o) => [o.value, o.label]),
      [
        ['high', 'High'],
        ['low', 'Low'],
        ['option_1', '🔥'],
      ],
      'options',
    );
    const group = schema.properties.line_items;
    expectEqual([group.type, group.format, group.repeatable, Object.keys(group.itemSchema.properties)], ['array', 'group', true, ['item']], 'group');
    expectTrue((await page.locator('.form-markdown-block hr').count()) === 1, 'divider rendered');
    const width = await page.locator('.form-fill-surface').evaluate((el) => el.getBoundingClientRect().width);
    expectTrue(width <= 720, `fill surface ${width}px wide`);
    const removeColor = await page.locator('.form-block .form-remove').first().evaluate((el) => getComputedStyle(el).color);
    const [r, g, b] = removeColor.match(/\d+/g).map(Number);
    expectTrue(r > g + 40 && r > b + 40, `"Remove block" is ${removeColor}, not red`);
    await shoot(page, 'design');
  });

  await check('answers filled in are saved into the form document only', async () => {
    await page.locator('.form-mode-toggle').click();
    expectEqual(await page.locator('.form-layout-panel').count(), 0, 'builder in fill mode');
    const surface = page.locator('.form-fill-surface');
    await surface.getByLabel('Name', { exact: true }).fill('Ada');
    await surface.getByLabel('Priority', { exact: true }).click();
    await page.getByRole('option', { name: 'High' }).click();
    await surface.getByRole('button', { name: 'Add row' }).click();
    await surface.getByRole('button', { name: 'Add row' }).click();
    await surface.getByLabel('Item').nth(1).fill('Pens');
    await surface.getByLabel('Item').nth(0).fill('Paper');
    await surface.getByRole('button', { name: 'Move row down' }).first().click();
    await shoot(page, 'fill');
    const before = entryJson(plan, `${docByName(plan, 'Tasks').id}/content.json`);
    await page.getByRole('button', { name: 'Save document' }).click();
    const data = await until('the answers in the file', async () => {
      const content = entryJson(plan, `${formId}/content.json`);
      return content.data?.name === 'Ada' ? content.data : null;
    });
    expectEqual(canon(data), canon({ name: 'Ada', priority: 'high', line_items: [{ item: 'Pens' }, { item: 'Paper' }] }), 'answers');
    expectEqual(entryJson(plan, `${docByName(plan, 'Tasks').id}/content.json`), before, 'the list beside the form');
  });

  await check('removing a field block removes the field and its unsaved answer', async () => {
    await page.locator('.form-fill-surface').getByLabel('name!').fill('draft only');
    await page.locator('.form-mode-toggle').click();
    await page.locator('.form-block', { hasText: 'name!' }).getByRole('button', { name: 'Remove block' }).click();
    await until('the field gone from the file', async () => !('name_2' in entryJson(plan, `${formId}/schema.json`).properties));
    await page.getByRole('button', { name: 'Save document' }).click();
    await until('the answer gone from the file', async () => {
      const data = entryJson(plan, `${formId}/content.json`).data;
      return !('name_2' in data) && data.name === 'Ada';
    });
  });

  await check('a relation field points to a list of the workbook and leaves that list alone', async () => {
    const tasks = docByName(plan, 'Tasks');
    const before = entryText(plan, `${tasks.id}/schema.json`);
    await addField(page, 'Owner', { type: 'Link to another record', linkTo: 'Tasks', shot: 'add-field' });
    const field = await until('the relation in the file', async () => entryJson(plan, `${formId}/schema.json`).properties.owner ?? null);
    expectEqual([field.type, field.relation.targetDocumentId, field.relation.cardinality], ['relation', tasks.id, 'many'], 'relation');
    expectTrue(/^form_[0-9A-Za-z_-]{6}$/.test(field.relation.reverseFieldKey), `reverse key ${field.relation.reverseFieldKey}`);
    expectEqual(entryText(plan, `${tasks.id}/schema.json`), before, 'the target list');
    expectEqual(await page.locator('.form-block', { hasText: 'Owner' }).locator('.form-block-kind').textContent(), 'relation', 'block kind');
    // Filled in, it links records of that list.
    const rows = entryJson(plan, `${tasks.id}/content.json`).rows;
    expectTrue(rows.length > 0, 'the list has records');
    await page.locator('.form-mode-toggle').click();
    await page.locator('.form-fill-surface').getByLabel('Owner', { exact: true }).click();
    await until('the records offered', async () => (await page.getByRole('option').count()) === rows.length);
    await page.getByRole('option').first().click();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Save document' }).click();
    const owner = await until('the link in the file', async () => entryJson(plan, `${formId}/content.json`).data.owner ?? null);
    expectTrue(owner.length === 1 && typeof owner[0] === 'string' && owner[0] !== '', `linked record ${JSON.stringify(owner)}`);
    await page.locator('.form-mode-toggle').click();
  });

  await check('the form in the light theme', async () => {
    await page.getByRole('button', { name: 'Switch to light mode' }).click();
    await shoot(page, 'design');
    await page.getByRole('button', { name: 'Add field', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Add Column' });
    await dialog.getByLabel('Name', { exact: true }).fill('Owner 2');
    await dialog.getByLabel('Type', { exact: true }).click();
    await page.getByRole('option', { name: 'Link to another record', exact: true }).click();
    await shoot(page, 'add-field');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await page.locator('.form-mode-toggle').click();
    await shoot(page, 'fill');
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
  });

  await check('an .xlsx from another program becomes the list "Budget 2024" with guessed types', async () => {
    await queue('dialog.open', join(sheets, 'Budget 2024.XLSX'));
    await workbookMenu(page, 'List from spreadsheet…');
    const dialog = page.getByRole('dialog', { name: 'Import “Budget 2024.XLSX”' });
    await dialog.waitFor();
    const summary = dialog.locator('.spreadsheet-import-summary');
    expectEqual(await summary.textContent(), '3 columns, 2 data rows will be imported into a new list.', 'with headers');
    const box = dialog.getByLabel('My file has column headers in the first row');
    expectTrue(await box.isChecked(), 'header guess');
    await box.uncheck();
    expectEqual(await summary.textContent(), '3 columns, 3 data rows will be imported into a new list.', 'without headers');
    await box.check();
    await shoot(page, 'dialog');
    await dialog.getByRole('button', { name: 'Import' }).click();
    await until('the list tab', async () => (await tabTitles(page)).includes('Budget 2024'));
    const doc = await until('the list in the file', async () => docByName(plan, 'Budget 2024'));
    expectEqual(doc.kind, 'list', 'kind');
    const schema = entryJson(plan, `${doc.id}/schema.json`);
    const types = Object.fromEntries(Object.entries(schema.properties).map(([k, f]) => [k, [f.type, f.format ?? null, f.decimalPlaces ?? null]]));
    expectEqual(
      types,
      { id: ['string', 'short-text', null], item: ['string', 'short-text', null], amount: ['number', 'decimal', 1], paid: ['boolean', 'checkbox', null] },
      'columns',
    );
    const rows = entryJson(plan, `${doc.id}/content.json`).rows;
    expectEqual(rows.length, 2, 'rows');
    expectTrue(JSON.stringify(rows).includes('"Pens"') && JSON.stringify(rows).includes('12.5'), JSON.stringify(rows));
    await page.locator('.list-surface').waitFor();
  });

  await check('a LibreOffice sheet keeps its dates, codes, blank numbers and shown places in the file', async () => {
    await queue('dialog.open', join(sheets, 'People.xlsx'));
    await workbookMenu(page, 'List from spreadsheet…');
    const dialog = page.getByRole('dialog', { name: 'Import “People.xlsx”' });
    await dialog.waitFor();
    expectEqual(await dialog.locator('.spreadsheet-import-summary').textContent(), '9 columns, 3 data rows will be imported into a new list.', 'summary');
    await dialog.getByRole('button', { name: 'Import' }).click();
    await until('the list tab', async () => (await tabTitles(page)).includes('People'));
    const doc = await until('the list in the file', async () => docByName(plan, 'People'));
    expectEqual(
      canon(fieldsOf(plan, doc.id)),
      canon({
        id: ['string', 'short-text', null],
        name: ['string', 'short-text', null],
        joined: ['date', 'date-only', null],
        meeting: ['date', 'date-time', null],
        start: ['date', 'time-only', null],
        code: ['string', 'short-text', null],
        score: ['number', 'integer', null],
        price: ['number', 'decimal', 2],
        ratio: ['number', 'decimal', 3],
        active: ['boolean', 'checkbox', null],
      }),
      'columns',
    );
    expectEqual(canon(withoutIds(rowsOf(plan, doc.id))), canon(PEOPLE_ROWS), 'rows');
    // The grid shows what the sheet showed: the code with its zeros, the price with two places, the blank score blank.
    const grid = page.locator('.list-surface');
    await grid.getByText('00005', { exact: true }).waitFor();
    await grid.getByText('23.80', { exact: true }).waitFor();
    expectEqual(await grid.getByText('45413', { exact: true }).count(), 0, 'serial numbers shown');
    // Wide enough for every column, the pointer away from the buttons.
    await page.setViewportSize({ width: 1900, height: 600 });
    for (const theme of ['light', 'dark']) {
      await page.mouse.move(900, 500);
      await shoot(page, 'imported-sheet');
      await page.getByRole('button', { name: `Switch to ${theme} mode` }).click();
    }
    await page.setViewportSize({ width: 1280, height: 860 });
  });

  await check('an empty CSV is refused with "The spreadsheet is empty." and no confirmation', async () => {
    alerts.length = 0;
    await queue('dialog.open', join(sheets, 'Empty.csv'));
    await workbookMenu(page, 'List from spreadsheet…');
    await until('the alert', async () => alerts.length > 0);
    expectEqual(alerts, ['The spreadsheet is empty.'], 'alert');
    expectEqual(await page.getByRole('dialog').count(), 0, 'dialogs');
  });

  await check('a CSV of 3 columns and 2 rows becomes a new workbook holding the list', async () => {
    await page.getByRole('button', { name: 'Switch to light mode' }).click();
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await queue('dialog.open', join(sheets, 'Team.csv'));
    await page.getByRole('menuitem', { name: 'From CSV…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import “Team.csv”' });
    await dialog.waitFor();
    expectEqual(
      await dialog.locator('.spreadsheet-import-summary').textContent(),
      '3 columns, 2 data rows will be imported into a new list.',
      'summary',
    );
    await shoot(page, 'dialog');
    await queue('dialog.save', join(lib, 'Team'));
    await dialog.getByRole('button', { name: 'Import' }).click();
    await row(page, 'Team').waitFor();
    const file = join(lib, 'Team.vorn');
    const doc = docByName(file, 'Team');
    const schema = entryJson(file, `${doc.id}/schema.json`);
    const types = Object.fromEntries(Object.entries(schema.properties).map(([k, f]) => [k, [f.type, f.decimalPlaces ?? null]]));
    expectEqual(types, { id: ['string', null], name: ['string', null], age: ['number', 2], active: ['boolean', null] }, 'columns');
    const rows = entryJson(file, `${doc.id}/content.json`).rows;
    expectTrue(JSON.stringify(rows).includes('Lovelace, B'), JSON.stringify(rows));
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
  });

  await check('a semicolon CSV from LibreOffice becomes a workbook list with every column', async () => {
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await queue('dialog.open', join(sheets, 'Staff.csv'));
    await page.getByRole('menuitem', { name: 'From CSV…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import “Staff.csv”' });
    await dialog.waitFor();
    expectEqual(await dialog.locator('.spreadsheet-import-summary').textContent(), '9 columns, 3 data rows will be imported into a new list.', 'summary');
    await queue('dialog.save', join(lib, 'Staff'));
    await dialog.getByRole('button', { name: 'Import' }).click();
    await row(page, 'Staff').waitFor();
    const file = join(lib, 'Staff.vorn');
    const doc = docByName(file, 'Staff');
    const fields = fieldsOf(file, doc.id);
    expectEqual(Object.keys(fields), ['id', 'name', 'joined', 'meeting', 'start', 'code', 'score', 'price', 'ratio', 'active'], 'columns');
    expectEqual([fields.code, fields.score, fields.price], [['string', 'short-text', null], ['number', 'integer', null], ['number', 'decimal', 2]], 'types');
    // A CSV holds no formats: its dates stay the texts it shows.
    const rows = withoutIds(rowsOf(file, doc.id));
    expectEqual(canon(rows), canon(PEOPLE_ROWS.map((r) => ({ ...r, meeting: r.meeting.replace('T', ' ') }))), 'rows');
  });

  expectEqual(errors, [], 'page errors');
});
