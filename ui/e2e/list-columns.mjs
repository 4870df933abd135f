#!/usr/bin/env node
// End-to-end checks of shaping a list in the page, read back from the files on disk: from a new,
// empty list the column menu's "Add column…" adds a column of every type the dialog offers (text,
// number with a format, single and multi select with options, date, person, a link to another list,
// a formula), then a column is renamed, reordered and hidden in a saved view, and deleted, with the
// schema file checked after each step; a type change that empties cells says so and one undo brings
// values and schema back; a standard option set made in the library settings fills a column in two
// lists; the row details panel edits a cell that the grid then shows; the list settings turn on row
// numbers, store agent instructions and mark the list a workflow; a select and a link changed to
// text keep what their cells showed, a rounding change says how many cells it changed, and "Track
// changes" shows its hint and keeps its columns hidden. Screenshots of the header menu, the
// column dialogs, the row details and the list settings in both themes go to the out folder.
// Against `vorn-invoke --listen`; builds nothing.
//
//   node ui/e2e/list-columns.mjs   (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { check, expectEqual, expectTrue, openPage, outDir, runE2E, settled, shootFailures, until, untilEqual, watchPage } from './harness.mjs';

// Objects with their keys sorted, so that comparisons do not depend on the order written.
const canon = (v) => (Array.isArray(v) ? v.map(canon) : v && typeof v === 'object' ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, canon(v[k])])) : v);
const readJson = (path) => (existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : null);
function rowsOnDisk(path) {
  const table = JSON.parse(readFileSync(path, 'utf8'));
  return table.rows.map((cells) => Object.fromEntries(table.columns.map((c, i) => [c, cells[i]])));
}

async function setTheme(page, theme) {
  const light = await page.evaluate(() => document.body.classList.contains('light-mode'));
  if ((theme === 'light') === light) return;
  await page.getByRole('button', { name: theme === 'light' ? 'Switch to light mode' : 'Switch to dark mode' }).click();
  await until(`the ${theme} theme`, async () => (await page.evaluate(() => document.body.classList.contains('light-mode'))) === (theme === 'light'));
  await settled(page);
}

// A chooser of the dialogs: typed into, then the entry picked from its list.
async function choose(page, scope, label, entry) {
  const input = scope.getByLabel(label, { exact: true }).first();
  await input.click();
  await input.fill(entry);
  await page.getByRole('option', { name: entry, exact: true }).click();
}

async function openColumnMenu(page, title) {
  await page.getByRole('button', { name: `Open ${title} column menu` }).click();
  await page.locator('.row-context-menu').waitFor();
}

async function menuItem(page, label) {
  await page.locator('.row-context-menu').getByRole('menuitem', { name: label, exact: true }).click();
}

// Opens "Add Column" from the column menu of `after`, fills the dialog through `fill` and adds.
async function addColumn(page, after, name, fill) {
  await openColumnMenu(page, after);
  await menuItem(page, 'Add column…');
  const dialog = page.getByRole('dialog', { name: 'Add Column' });
  await dialog.waitFor();
  await dialog.getByRole('textbox', { name: 'Name', exact: true }).fill(name);
  await fill?.(dialog);
  await dialog.getByRole('button', { name: 'Add Column' }).click();
  await dialog.waitFor({ state: 'detached' });
}

async function addOptions(dialog, labels) {
  for (const label of labels) {
    await dialog.getByPlaceholder('Add option...').fill(label);
    await dialog.getByPlaceholder('Add option...').press('Enter');
  }
}

await runE2E({ name: 'list-columns' }, async ({ home, queue, base, token, launch }) => {
  const context = await launch({ width: 1400, height: 860 });
  const page = await context.newPage();
  page.setDefaultTimeout(8_000);
  shootFailures(page, 'list-columns-');
  const { errors: pageErrors, alerts } = watchPage(page);
  const shot = (name) => page.screenshot({ path: join(outDir, `list-columns-${name}.png`) });

  const lib = join(home, 'Lists');
  mkdirSync(join(lib, '.vorn'), { recursive: true });
  const tasksFile = join(lib, 'Tasks.table.json');
  const schemaFile = join(lib, '.vorn', 'Tasks.schema.json');
  const viewsFile = join(lib, '.vorn', 'Tasks.views.json');
  writeFileSync(tasksFile, JSON.stringify({ tags: [], markdown: '', columns: ['id'], rows: [] }, null, 2));
  writeFileSync(join(lib, 'Projects.table.json'), JSON.stringify({ tags: [], markdown: '', columns: ['id', 'name'], rows: [['p1', 'Apollo'], ['p2', 'Gemini']] }, null, 2));
  writeFileSync(
    join(lib, '.vorn', 'participants.json'),
    JSON.stringify({ version: 1, participants: [{ id: 'u1', name: 'Ann Lee', email: 'ann@example.com' }, { id: 'u2', name: 'Bo Ng', email: 'bo@example.com' }] }),
  );
  const schema = () => readJson(schemaFile);
  const property = (key) => schema()?.properties?.[key];
  const schemaHas = (what, probe) => until(what, async () => probe(schema()) && schema());

  await openPage(page, `${base}#token=${token}`);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).waitFor();
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  const openList = async (name) => {
    await page.locator('.file-tree .file-tree-node', { hasText: name }).first().click();
    await page.locator(`.list-surface[data-item-id="${name}.table.json"] .table-editor, .list-surface .table-editor`).first().waitFor();
    await page.getByRole('button', { name: 'Open Name column menu' }).waitFor();
  };

  // ---- the standard option set, made in the library settings first ----
  await check('a standard option set is made in the library settings and stored in optionsets.json', async () => {
    await page.getByRole('button', { name: 'More views' }).click();
    await page.getByRole('menuitem', { name: 'Settings' }).click();
    await page.getByRole('tree', { name: 'Settings' }).getByText('Option Sets', { exact: true }).first().click();
    await page.getByText('Standard option sets').waitFor();
    await page.getByText('No standard sets yet.').waitFor();
    await page.getByRole('button', { name: 'New standard set' }).click();
    const dialog = page.getByRole('dialog', { name: 'New Standard Set' });
    await dialog.getByRole('textbox', { name: 'Name', exact: true }).fill('Priority');
    await addOptions(dialog, ['High', 'Medium', 'Low']);
    await shot('dark-option-set-dialog');
    await dialog.getByRole('button', { name: 'Save' }).click();
    const sets = await until('optionsets.json', async () => readJson(join(lib, '.vorn', 'optionsets.json'))?.sets?.length && readJson(join(lib, '.vorn', 'optionsets.json')));
    expectEqual(sets.sets.map((s) => [s.name, s.options.map((o) => o.value)]), [['Priority', ['high', 'medium', 'low']]], 'stored sets');
    await page.locator('.option-set-line', { hasText: 'Priority' }).waitFor();
    // The manager shows its options as filled chips even before any list has loaded the grid.
    const chip = await page
      .locator('.option-set-line .option-chip')
      .first()
      .evaluate((el) => ({ fill: getComputedStyle(el).backgroundColor, radius: getComputedStyle(el).borderRadius }));
    if (chip.fill === 'rgba(0, 0, 0, 0)' || chip.radius === '0px') throw new Error(`option chip drawn as plain text: ${JSON.stringify(chip)}`);
    await shot('dark-option-sets');
    await page.getByRole('button', { name: 'Files', exact: true }).click();
  });

  await check('a new empty list opens with its default columns and a schema file', async () => {
    await openList('Tasks');
    const s = await schemaHas('the schema file', (s) => s?.properties?.name);
    expectEqual(Object.keys(s.properties), ['id', 'name', 'status'], 'default columns');
    await shot('dark-empty-list');
  });

  // ---- one column of each type ----
  const added = [
    ['Notes', 'notes', async (d) => choose(page, d, 'Format', 'Long text'), { type: 'string', format: 'long-text' }],
    [
      'Amount',
      'amount',
      async (d) => {
        await choose(page, d, 'Type', 'Number');
        await choose(page, d, 'Format', 'Currency');
        await d.getByRole('textbox', { name: 'Decimal places' }).fill('2');
      },
      { type: 'number', format: 'currency', decimalPlaces: 2 },
    ],
    [
      'Stage',
      'stage',
      async (d) => {
        await choose(page, d, 'Type', 'Select');
        await addOptions(d, ['High Priority!', 'Later', 'high priority']);
        await shot('dark-add-column-select');
        await choose(page, d, 'Default value', 'Later');
      },
      { type: 'array', format: 'single-select', options: [{ value: 'high_priority', label: 'High Priority!', color: '#868e96' }, { value: 'later', label: 'Later', color: '#fa5252' }], optionDisplay: 'text', optionsSource: 'custom', defaultOptionValue: 'later' },
    ],
    [
      'Tags',
      'tags',
      async (d) => {
        await choose(page, d, 'Type', 'Select');
        await choose(page, d, 'Format', 'Multi-select');
        await choose(page, d, 'Start from a standard set', 'Priority');
      },
      { type: 'array', format: 'multi-select', options: [{ value: 'high' }, { value: 'medium' }, { value: 'low' }] },
    ],
    ['Due', 'due', async (d) => choose(page, d, 'Type', 'Date'), { type: 'date', format: 'date-only' }],
    [
      'Owner',
      'owner',
      async (d) => {
        await choose(page, d, 'Type', 'Select');
        await d.getByText('Participants', { exact: true }).click();
        await choose(page, d, 'Default value', 'Ann Lee');
      },
      { type: 'array', format: 'single-select', optionsSource: 'participants', defaultOptionValue: 'u1' },
    ],
    [
      'Project',
      'project',
      async (d) => {
        await choose(page, d, 'Type', 'Link to another record');
        await choose(page, d, 'Link to', 'Projects');
        await choose(page, d, 'Link type', 'Link to one record');
        await d.getByText('Create reverse link').click();
      },
      { type: 'relation', relation: { targetDocumentName: 'Projects', cardinality: 'one' } },
    ],
    [
      'Double',
      'double',
      async (d) => {
        await choose(page, d, 'Value', 'Formula');
        await choose(page, d, 'Result type', 'Number');
        await d.getByPlaceholder('if Status == "Done"', { exact: false }).fill('Amount * 2');
      },
      { type: 'number', computed: { kind: 'formula', expression: 'Amount * 2' } },
    ],
  ];
  let after = 'Status';
  for (const [title, key, fill, expected] of added) {
    await check(`"Add column…" adds ${title}: ${JSON.stringify(expected).slice(0, 90)}`, async () => {
      await addColumn(page, after, title, fill);
      const s = await schemaHas(`${key} in the schema file`, (s) => s?.properties?.[key]);
      const got = s.properties[key];
      expectEqual(got.title, title, 'title');
      for (const [k, v] of Object.entries(expected)) {
        if (k === 'options') expectEqual(canon(got.options.map((o) => (v[0].label ? o : { value: o.value }))), canon(v), `${key}.options`);
        else expectEqual(canon(k === 'relation' ? { targetDocumentName: got.relation.targetDocumentName, cardinality: got.relation.cardinality } : got[k]), canon(v), `${key}.${k}`);
      }
      await page.locator(`.table-grid-header [data-column-key="${key}"]`).waitFor();
      after = title;
    });
  }
  await check('the link made the reverse column in the other list', async () => {
    const projects = await until('Projects schema', async () => readJson(join(lib, '.vorn', 'Projects.schema.json'))?.properties?.tasks && readJson(join(lib, '.vorn', 'Projects.schema.json')));
    expectEqual(projects.properties.tasks.relation.isReverse, true, 'reverse link');
  });

  // ---- a row, then the header menu and its dialogs in both themes ----
  await check('a row typed into the grid is kept with the new columns', async () => {
    await page.getByRole('button', { name: 'Add row', exact: true }).click();
    await page.keyboard.type('Write the plan');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    const rows = await until('the row on disk', async () => existsSync(tasksFile) && rowsOnDisk(tasksFile).length === 1 && rowsOnDisk(tasksFile));
    expectEqual([rows[0].name, rows[0].stage, rows[0].owner, rows[0].project], ['Write the plan', 'later', 'u1', []], 'new row');
  });

  for (const theme of ['dark', 'light']) {
    await check(`header menu and column dialogs look right (${theme})`, async () => {
      await setTheme(page, theme);
      await openColumnMenu(page, 'Double');
      const labels = await page.locator('.row-context-menu [role="menuitem"]').allTextContents();
      expectTrue(labels.includes('Change result type…') && labels.includes('Edit formula…'), `formula menu: ${labels}`);
      await shot(`${theme}-header-menu`);
      await page.keyboard.press('Escape');
      await openColumnMenu(page, 'Stage');
      await menuItem(page, 'Change type…');
      const dialog = page.getByRole('dialog', { name: 'Change Column Type' });
      await dialog.waitFor();
      await dialog.getByText('Changing the type may alter existing data in this column.').waitFor();
      await shot(`${theme}-change-type`);
      // No control keeps the browser's own look.
      const native = await page.evaluate(() =>
        [...document.querySelectorAll('[role="dialog"] input, [role="dialog"] button, [role="dialog"] textarea')]
          .filter((el) => el.offsetParent !== null && !['radio', 'checkbox', 'hidden'].includes(el.type))
          .filter((el) => {
            const cs = getComputedStyle(el);
            return cs.appearance !== 'none' && el.tagName !== 'INPUT' && cs.borderStyle === 'outset';
          }).length,
      );
      expectEqual(native, 0, 'controls in the browser look');
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await openColumnMenu(page, 'Name');
      await menuItem(page, 'Add column…');
      const add = page.getByRole('dialog', { name: 'Add Column' });
      await choose(page, add, 'Type', 'Select');
      await addOptions(add, ['Red one', 'Blue one']);
      // What the dialog's fields stand on: its panel paints the theme's panel colour.
      const bg = await add.getByText('Name', { exact: true }).first().evaluate((el) => {
        for (let e = el; e; e = e.parentElement) {
          const c = getComputedStyle(e).backgroundColor;
          if (c !== 'rgba(0, 0, 0, 0)' && c !== 'transparent') return c;
        }
        return 'none';
      });
      await shot(`${theme}-add-column`);
      await add.getByRole('button', { name: 'Cancel' }).click();
      expectTrue(bg !== 'none', 'the dialog paints no panel');
    });
  }
  await setTheme(page, 'dark');

  // ---- rename, reorder, hide, delete ----
  await check('"Edit name & description…" renames the column in the schema file', async () => {
    await openColumnMenu(page, 'Notes');
    await menuItem(page, 'Edit name & description…');
    const dialog = page.getByRole('dialog', { name: 'Edit Column' });
    await dialog.getByRole('textbox', { name: 'Column Name' }).fill('Details');
    await dialog.getByRole('textbox', { name: 'Description' }).fill('Longer notes');
    await dialog.getByRole('textbox', { name: 'Column Name' }).press('Enter');
    const s = await schemaHas('the new title', (s) => s?.properties?.notes?.title === 'Details');
    expectEqual([s.properties.notes.title, s.properties.notes.description], ['Details', 'Longer notes'], 'renamed');
    await page.getByRole('button', { name: 'Open Details column menu' }).waitFor();
  });

  await check('reordering and hiding in a saved view writes the views file; the schema keeps its columns', async () => {
    await page.locator('.view-selector button').first().click();
    await page.getByRole('menuitem', { name: 'Save view as…' }).click();
    await page.getByPlaceholder('Enter view name').fill('Mine');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.locator('.view-selector button', { hasText: 'Mine' }).waitFor();
    await page.locator('.view-bar button', { hasText: 'Hide fields' }).click();
    await page.getByRole('button', { name: 'Move Details up' }).click();
    await page.getByRole('switch', { name: 'Due' }).setChecked(false, { force: true });
    await page.locator('.view-bar button', { hasText: /hidden field/ }).click();
    await page.locator('.view-selector button').first().click();
    await page.getByRole('menuitem', { name: 'Save view', exact: true }).click();
    const views = await until('the views file', async () => {
      const v = readJson(viewsFile)?.views?.find((x) => x.name === 'Mine');
      return v && v.columns.find((c) => c.key === 'due')?.visible === false && v;
    });
    const order = views.columns.slice().sort((a, b) => a.order - b.order).map((c) => c.key);
    expectTrue(order.indexOf('notes') < order.indexOf('status'), `order ${order}`);
    expectEqual(await page.locator('.table-grid-header [data-column-key="due"]').count(), 0, 'due still shown');
    expectTrue(!!property('due'), 'hiding removed the column from the schema');
  });

  await check('"Delete column" asks, then removes the column from the schema file and the rows', async () => {
    await queue('dialog.message', true);
    await openColumnMenu(page, 'Tags');
    await menuItem(page, 'Delete column');
    await schemaHas('tags gone', (s) => s && !s.properties.tags);
    await page.keyboard.press('Control+s');
    await until('tags gone from the rows', async () => rowsOnDisk(tasksFile).every((r) => !('tags' in r)));
  });

  // ---- type change and undo ----
  await check('a type change that empties cells says so, and one undo brings values and schema back', async () => {
    const detailsCol = await page.evaluate(() => [...document.querySelector('.table-grid-header').children].findIndex((c) => c.getAttribute('data-column-key') === 'notes'));
    await page.locator(`.table-grid-cell[data-row-index="0"][data-col-index="${detailsCol}"]`).click();
    await page.keyboard.type('see the brief');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Control+s');
    await until('the text on disk', async () => rowsOnDisk(tasksFile)[0].notes === 'see the brief');
    const before = alerts.length;
    await openColumnMenu(page, 'Details');
    await menuItem(page, 'Change type…');
    const dialog = page.getByRole('dialog', { name: 'Change Column Type' });
    await choose(page, dialog, 'Type', 'Number');
    await dialog.getByRole('button', { name: 'Change Type' }).click();
    await schemaHas('notes a number', (s) => s?.properties?.notes?.type === 'number');
    await until('the report', async () => alerts.length > before);
    expectEqual(alerts.at(-1), '1 value in "Details" could not be read as Number and was cleared. Undo (Ctrl+Z) brings it back.', 'report');
    await page.keyboard.press('Control+s');
    await until('0 on disk', async () => rowsOnDisk(tasksFile)[0].notes === 0);
    await page.getByRole('button', { name: 'Undo' }).click();
    const s = await schemaHas('notes text again', (s) => s?.properties?.notes?.type === 'string');
    expectEqual([s.properties.notes.format, s.properties.notes.title], ['long-text', 'Details'], 'schema back');
    await page.keyboard.press('Control+s');
    await until('the text back on disk', async () => rowsOnDisk(tasksFile)[0].notes === 'see the brief');
  });

  // ---- type changes that keep what the cells showed, and ones that say what they changed ----
  const colOf = (key) => page.evaluate((k) => [...document.querySelector('.table-grid-header').children].findIndex((c) => c.getAttribute('data-column-key') === k), key);
  const gridCell = async (key) => page.locator(`.table-grid-cell[data-row-index="0"][data-col-index="${await colOf(key)}"]`);
  const changeType = async (title, type, format) => {
    await openColumnMenu(page, title);
    await menuItem(page, 'Change type…');
    const dialog = page.getByRole('dialog', { name: 'Change Column Type' });
    await choose(page, dialog, 'Type', type);
    if (format) await choose(page, dialog, 'Format', format);
    await dialog.getByRole('button', { name: 'Change Type' }).click();
    await dialog.waitFor({ state: 'detached' });
  };
  await check('a select and a link changed to text keep their labels and the linked names, without a warning', async () => {
    await (await gridCell('stage')).click();
    await page.keyboard.type('High');
    await page.keyboard.press('Enter');
    await (await gridCell('project')).click();
    await page.keyboard.type('Apo');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    await until('the picks on disk', async () => rowsOnDisk(tasksFile)[0].stage === 'high_priority' && rowsOnDisk(tasksFile)[0].project?.[0] === 'p1');
    const before = alerts.length;
    await changeType('Stage', 'Text');
    await schemaHas('stage a text', (s) => s?.properties?.stage?.type === 'string');
    await until('the label in the cell', async () => ((await (await gridCell('stage')).textContent()) ?? '').trim() === 'High Priority!');
    await changeType('Project', 'Text');
    await schemaHas('project a text', (s) => s?.properties?.project?.type === 'string');
    await until('the linked name in the cell', async () => ((await (await gridCell('project')).textContent()) ?? '').trim() === 'Apollo');
    await page.keyboard.press('Control+s');
    await untilEqual(() => [rowsOnDisk(tasksFile)[0].stage, rowsOnDisk(tasksFile)[0].project], ['High Priority!', 'Apollo'], 'the texts on disk');
    expectEqual(alerts.slice(before), [], 'warnings');
  });

  await check('a change that rounds a number says how many cells it changed', async () => {
    await (await gridCell('amount')).click();
    await page.keyboard.type('3.5');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    await until('3.5 on disk', async () => rowsOnDisk(tasksFile)[0].amount === 3.5);
    const before = alerts.length;
    await changeType('Amount', 'Number', 'Integer');
    await until('the report', async () => alerts.length > before);
    expectEqual(alerts.at(-1), '1 value in "Amount" changed to fit Number, such as "3.5" to "4". Undo (Ctrl+Z) brings it back.', 'report');
    await page.keyboard.press('Control+s');
    await until('4 on disk', async () => rowsOnDisk(tasksFile)[0].amount === 4);
  });

  await check('"Track changes" tells how to set who you are; its four columns stay hidden in the open grid', async () => {
    const headerKeys = () => page.$$eval('.table-grid-header-cell[data-column-key]', (cells) => cells.map((c) => c.getAttribute('data-column-key')));
    const shown = await headerKeys();
    await page.getByRole('button', { name: 'List settings' }).click();
    const track = page.locator('.list-settings-panel').getByRole('checkbox', { name: 'Track changes' });
    await page.locator('.list-settings-panel').getByText('Set who you are in Settings › Participants to record who changed each row.').waitFor();
    await shot('dark-list-settings-tracking');
    await track.click();
    await page.keyboard.press('Escape');
    await schemaHas('the tracking columns', (s) => s?.properties?.modified_by);
    const views = await until('the views hide them', async () => {
      const v = readJson(viewsFile);
      return v?.views?.every((view) => view.columns.some((c) => c.key === 'modified_by' && c.visible === false)) && v;
    });
    expectTrue(views.views.length > 0, 'views');
    await until('the grid without them', async () => JSON.stringify(await headerKeys()) === JSON.stringify(shown));
    expectEqual(await page.locator('.view-selector-modified').count(), 0, 'the view marked changed');
    // Off again, as the rest of this run expects the list without them.
    await queue('dialog.message', true);
    await page.getByRole('button', { name: 'List settings' }).click();
    await track.click();
    await page.keyboard.press('Escape');
    await schemaHas('no tracking columns', (s) => s && !s.properties.modified_by);
  });

  // ---- the option set in a second list ----
  await check('the same standard set fills a column in a second list', async () => {
    await openList('Projects');
    await addColumn(page, 'Name', 'Urgency', async (d) => {
      await choose(page, d, 'Type', 'Select');
      await choose(page, d, 'Start from a standard set', 'Priority');
    });
    const p = await until('Projects schema', async () => readJson(join(lib, '.vorn', 'Projects.schema.json'))?.properties?.urgency);
    expectEqual(p.options.map((o) => o.label), ['High', 'Medium', 'Low'], 'copied options');
    await openList('Tasks');
  });

  // ---- list settings ----
  for (const theme of ['dark', 'light']) {
    await check(`the list settings panel (${theme})`, async () => {
      await setTheme(page, theme);
      await page.getByRole('button', { name: 'List settings' }).click();
      await page.locator('.list-settings-panel').getByText('List settings').waitFor();
      const width = await page.locator('.list-settings-panel').evaluate((el) => el.getBoundingClientRect().width);
      expectEqual(Math.round(width), 320, 'panel width');
      await shot(`${theme}-list-settings`);
      await page.keyboard.press('Escape');
      await page.locator('.list-settings-panel').waitFor({ state: 'detached' });
    });
  }
  await setTheme(page, 'dark');

  await check('list settings: row numbers and the details panel go into the schema file; the button is marked active', async () => {
    await page.getByRole('button', { name: 'List settings' }).click();
    await page.getByRole('checkbox', { name: 'Show row numbers' }).click();
    await schemaHas('showRowNumbers', (s) => s?.showRowNumbers === true);
    await page.getByRole('checkbox', { name: 'Show details panel' }).click();
    await schemaHas('showDetailsPanel', (s) => s?.showDetailsPanel === true);
    await page.keyboard.press('Escape');
    expectTrue(await page.getByRole('button', { name: 'List settings' }).evaluate((b) => b.classList.contains('active')), 'button not active');
    await page.locator('.table-grid-header-cell').nth(1).waitFor();
    await page.getByText('Click a row to see its details here.').waitFor();
  });

  await check('agent settings store the instructions; the workflow switch marks the list', async () => {
    await page.getByRole('button', { name: 'List settings' }).click();
    await page.getByRole('button', { name: 'Agent settings…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Agent settings' });
    await dialog.getByRole('textbox', { name: 'Agent instructions' }).fill('Close the row when done.');
    await shot('dark-agent-settings');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await schemaHas('the instructions', (s) => s?.agentHandoffInstructions === 'Close the row when done.');
    await page.getByRole('button', { name: 'List settings' }).click();
    // The switch saves the list at once, as the Workflows panel reads it from the file.
    const box = page.getByRole('checkbox', { name: 'Track this list as a workflow' });
    await box.click();
    await until('the switch on', () => box.isChecked());
    await page.keyboard.press('Escape');
    await until('workflow metadata', async () => readJson(tasksFile)?.metadata?.kind === 'workflow');
  });

  // ---- row details ----
  for (const theme of ['dark', 'light']) {
    await check(`the row details panel edits a cell and the grid shows it (${theme})`, async () => {
      await setTheme(page, theme);
      await page.locator('.table-grid-row[data-row-id]').first().click({ position: { x: 12, y: 10 } });
      const panel = page.locator('.row-details-panel');
      const name = panel.getByRole('textbox', { name: 'Name', exact: true });
      await name.waitFor();
      const text = `Plan (${theme})`;
      await name.fill(text);
      await shot(`${theme}-row-details`);
      await panel.getByRole('button', { name: 'Details', exact: true }).click();
      const col = await page.evaluate(() => [...document.querySelector('.table-grid-header').children].findIndex((c) => c.getAttribute('data-column-key') === 'name'));
      await until('the grid shows the edit', async () => ((await page.locator(`.table-grid-cell[data-row-index="0"][data-col-index="${col}"]`).textContent()) ?? '').includes(text));
      const w = await panel.evaluate((el) => el.getBoundingClientRect().width);
      expectEqual(Math.round(w), 320, 'panel width');
      await page.keyboard.press('Control+s');
      await until('the edit on disk', async () => rowsOnDisk(tasksFile)[0].name === text);
    });
  }

  // ---- the long-text field of the details panel ----
  const mdPanel = page.locator('.row-details-panel');
  const mdDisplay = mdPanel.locator('.markdown-field-display');
  const mdEditor = mdPanel.locator('.markdown-field-editor');
  const leaveField = async () => {
    await mdPanel.locator('.row-details-header span').click();
    await mdEditor.waitFor({ state: 'detached' });
  };
  const showRow = async () => {
    await page.locator('.table-grid-row[data-row-id]').first().click({ position: { x: 12, y: 10 } });
    await mdDisplay.waitFor();
  };
  await check('long text: typed with the Bold button, written as Markdown and shown rendered', async () => {
    await setTheme(page, 'dark');
    await showRow();
    expectEqual(await mdDisplay.locator('.markdown-reading-view.markdown-field').innerText(), 'see the brief', 'the rendered text');
    await mdDisplay.click();
    const content = mdEditor.locator('.cm-content');
    await until('the editor has the focus', () => content.evaluate((el) => el.contains(document.activeElement)));
    // The caret starts at the end of the text.
    await page.keyboard.type(' ');
    await mdEditor.getByRole('button', { name: 'Bold' }).click();
    await page.keyboard.type('urgent');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('- [ ] call Ann');
    const looks = await mdEditor.evaluate((box) => {
      const tools = [...box.querySelectorAll('.markdown-field-tool')];
      const px = (el, prop) => getComputedStyle(el)[prop];
      return {
        tools: tools.map((t) => [t.getAttribute('aria-label'), t.title, px(t, 'width'), px(t, 'height'), px(t.querySelector('svg'), 'width')]),
        groups: box.querySelectorAll('.markdown-field-toolbar-group').length,
        maxHeight: px(box.querySelector('.cm-editor'), 'maxHeight'),
        gutters: box.querySelectorAll('.cm-gutters').length,
        focused: box.contains(document.activeElement),
      };
    });
    const names = ['Bold', 'Italic', 'Bullet list', 'Numbered list', 'Checklist', 'Heading', 'Link'];
    expectEqual(looks.tools, names.map((n) => [n, n, '26px', '26px', '14px']), 'toolbar buttons');
    expectEqual([looks.groups, looks.maxHeight, looks.gutters, looks.focused], [3, '260px', 0, true], 'toolbar groups, height, gutters, focus');
    await shot('dark-markdown-field-edit');
    // The note editor's context menu opens at the pointer, above everything, and Escape closes it.
    await content.click({ button: 'right', position: { x: 40, y: 10 } });
    const menu = page.locator('.markdown-field-layer .editor-context-menu');
    await menu.getByRole('button', { name: 'Bold' }).waitFor();
    await shot('dark-markdown-field-menu');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    expectEqual(await mdEditor.count(), 1, 'the editor after the menu');
    await leaveField();
    await page.keyboard.press('Control+s');
    const expected = 'see the brief **urgent**\n- [ ] call Ann';
    await until('the Markdown on disk', async () => rowsOnDisk(tasksFile)[0].notes === expected);
    const shown = mdDisplay.locator('.markdown-reading-view.markdown-field');
    expectEqual(await shown.locator('strong').innerText(), 'urgent', 'bold rendered');
    expectEqual(await shown.locator('input[type="checkbox"]').count(), 1, 'the task box');
    await shot('dark-markdown-field-display');
  });

  await check('long text: a task box ticked in the display lands in the file without opening the editor', async () => {
    await mdDisplay.locator('input[type="checkbox"]').click();
    await until('the box ticked', () => mdDisplay.locator('input[type="checkbox"]').isChecked());
    expectEqual(await mdEditor.count(), 0, 'the editor opened');
    await mdPanel.locator('.row-details-header span').click();
    await page.keyboard.press('Control+s');
    await until('the ticked task on disk', async () => rowsOnDisk(tasksFile)[0].notes === 'see the brief **urgent**\n- [x] call Ann');
  });

  await check('long text: the editor scrolls past 260 px; white space alone shows "Empty"', async () => {
    await mdDisplay.press('Enter');
    const content = mdEditor.locator('.cm-content');
    await until('the editor has the focus', () => content.evaluate((el) => el.contains(document.activeElement)));
    await page.keyboard.insertText(Array.from({ length: 30 }, (_, i) => `\nline ${i + 1}`).join(''));
    const box = await mdEditor.locator('.cm-editor').evaluate((el) => ({ h: el.getBoundingClientRect().height, scrolls: el.querySelector('.cm-scroller').scrollHeight > el.querySelector('.cm-scroller').clientHeight }));
    expectTrue(box.h <= 260 && box.scrolls, `editor ${JSON.stringify(box)}`);
    await page.keyboard.press('Control+a');
    await page.keyboard.type('   ');
    await leaveField();
    expectEqual(await mdDisplay.locator('.markdown-field-empty').innerText(), 'Empty', 'the empty text');
    await shot('dark-markdown-field-empty');
    await page.keyboard.press('Control+s');
    await until('the blank text on disk', async () => rowsOnDisk(tasksFile)[0].notes === '   ');
  });

  await check('long text in the light theme: display, editor and empty look', async () => {
    await setTheme(page, 'light');
    await shot('light-markdown-field-empty');
    await mdDisplay.click();
    await until('the editor has the focus', () => mdEditor.locator('.cm-content').evaluate((el) => el.contains(document.activeElement)));
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText('## Plan\nsee the brief **urgent**\n- [x] call Ann\n- [ ] book [the room](https://example.com)');
    await shot('light-markdown-field-edit');
    await leaveField();
    await mdDisplay.locator('strong').waitFor();
    await shot('light-markdown-field-display');
    await setTheme(page, 'dark');
  });

  await check('the record dialog: closing with changes asks, "Save" writes the row', async () => {
    await setTheme(page, 'dark');
    await page.locator('.table-grid-row[data-row-id]').first().click({ button: 'right', position: { x: 60, y: 10 } });
    await page.getByRole('menuitem', { name: 'Edit row details…' }).click();
    const dialog = page.getByRole('dialog', { name: /Edit Record/ });
    await dialog.waitFor();
    await dialog.getByRole('textbox', { name: 'Name', exact: true }).fill('Plan (record)');
    // The long-text field edits inside the dialog too.
    await dialog.locator('.markdown-field-display').click();
    const content = dialog.locator('.markdown-field-editor .cm-content');
    await until('the dialog editor has the focus', () => content.evaluate((el) => el.contains(document.activeElement)));
    await page.keyboard.type(' now');
    await shot('dark-record-dialog-markdown');
    await dialog.getByRole('button', { name: 'Reorder fields' }).click();
    expectTrue(await dialog.getByRole('button', { name: 'Move field up' }).first().isDisabled(), 'the first field moves up');
    await shot('dark-record-dialog');
    await setTheme(page, 'light').catch(() => {});
    await queue('dialog.message', true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+s');
    await until('the record on disk', async () => rowsOnDisk(tasksFile)[0].name === 'Plan (record)');
    expectTrue(rowsOnDisk(tasksFile)[0].notes.endsWith('(https://example.com) now'), `notes ${rowsOnDisk(tasksFile)[0].notes}`);
    await setTheme(page, 'dark');
  });

  await check('no script errors in the page', async () => {
    expectEqual(pageErrors, [], 'page errors');
  });
});
