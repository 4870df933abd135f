#!/usr/bin/env node
// End-to-end checks of the list grid's looks and keyboard over a list with every column type, in
// both themes: the active cell's outline and the range's background, numbers right-aligned under
// right-aligned headers, header and body columns at the same places, option chips in their own
// readable colours, a wrapped 5-line text that grows its row, editors that keep typed dates and
// signs, Ctrl+F and the row menu's inserts that keep typed text, the copied multi-select cells, and
// no control left in the browser's own look. Screenshots of every state (grid, range, each editor,
// row menu, each view-bar panel, grouped rows, calendar, cross-tab, frozen columns scrolled sideways)
// in dark and light at 1400 and 800 px go to the out folder. Then, by keyboard and mouse with the file
// read back after each save: the row details panel and the record dialog show and keep multi-select
// picks, the recurrence cell searches what is typed, unreadable typed numbers and dates keep the old
// value and say why, Escape drops a multi-select edit's picks, an open editor's pills stay inside it,
// "Add row" adds at the end, ratings show as stars, date-times fit, groups without a value are
// labelled, the header stays opaque under scrolled rows and no emoji stands in for an icon.
// Against `vorn-invoke --listen`; builds nothing.
//
//   node ui/e2e/listgrid.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, expectEqual, expectTrue, invoker, openPage, outDir, runE2E, settled, shootFailures, sleep, styleOf, until, watchPage } from './harness.mjs';
import { realUseChecks } from './checks/listgrid-use.mjs';

const options = (pairs) => pairs.map(([value, label, color]) => ({ value, label, color }));
const schema = {
  $schema: 'http://json-schema.org/draft-07/schema#',
  title: 'Everything',
  type: 'object',
  primaryField: 'name',
  properties: {
    id: { type: 'string', title: 'Id' },
    name: { type: 'string', title: 'Name' },
    notes: { type: 'string', format: 'long-text', title: 'Notes', wrapText: true },
    status: {
      type: 'array',
      format: 'single-select',
      title: 'Status',
      options: options([
        ['todo', 'Todo', '#228be6'],
        ['doing', 'Doing', '#fab005'],
        ['done', 'Done', '#40c057'],
        ['blocked', 'Blocked', '#fa5252'],
      ]),
    },
    tags: {
      type: 'array',
      format: 'multi-select',
      title: 'Tags',
      options: options([
        ['red', 'Urgent', '#fa5252'],
        ['purple', 'Design', '#7950f2'],
        ['cyan', 'Ops', '#15aabf'],
        ['orange', 'Later', '#fd7e14'],
      ]),
    },
    count: { type: 'number', format: 'integer', title: 'Count' },
    price: { type: 'number', format: 'currency', decimalPlaces: 2, title: 'Price' },
    share: { type: 'number', format: 'percentage', title: 'Share' },
    effort: { type: 'number', format: 'duration', title: 'Effort' },
    due: { type: 'date', format: 'date-only', title: 'Due' },
    at: { type: 'date', format: 'date-time', title: 'At' },
    time: { type: 'date', format: 'time-only', title: 'Time' },
    done: { type: 'boolean', format: 'checkbox', title: 'Done' },
    star: { type: 'boolean', format: 'star', title: 'Star' },
    site: { type: 'string', format: 'url', title: 'Site' },
    mail: { type: 'string', format: 'email', title: 'Mail' },
    repeat: { type: 'array', format: 'single-select', optionsSource: 'recurrence', title: 'Repeat' },
    people: { type: 'relation', title: 'People', relation: { targetDocumentName: 'People', cardinality: 'many' } },
    rate: { type: 'number', format: 'rating', title: 'Rate' },
    files: { type: 'string', format: 'folder', title: 'Files' },
    total: { type: 'number', title: 'Total', computed: { kind: 'formula', expression: 'count * 2' } },
    broken: { type: 'string', title: 'Broken', computed: { kind: 'formula', expression: 'count +' } },
  },
  additionalProperties: true,
};
const columns = ['id', 'name', 'notes', 'status', 'tags', 'count', 'price', 'share', 'effort', 'due', 'at', 'time', 'done', 'star', 'site', 'mail', 'repeat', 'people', 'rate', 'files', 'parentId'];
const fiveLines = 'First line of notes\nsecond line\nthird line\nfourth line\nfifth line';
const seeded = [
  ['r1', 'Plan the launch', fiveLines, 'todo', ['red', 'purple'], 12, 1250.5, 40, 90, '2024-05-01', '2024-05-01T09:15', '09:30', true, true, 'https://example.com', 'ann@example.com', 'FREQ=WEEKLY;INTERVAL=1', ['p1'], 4, '', null],
  ['r2', 'Write the docs', 'Short note', 'doing', ['cyan'], 3, 19.99, 75, 480, '2024-05-08', '2024-05-08T14:00', '14:00', false, false, '', 'bo@example.com', '', ['p1', 'p2'], 2, '', null],
  ['r5', 'Proofread', '', 'todo', [], 1, 2, 0, 15, '', '', '', false, false, '', '', '', [], 0, '', 'r2'],
  ['r3', 'Fix the build', '', 'done', [], 0, 0, 100, 30, '', '', '', true, false, '', '', 'FREQ=DAILY;INTERVAL=1', [], 5, '', null],
  ['r4', 'Ask legal', 'Waiting', 'blocked', ['orange', 'red'], 7, 5, 10, 0, '2024-06-20', '2024-06-20T08:00', '', false, true, '', '', '', ['p2'], 1, '', null],
];
const peopleSchema = {
  $schema: 'http://json-schema.org/draft-07/schema#',
  title: 'People',
  type: 'object',
  primaryField: 'name',
  properties: { id: { type: 'string', title: 'Id' }, name: { type: 'string', title: 'Name' } },
  additionalProperties: true,
};

function rowsOnDisk(path) {
  const table = JSON.parse(readFileSync(path, 'utf8'));
  return table.rows.map((cells) => Object.fromEntries(table.columns.map((c, i) => [c, cells[i]])));
}

// ---- colours ----
// rgb(), rgba() and the color(srgb …) form that color-mix() computes to.
function parseColor(text) {
  let m = /rgba?\(([^)]+)\)/.exec(text);
  if (m) {
    const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r, g, b, a };
  }
  m = /color\(srgb ([^)]+)\)/.exec(text);
  if (!m) throw new Error(`unreadable colour ${text}`);
  const [r, g, b, a = 1] = m[1].split(/[ /]+/).filter(Boolean).map(Number);
  return { r: r * 255, g: g * 255, b: b * 255, a };
}
const over = (top, under) => ({
  r: top.r * top.a + under.r * (1 - top.a),
  g: top.g * top.a + under.g * (1 - top.a),
  b: top.b * top.a + under.b * (1 - top.a),
  a: 1,
});
const luminance = ({ r, g, b }) => {
  const lin = (v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
};
const contrast = (a, b) => {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
};

// ---- page helpers ----
const colIndex = (page, key) =>
  page.evaluate((k) => [...document.querySelector('.table-grid-header').children].findIndex((c) => c.getAttribute('data-column-key') === k), key);
async function cell(page, row, key) {
  const c = await colIndex(page, key);
  return page.locator(`.table-grid-cell[data-row-index="${row}"][data-col-index="${c}"]`);
}
const cellText = async (page, row, key) => ((await (await cell(page, row, key)).textContent()) ?? '').trim();
const tabDirty = (page) => page.$$eval('[role="tablist"] [role="tab"] .tab-dirty', (marks) => marks.length > 0);

async function saveViewAs(page, name, kind) {
  await page.locator('.view-selector button').first().click();
  await page.getByRole('menuitem', { name: 'Save view as…' }).click();
  await page.getByPlaceholder('Enter view name').fill(name);
  await page.locator('.save-view-as-kind label', { hasText: kind }).click();
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.locator('.view-selector button', { hasText: name }).waitFor();
}
async function switchView(page, name) {
  await page.locator('.view-selector button').first().click();
  await page.getByRole('menuitem', { name }).click();
  await page.locator('.view-selector button', { hasText: name }).waitFor();
}
async function setTheme(page, theme) {
  const light = await page.evaluate(() => document.body.classList.contains('light-mode'));
  if ((theme === 'light') === light) return;
  await page.getByRole('button', { name: theme === 'light' ? 'Switch to light mode' : 'Switch to dark mode' }).click();
  await until(`the ${theme} theme`, async () => (await page.evaluate(() => document.body.classList.contains('light-mode'))) === (theme === 'light'));
  await settled(page);
}
async function closeAll(page) {
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('Escape');
    await sleep(60);
  }
}

await runE2E({ name: 'listgrid' }, async ({ home, base, token, queue, launch }) => {
  const context = await launch({ width: 1400, height: 820 });
  const page = await context.newPage();
  shootFailures(page, 'listgrid-');
  const { errors: pageErrors, alerts } = watchPage(page);
  const shot = (name) => page.screenshot({ path: join(outDir, `listgrid-${name}.png`) });

  const lib = join(home, 'Lists');
  const listFile = join(lib, 'Everything.table.json');
  mkdirSync(lib, { recursive: true });
  writeFileSync(listFile, JSON.stringify({ tags: [], markdown: '', columns, rows: seeded }, null, 2));
  writeFileSync(join(lib, 'People.table.json'), JSON.stringify({ tags: [], markdown: '', columns: ['id', 'name'], rows: [['p1', 'Ann'], ['p2', 'Bo']] }, null, 2));

  await openPage(page, `${base}#token=${token}`);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).waitFor();
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  const fileRow = page.locator('.file-tree .file-tree-node', { hasText: 'Everything' }).first();
  await fileRow.waitFor();
  await invoker(page)('vorn_write_schema', { libraryPath: lib, documentName: 'Everything', schema });
  await invoker(page)('vorn_write_schema', { libraryPath: lib, documentName: 'People', schema: peopleSchema });

  await check('the list with every column type opens as a grid', async () => {
    await fileRow.click();
    await page.locator('.list-surface .table-editor').waitFor();
    await until('the rows', async () => (await page.locator('.table-grid-row[data-row-id]').count()) === seeded.length);
    await until('the linked names', async () => (await cellText(page, 0, 'people')) === 'Ann');
    await shot('dark-1400-grid');
  });

  await check('header and body columns stand at the same places; numbers are right-aligned under right-aligned headers', async () => {
    const geometry = await page.evaluate(() => {
      const header = [...document.querySelector('.table-grid-header').children].map((c) => c.getBoundingClientRect());
      const row = document.querySelector('.table-grid-row[data-row-id]');
      const body = [...row.children].map((c) => c.getBoundingClientRect());
      return { header: header.map((r) => [r.left, r.width]), body: body.map((r) => [r.left, r.width]) };
    });
    expectEqual(geometry.header.slice(0, geometry.body.length), geometry.body, 'header and body cell boxes');
    const sizes = await page.evaluate(() => {
      const pick = (el, names) => names.map((n) => getComputedStyle(el).getPropertyValue(n)).join(' ');
      const head = document.querySelector('.table-grid-header > [data-column-key="name"]');
      const body = document.querySelector('.table-grid-row[data-row-id] > .table-grid-cell[data-col-index]');
      const heights = [...document.querySelectorAll('.table-grid-row[data-row-id]')].map((r) => Math.round(r.getBoundingClientRect().height));
      return { head: pick(head, ['padding-top', 'padding-left', 'font-size', 'font-weight']), body: pick(body, ['padding-top', 'padding-left', 'font-size', 'align-items']), heights };
    });
    expectEqual(sizes.head, '4px 8px 13px 500', 'header cell padding, size and weight');
    expectEqual(sizes.body, '0px 8px 13px center', 'body cell padding, size and alignment');
    expectEqual(sizes.heights.slice(1), sizes.heights.slice(1).map(() => 32), 'rows of one line are 32 px high');
    for (const key of ['count', 'price', 'share', 'effort']) {
      const c = await colIndex(page, key);
      const m = await page.evaluate((col) => {
        const head = document.querySelector(`.table-grid-header > :nth-child(${col + 1})`);
        const label = head.querySelector('.table-grid-header-label').getBoundingClientRect();
        const cellEl = document.querySelector(`.table-grid-cell[data-row-index="0"][data-col-index="${col}"]`);
        const text = cellEl.querySelector('.cell-display');
        const range = document.createRange();
        range.selectNodeContents(text);
        const t = range.getBoundingClientRect();
        const box = cellEl.getBoundingClientRect();
        return { align: getComputedStyle(text).textAlign, justify: getComputedStyle(head).justifyContent, labelRight: label.right, textRight: t.right, cellRight: box.right };
      }, c);
      expectEqual([m.align, m.justify], ['right', 'flex-end'], `${key} alignment`);
      expectTrue(m.cellRight - m.textRight <= 10 && Math.abs(m.labelRight - m.textRight) <= 4, `${key}: text ends at ${m.textRight}, label at ${m.labelRight}, cell at ${m.cellRight}`);
    }
  });

  const chipCheck = async (theme) => {
    const chips = await page.evaluate(() => {
      // What the chip stands on: the nearest ancestor that paints a background.
      const under = (el) => {
        for (let e = el.parentElement; e; e = e.parentElement) {
          const bg = getComputedStyle(e).backgroundColor;
          if (!/rgba\([^)]*,\s*0\)$/.test(bg) && bg !== 'transparent') return bg;
        }
        return 'rgb(255, 255, 255)';
      };
      return [...document.querySelectorAll('.table-grid-row[data-row-id]:not(:hover) .option-chip')].map((c) => {
        const cs = getComputedStyle(c);
        return { label: c.textContent, bg: cs.backgroundColor, fg: cs.color, rowBg: under(c) };
      });
    });
    const byLabel = new Map(chips.map((c) => [c.label, c]));
    const colours = ['Todo', 'Doing', 'Done', 'Blocked'].map((l) => byLabel.get(l)?.bg);
    expectEqual(new Set(colours).size, 4, `four statuses in four colours (${theme}): ${JSON.stringify(colours)}`);
    expectTrue(byLabel.get('Urgent')?.bg !== byLabel.get('Design')?.bg, `two tags in two colours (${theme})`);
    for (const c of chips) {
      const fill = over(parseColor(c.bg), parseColor(c.rowBg));
      const ratio = contrast(parseColor(c.fg), fill);
      expectTrue(ratio >= 4.5, `${c.label} (${theme}): contrast ${ratio.toFixed(2)} of ${c.fg} on ${c.bg} over ${c.rowBg}`);
    }
  };
  await check('options of different colours show different chips, their text readable (4.5:1) in the dark theme', () => chipCheck('dark'));

  await check('a 5-line text grows its row and does not overlap the next row', async () => {
    const c = await colIndex(page, 'notes');
    const m = await page.evaluate((col) => {
      const cellEl = document.querySelector(`.table-grid-cell[data-row-index="0"][data-col-index="${col}"]`);
      const row = cellEl.closest('.table-grid-row').getBoundingClientRect();
      const text = cellEl.querySelector('.cell-display').getBoundingClientRect();
      const next = document.querySelector('.table-grid-cell[data-row-index="1"]').closest('.table-grid-row').getBoundingClientRect();
      return { rowTop: row.top, rowBottom: row.bottom, textBottom: text.bottom, nextTop: next.top, lineHeight: parseFloat(getComputedStyle(cellEl.querySelector('.cell-display')).lineHeight) };
    }, c);
    expectTrue(m.textBottom <= m.rowBottom + 0.5 && m.rowBottom <= m.nextTop + 0.5, `text ends at ${m.textBottom}, row at ${m.rowBottom}, next row starts at ${m.nextTop}`);
    expectTrue(m.rowBottom - m.rowTop >= 5 * m.lineHeight, `row height ${m.rowBottom - m.rowTop} for five lines of ${m.lineHeight}`);
    // Sorted, the tall row moves and keeps its height; no two rows overlap.
    await page.locator('.view-bar').getByRole('button', { name: 'Sort', exact: true }).click();
    await page.getByText('Add sort').click();
    await closeAll(page);
    await until('the sorted rows', async () => (await cellText(page, 0, 'name')) === 'Ask legal');
    // The moved rows are measured again after they are drawn: the boxes once the tall row has its height back.
    const rowBoxes = () => page.$$eval('.table-grid-row[data-row-id]', (rows) => rows.map((r) => [r.getBoundingClientRect().top, r.getBoundingClientRect().bottom]).sort((a, b) => a[0] - b[0]));
    const boxes = await until('the tall row measured', async () => {
      const b = await rowBoxes();
      return b.some(([top, bottom]) => bottom - top >= 5 * m.lineHeight) ? b : null;
    }).catch(rowBoxes);
    for (let i = 1; i < boxes.length; i++) expectTrue(boxes[i][0] >= boxes[i - 1][1] - 0.5, `sorted rows overlap: ${JSON.stringify(boxes)}`);
    expectTrue(boxes.some(([top, bottom]) => bottom - top >= 5 * m.lineHeight), `the tall row after sorting: ${JSON.stringify(boxes)}`);
    await page.locator('.view-bar').getByRole('button', { name: 'Sort (1 applied)' }).click();
    await page.getByText('Clear all').click();
    await closeAll(page);
    await until('the list order', async () => (await cellText(page, 0, 'name')) === 'Plan the launch');
  });

  await check('the tree column: a chevron before a parent\'s label, a spacer before the others, one line each, the sub-row indented', async () => {
    const c = await colIndex(page, 'name');
    const tree = await page.evaluate((col) =>
      [0, 1, 2, 3].map((r) => {
        const cellEl = document.querySelector(`.table-grid-cell[data-row-index="${r}"][data-col-index="${col}"]`);
        const lead = cellEl.firstElementChild;
        const text = cellEl.querySelector('.cell-display').getBoundingClientRect();
        const box = cellEl.getBoundingClientRect();
        return { lead: lead.className.baseVal ?? lead.className, textLeft: Math.round(text.left - box.left), oneLine: text.height <= 24 };
      }),
    c);
    expectEqual(tree.map((t) => [t.lead.includes('grid-expander-spacer') ? 'spacer' : t.lead.includes('grid-expander') ? 'chevron' : t.lead, t.oneLine]), [['spacer', true], ['chevron', true], ['spacer', true], ['spacer', true]], 'tree cells');
    expectEqual([tree[0].textLeft, tree[1].textLeft, tree[2].textLeft - tree[1].textLeft], [28, 28, 16], 'label offsets');
    await shot('dark-1400-tree');
  });

  await check('computed cells are dimmed; a formula error shows "Error" in the error colour with the help cursor', async () => {
    const looks = await page.evaluate(() => {
      const cs = (el) => getComputedStyle(el);
      const plain = document.querySelector('.table-grid-row[data-row-id] .cell-display');
      const number = document.querySelector('.computed-cell--number');
      const error = document.querySelector('.computed-cell--error');
      return {
        plain: cs(plain).color,
        number: [number.textContent, cs(number).color, cs(number).textAlign],
        error: [error.textContent, cs(error).color, cs(error).cursor, !!error.getAttribute('title')],
      };
    });
    expectEqual(looks.number[0], '24', 'Total of the first row');
    expectTrue(looks.number[1] !== looks.plain && looks.number[2] === 'right', `computed number: ${JSON.stringify(looks.number)} against ${looks.plain}`);
    const red = parseColor(looks.error[1]);
    expectTrue(looks.error[0] === 'Error' && red.r > 200 && red.g < 140 && looks.error[2] === 'help' && looks.error[3], `formula error: ${JSON.stringify(looks.error)}`);
  });

  await check('the active cell has a visible outline; a range has a background unlike other cells', async () => {
    await (await cell(page, 1, 'name')).click();
    const active = await page.evaluate(() => {
      const el = document.querySelector('.cell-active');
      const cs = getComputedStyle(el);
      return { style: cs.outlineStyle, width: parseFloat(cs.outlineWidth), color: cs.outlineColor, focused: document.activeElement === el };
    });
    expectTrue(active.style === 'solid' && active.width >= 2 && parseColor(active.color).a > 0.5 && active.focused, `active cell: ${JSON.stringify(active)}`);
    await (await cell(page, 2, 'status')).click({ modifiers: ['Shift'] });
    const range = await page.evaluate(() => {
      const inside = document.querySelector('.cell-range-selected');
      const outside = document.querySelector('.table-grid-row[data-row-id] > .table-grid-cell:not(.cell-range-selected):not(.table-grid-cell--lead)');
      return { count: document.querySelectorAll('.cell-range-selected').length, inside: getComputedStyle(inside).backgroundColor, outside: getComputedStyle(outside).backgroundColor };
    });
    expectEqual(range.count, 2 * 3, 'cells in the range');
    expectTrue(range.inside !== range.outside && parseColor(range.inside).a > 0, `range ${range.inside} vs ${range.outside}`);
    await shot('dark-1400-range');
  });

  await check('a typed 2024-06-01 is stored as that date; a date-time keeps its time of day', async () => {
    await (await cell(page, 0, 'due')).click();
    await page.keyboard.type('2024-06-01');
    await page.locator('.cell-editing input.date-cell').waitFor();
    expectEqual(await page.locator('.cell-editing input.date-cell').inputValue(), '2024-06-01', 'typed text');
    await page.keyboard.press('Enter');
    await (await cell(page, 0, 'at')).click();
    await page.keyboard.type('2024-06-01');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    await until('the saved dates', async () => rowsOnDisk(listFile)[0].at === '2024-06-01T09:15');
    expectEqual(rowsOnDisk(listFile)[0].due, '2024-06-01', 'date');
  });

  await check('typed -3, .5 and 1,000 are stored as those numbers; text that is no number changes nothing', async () => {
    await (await cell(page, 0, 'count')).click();
    await page.keyboard.type('-3');
    await page.keyboard.press('Enter');
    await (await cell(page, 1, 'price')).click();
    await page.keyboard.type('.5');
    await page.keyboard.press('Enter');
    await (await cell(page, 2, 'count')).click();
    await page.keyboard.type('1,000');
    await page.keyboard.press('Enter');
    await (await cell(page, 4, 'count')).click();
    await page.keyboard.type('n/a');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    await until('the saved numbers', async () => rowsOnDisk(listFile)[0].count === -3);
    const rows = rowsOnDisk(listFile);
    expectEqual([rows[0].count, rows[1].price, rows[2].count, rows[4].count], [-3, 0.5, 1000, 7], 'numbers');
  });

  await check('Ctrl+F then typing goes into the search box and leaves every cell unchanged', async () => {
    const before = await page.$$eval('.table-grid-row[data-row-id] .table-grid-cell', (cells) => cells.map((c) => c.textContent));
    await (await cell(page, 1, 'name')).click();
    await page.keyboard.press('Control+f');
    await page.keyboard.type('zq');
    expectEqual(await page.locator('input.view-bar-search').inputValue(), 'zq', 'search text');
    expectEqual(await page.locator('.cell-editing').count(), 0, 'cells being edited');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await until('the rows again', async () => (await page.locator('.table-grid-row[data-row-id]').count()) === seeded.length);
    const after = await page.$$eval('.table-grid-row[data-row-id] .table-grid-cell', (cells) => cells.map((c) => c.textContent));
    expectEqual(after, before, 'cells');
    expectEqual(await tabDirty(page), false, 'the list is unchanged');
  });

  await check('"Insert row below" from the row menu, then typing, fills the new row', async () => {
    await (await cell(page, 0, 'name')).click({ button: 'right' });
    await page.locator('.row-context-menu').waitFor();
    await shot('dark-1400-row-menu');
    const menu = await page.evaluate(() => {
      const dd = document.querySelector('.row-context-menu');
      const item = dd.querySelector('[role="menuitem"]');
      return { bg: getComputedStyle(dd).backgroundColor, border: getComputedStyle(item).borderTopStyle, z: getComputedStyle(dd.closest('[data-portal]')?.firstElementChild ?? dd).zIndex };
    });
    expectTrue(menu.bg === 'rgb(32, 36, 44)' && menu.border === 'none', `menu looks: ${JSON.stringify(menu)}`);
    await page.getByRole('menuitem', { name: 'Insert row below' }).click();
    await page.keyboard.type('Inserted row');
    await page.keyboard.press('Enter');
    await until('the new row', async () => (await cellText(page, 1, 'name')) === 'Inserted row');
    await (await cell(page, 1, 'name')).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Duplicate row' }).click();
    await page.keyboard.type(' copy');
    await page.keyboard.press('Enter');
    await until('the copy', async () => (await cellText(page, 2, 'name')) === 'Inserted row copy');
    await page.keyboard.press('Control+s');
    await until('the saved rows', async () => rowsOnDisk(listFile).length === seeded.length + 2);
    expectEqual(rowsOnDisk(listFile).map((r) => r.name).slice(0, 3), ['Plan the launch', 'Inserted row', 'Inserted row copy'], 'names on disk');
  });

  await check('multi-select cells are copied as their stored lists in the hidden cells', async () => {
    await (await cell(page, 0, 'tags')).click();
    const data = await page.evaluate(() => {
      const transfer = new DataTransfer();
      document.activeElement.dispatchEvent(new ClipboardEvent('copy', { bubbles: true, cancelable: true, clipboardData: transfer }));
      return { text: transfer.getData('text/plain'), html: transfer.getData('text/html') };
    });
    const cells = JSON.parse(decodeURIComponent(/data-vorn-cells="([^"]*)"/.exec(data.html)[1]));
    expectEqual([data.text, cells.values], ['Urgent; Design', [[['red', 'purple']]]], 'copied cell');
  });

  await check('the multi-select picker marks the chosen options', async () => {
    await (await cell(page, 0, 'name')).click();
    await (await cell(page, 0, 'tags')).click();
    await page.keyboard.press('Enter');
    await page.locator('.cell-list [role="option"]').first().waitFor();
    const marks = await page.$$eval('.cell-list [role="option"]', (opts) => opts.map((o) => [o.textContent, o.getAttribute('aria-selected'), !!o.querySelector('.cell-list-check svg')]));
    expectEqual(marks, [['Urgent', 'true', true], ['Design', 'true', true], ['Ops', 'false', false], ['Later', 'false', false]], 'options');
    // Each pill has its remove button; the clear button stays at the right, not on a line of its own.
    const field = await page.evaluate(() => {
      const box = (el) => el.getBoundingClientRect();
      const pills = [...document.querySelectorAll('.cell-editing .select-pill')];
      const clear = box(document.querySelector('.cell-editing .searchable-select-clear'));
      const cellBox = box(document.querySelector('.cell-editing'));
      return {
        removes: pills.map((p) => box(p.querySelector('.select-pill-remove')).width > 0 && box(p.querySelector('.select-pill-remove')).right <= box(p).right),
        clearBesidePills: clear.left >= Math.max(...pills.map((p) => box(p).right)),
        clearInside: clear.right <= cellBox.right,
      };
    });
    expectEqual(field, { removes: [true, true], clearBesidePills: true, clearInside: true }, 'pill field');
    await page.keyboard.press('Escape');
  });

  await check('a row edited out of its sorted place is held: a yellow bar at its left edge, a yellow wash', async () => {
    await closeAll(page);
    await page.locator('.view-bar').getByRole('button', { name: 'Sort', exact: true }).click();
    await page.getByText('Add sort').click();
    await closeAll(page);
    await until('the sorted rows', async () => (await cellText(page, 0, 'name')) === 'Ask legal');
    await (await cell(page, 0, 'name')).click();
    await page.keyboard.type('Zed legal');
    await page.keyboard.press('Tab');
    await until('the held row', async () => (await page.locator('.table-grid-row.row-held.row-held--reorder').count()) === 1);
    expectEqual(await cellText(page, 0, 'name'), 'Zed legal', 'the row keeps its place');
    const held = await page.evaluate(() => {
      const row = document.querySelector('.row-held');
      const bar = getComputedStyle(row, '::before');
      const washed = row.querySelector('.table-grid-cell[data-col-index]:not(.cell-active)');
      return { bar: [bar.width, bar.backgroundColor], wash: getComputedStyle(washed).backgroundColor, title: row.getAttribute('title') };
    });
    expectEqual(held.bar, ['3px', 'rgb(250, 176, 5)'], 'bar');
    expectEqual(held.wash, 'rgba(250, 176, 5, 0.14)', 'wash in the dark theme');
    await shot('dark-1400-held-row');
    await page.keyboard.press('Escape');
    await until('the row in its sorted place', async () => (await cellText(page, 0, 'name')) !== 'Zed legal');
    const moved = await page.locator('.table-grid-row[data-row-id]').count();
    for (let r = 0; r < moved; r++) {
      if ((await cellText(page, r, 'name')) !== 'Zed legal') continue;
      await (await cell(page, r, 'name')).click();
      await page.keyboard.type('Ask legal');
      await page.keyboard.press('Enter');
      break;
    }
    await page.locator('.view-bar').getByRole('button', { name: 'Sort (1 applied)' }).click();
    await page.getByText('Clear all').click();
    await closeAll(page);
    await until('the list order', async () => (await cellText(page, 0, 'name')) === 'Plan the launch');
  });

  await check('no control keeps the browser\'s own look', async () => {
    const natives = await page.evaluate(() => ({
      selects: document.querySelectorAll('.table-editor select').length,
      dates: document.querySelectorAll('.table-editor input[type="date"], .table-editor input[type="datetime-local"]').length,
      boxes: [...document.querySelectorAll('.table-editor input[type="checkbox"]')].filter((b) => getComputedStyle(b).appearance !== 'none').length,
    }));
    expectEqual(natives, { selects: 0, dates: 0, boxes: 0 }, 'native controls');
    const add = await page.evaluate(() => {
      const b = document.querySelector('.table-grid-add-row').getBoundingClientRect();
      const box = document.querySelector('.table-grid-container').getBoundingClientRect();
      return { left: b.left - box.left, bottom: box.bottom - b.bottom, width: b.width };
    });
    expectTrue(add.left <= 16 && add.bottom <= 30 && add.width < 140, `"Add row" at ${JSON.stringify(add)}`);
  });

  // Every state, in one theme and width.
  const states = async (label) => {
    await closeAll(page);
    await page.locator('.table-grid-row[data-row-id]').first().waitFor();
    await shot(`${label}-grid`);
    await (await cell(page, 0, 'name')).click();
    await (await cell(page, 2, 'count')).click({ modifiers: ['Shift'] });
    await shot(`${label}-range`);
    const editors = [
      ['name', 'text'],
      ['count', 'number'],
      ['effort', 'duration'],
      ['due', 'date'],
      ['at', 'datetime'],
      ['time', 'time'],
      ['status', 'select'],
      ['tags', 'multiselect'],
      ['repeat', 'recurrence'],
      ['people', 'relation'],
    ];
    for (const [key, name] of editors) {
      await closeAll(page);
      const c = await cell(page, 3, key);
      await c.scrollIntoViewIfNeeded();
      await c.click();
      await page.keyboard.press('Enter');
      await page.locator('.cell-editing').waitFor();
      await settled(page);
      await shot(`${label}-editor-${name}`);
    }
    await closeAll(page);
    await (await cell(page, 1, 'name')).click({ button: 'right' });
    await page.locator('.row-context-menu').waitFor();
    await shot(`${label}-row-menu`);
    await closeAll(page);
    await page.locator('.view-selector button').first().click();
    await page.getByRole('menuitem', { name: 'Save view as…' }).waitFor();
    await shot(`${label}-view-menu`);
    await page.getByRole('menuitem', { name: 'Save view as…' }).click();
    await page.getByPlaceholder('Enter view name').waitFor();
    await settled(page);
    await shot(`${label}-save-view-dialog`);
    await closeAll(page);
    for (const [buttonName, name, prepare] of [
      ['Hide fields', 'hide-fields'],
      ['Filter', 'filter', async () => page.getByText('Add filter').click()],
      ['Sort', 'sort', async () => page.getByText('Add sort').click()],
      ['Group', 'group'],
      ['Search', 'search'],
    ]) {
      await page.locator('.view-bar').getByRole('button', { name: buttonName, exact: true }).click();
      await settled(page);
      if (prepare) await prepare();
      await settled(page);
      await shot(`${label}-panel-${name}`);
      if (name === 'filter' || name === 'sort') await page.getByText('Clear all').click();
      await closeAll(page);
    }
    await page.locator('.view-bar').getByRole('button', { name: 'Group', exact: true }).click();
    await page.getByRole('combobox', { name: 'Group by' }).click();
    await page.getByRole('option', { name: 'Status' }).click();
    await closeAll(page);
    await page.locator('.table-grouped-cell').first().waitFor();
    await shot(`${label}-grouped`);
    await page.locator('.view-bar').getByRole('button', { name: 'Group (1 applied)' }).click();
    await page.getByText('Clear', { exact: true }).click();
    await closeAll(page);
    await switchView(page, 'Schedule');
    await page.locator('.calendar-view').waitFor();
    await shot(`${label}-calendar`);
    await switchView(page, 'Costs');
    await page.locator('.crosstab-view, .crosstab-empty').first().waitFor();
    await shot(`${label}-crosstab`);
    await switchView(page, 'All Items');
  };

  // ---- real use: each case by keyboard and mouse, the file read back after saving ----
  await realUseChecks({ page, cell, cellText, shot, rowsOnDisk, listFile, tabDirty, setTheme, closeAll });

  await check('calendar and cross-tab views of the list', async () => {
    await closeAll(page);
    await saveViewAs(page, 'Schedule', 'Calendar');
    await page.locator('.calendar-view').waitFor();
    await saveViewAs(page, 'Costs', 'Cross-tab');
    await page.locator('.crosstab-table').waitFor();
    await switchView(page, 'All Items');
  });

  await check('every state in the dark theme at 1400 px', () => states('dark-1400'));

  await check('the light theme: chips readable, the active cell and range visible', async () => {
    await setTheme(page, 'light');
    await closeAll(page);
    await chipCheck('light');
    await (await cell(page, 0, 'name')).click();
    const outline = await styleOf(page, '.cell-active', ['outline-color', 'outline-style']);
    expectEqual(outline, { 'outline-color': 'rgb(58, 102, 189)', 'outline-style': 'solid' }, 'active outline');
  });
  await check('every state in the light theme at 1400 px', () => states('light-1400'));

  await check('every state at 800 px, light and dark', async () => {
    await page.setViewportSize({ width: 800, height: 720 });
    await settled(page);
    // A narrow bar wraps its buttons instead of cutting them off at the window's edge.
    await page.locator('.view-bar').getByRole('button', { name: 'Group', exact: true }).click();
    await page.getByRole('combobox', { name: 'Group by' }).click();
    await page.getByRole('option', { name: 'Status' }).click();
    await closeAll(page);
    const overflow = await page.evaluate(() => {
      const bar = document.querySelector('.view-bar').getBoundingClientRect();
      return [...document.querySelectorAll('.view-bar button')].filter((b) => b.getBoundingClientRect().right > bar.right + 0.5).map((b) => b.textContent);
    });
    expectEqual(overflow, [], 'view-bar buttons past the edge');
    await page.locator('.view-bar').getByRole('button', { name: 'Group (1 applied)' }).click();
    await page.getByText('Clear', { exact: true }).click();
    await closeAll(page);
    await states('light-800');
    await setTheme(page, 'dark');
    await states('dark-800');
  });

  // Frozen: the leading columns and the primary column stay at the grid's left edge when it scrolls
  // sideways, opaque over the columns under them, the last one with a line on its right.
  const frozenGeometry = () =>
    page.evaluate(() => {
      const inner = document.querySelector('.table-grid-inner');
      const row = document.querySelector('.table-grid-row[data-row-id]');
      const name = document.querySelector('.table-grid-header > [data-column-key="name"]');
      const lead = row.querySelector('.table-grid-cell--lead');
      const body = row.querySelector('.table-grid-cell.grid-pinned-last');
      const box = body.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return {
        scrolled: inner.scrollLeft,
        gridLeft: inner.getBoundingClientRect().left,
        lead: lead.getBoundingClientRect().left,
        head: name.getBoundingClientRect().left,
        body: box.left,
        bodyIsName: body.dataset.colIndex === String([...name.parentElement.children].indexOf(name)),
        hitsName: body.contains(hit),
        borders: [getComputedStyle(name).borderRightWidth, getComputedStyle(body).borderRightWidth],
        ground: getComputedStyle(body).backgroundColor,
      };
    });
  for (const theme of ['dark', 'light']) {
    await check(`"Freeze primary column" keeps the primary column at the grid's left when scrolled sideways (${theme})`, async () => {
      await setTheme(page, theme);
      await closeAll(page);
      const inner = page.locator('.table-grid-inner');
      await inner.evaluate((el) => (el.scrollLeft = 0));
      if (theme === 'dark') {
        await page.getByRole('button', { name: 'List settings' }).click();
        await page.getByRole('checkbox', { name: 'Freeze primary column' }).click();
        await closeAll(page);
        await until('pinned cells', async () => (await page.locator('.table-grid-cell.grid-pinned-last').count()) > 0);
      }
      const before = await frozenGeometry();
      await (await cell(page, 0, 'name')).click();
      await inner.evaluate((el) => (el.scrollLeft = 400));
      await settled(page);
      const after = await frozenGeometry();
      expectTrue(after.scrolled > 100, `scrolled by ${after.scrolled}`);
      expectTrue(after.bodyIsName, 'the last pinned cell is the primary column');
      expectEqual([after.lead, after.head, after.body], [after.gridLeft, before.head, before.head], 'lead, header and body left after scrolling');
      expectTrue(after.hitsName && parseColor(after.ground).a === 1, `pinned cell on top and opaque: ${JSON.stringify(after)}`);
      expectEqual(after.borders, ['1px', '1px'], 'the right borders of the last pinned column');
      const outline = await styleOf(page, '.cell-active', ['outline-style']);
      expectEqual(outline, { 'outline-style': 'solid' }, 'active outline on the pinned cell');
      await shot(`${theme}-800-frozen-active`);
      await page.keyboard.press('Shift+ArrowDown');
      const range = await page.evaluate(() => {
        const inside = document.querySelector('.grid-pinned.cell-range-selected');
        const outside = document.querySelector('.table-grid-row[data-row-id] > .grid-pinned-last:not(.cell-range-selected)');
        return [getComputedStyle(inside).backgroundImage, getComputedStyle(outside).backgroundImage];
      });
      expectTrue(range[0].includes('gradient') && range[0] !== range[1], `range on pinned cells: ${range.join(' | ')}`);
      await shot(`${theme}-800-frozen-range`);
      await closeAll(page);
      // An editor opened in a pinned cell stays above the cells scrolled under it.
      await (await cell(page, 1, 'name')).dblclick();
      await page.locator('.table-grid-cell.grid-pinned.cell-editing').waitFor();
      await shot(`${theme}-800-frozen-editing`);
      await closeAll(page);
    });
  }

  await check('the page ran without script errors or alerts', async () => {
    expectEqual(pageErrors, [], 'page errors');
    expectEqual(alerts, [], 'alerts');
  });
});
