#!/usr/bin/env node
// End-to-end checks of the frame's looks where a fault shows: the colour tokens in both themes,
// the onboarding card, the active tab, dialog panels and backdrop, the breakpoints at 768, 820
// and 1024 pixels, the print layout and the print button's page title.
// Builds nothing: it needs the built page and vorn-invoke.
//
//   node ui/e2e/styling.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, expectEqual, expectTrue, openPage, outDir, post, runE2E, settled, shootFailures, styleOf, until, watchPage } from './harness.mjs';

// A 2x1 PNG, so the reading view can show that the image really decoded.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP4z8DwHwyh9H8ARfAH+VGeH0sAAAAASUVORK5CYII=',
  'base64',
);

const fileRow = (page, name) => page.locator('.file-tree .file-tree-node', { hasText: name }).first();

const tokens = (page) =>
  page.evaluate(() => {
    // Read back through a probe so the values compare as colours, however they were written.
    const probe = document.body.appendChild(document.createElement('i'));
    const values = ['--bg-main', '--accent', '--text', '--cm-selection'].map((t) => {
      probe.style.color = `var(${t})`;
      return getComputedStyle(probe).color;
    });
    probe.remove();
    return values;
  });

async function atWidth(page, width, body) {
  const viewport = page.viewportSize();
  await page.setViewportSize({ width, height: viewport.height });
  try {
    await settled(page);
    await body();
  } finally {
    await page.setViewportSize(viewport);
  }
}

await runE2E({ name: 'styling' }, async ({ home, base, token, queue, launch }) => {
  const context = await launch({ width: 1200, height: 800 });
  const page = await context.newPage();
  shootFailures(page, 'styling-');
  const { errors } = watchPage(page);
  await openPage(page, `${base}#token=${token}`);

  await check('the onboarding card sits on the glowing page, 520 px wide with radius 14', async () => {
    await page.getByText('Welcome to Vorn').waitFor();
    const gate = await styleOf(page, '.workspace-gate', ['background-image', 'background-color']);
    expectTrue((gate['background-image'].match(/radial-gradient/g) ?? []).length === 2, `glows: ${gate['background-image']}`);
    expectEqual(gate['background-color'], 'rgb(31, 34, 41)', 'page colour');
    const card = await page.evaluate(() => {
      const el = document.querySelector('.workspace-picker');
      const cs = getComputedStyle(el);
      return { width: Math.round(el.getBoundingClientRect().width), radius: cs.borderTopLeftRadius };
    });
    expectEqual(card, { width: 520, radius: '14px' }, 'card');
    await page.screenshot({ path: join(outDir, 'styling-onboarding.png') });
  });

  const lib = join(home, 'Notes');
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await fileRow(page, 'Welcome').waitFor();
  await fileRow(page, 'Welcome').click();
  await page.locator('.tab-pill.active').waitFor();
  await page.locator('.cm-content').first().waitFor();

  await check('base text and the dark tokens', async () => {
    expectEqual(await tokens(page), ['rgb(31, 34, 41)', 'rgb(126, 168, 255)', 'rgb(210, 215, 226)', 'rgba(126, 168, 255, 0.35)'], 'dark tokens');
    const body = await styleOf(page, 'body', ['font-size', 'line-height', 'font-family', 'overflow']);
    expectEqual(body['font-size'], '14px', 'font size');
    expectEqual(body['line-height'], '19.6px', 'line height');
    expectTrue(body['font-family'].startsWith('"Segoe UI", Inter'), `font family: ${body['font-family']}`);
    expectEqual(body.overflow, 'hidden', 'body overflow');
  });

  await check('the active tab: page colour, accent outline and top line, label weight 600', async () => {
    const tab = await styleOf(page, '.tab-pill.active', ['background-color', 'border-top-color', 'box-shadow', 'border-bottom-width']);
    expectEqual(tab['background-color'], 'rgb(31, 34, 41)', 'background');
    expectEqual(tab['border-top-color'], 'rgb(126, 168, 255)', 'outline');
    expectTrue(tab['box-shadow'].includes('rgb(126, 168, 255)') && tab['box-shadow'].includes('inset'), `top line: ${tab['box-shadow']}`);
    expectEqual(tab['border-bottom-width'], '0px', 'no bottom edge');
    expectEqual((await styleOf(page, '.tab-pill.active .tab-title', ['font-weight']))['font-weight'], '600', 'label weight');
    expectEqual((await styleOf(page, '.tabs-row', ['border-bottom-color']))['border-bottom-color'], 'rgb(52, 58, 70)', 'row line');
  });

  await check('the light theme switches every token at once; the active tab keeps the page colour', async () => {
    await page.getByRole('button', { name: 'Switch to light mode' }).click();
    await until('light tokens', async () => (await tokens(page))[0] === 'rgb(247, 248, 251)');
    expectEqual(await tokens(page), ['rgb(247, 248, 251)', 'rgb(58, 102, 189)', 'rgb(32, 41, 56)', 'rgba(58, 102, 189, 0.25)'], 'light tokens');
    expectEqual((await styleOf(page, '.tab-pill.active', ['background-color']))['background-color'], 'rgb(247, 248, 251)', 'tab');
    expectEqual((await styleOf(page, '.content-header', ['background-color']))['background-color'], 'rgba(249, 251, 255, 0.9)', 'header');
    await page.screenshot({ path: join(outDir, 'styling-light.png') });
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
    await until('dark tokens', async () => (await tokens(page))[0] === 'rgb(31, 34, 41)');
  });

  await check('the report dialog: a large 640-px panel with radius 10 on the #0d0f14a6 backdrop', async () => {
    await page.getByRole('button', { name: 'Report an issue' }).click();
    const dialog = page.getByRole('dialog', { name: 'Report an issue' });
    await dialog.waitFor();
    await settled(page);
    const panel = await page.evaluate(() => {
      const el = document.querySelector('.mantine-Modal-content');
      const cs = getComputedStyle(el);
      return { width: Math.round(el.getBoundingClientRect().width), radius: cs.borderTopLeftRadius, image: cs.backgroundImage };
    });
    expectEqual([panel.width, panel.radius], [640, '10px'], 'panel');
    expectTrue(panel.image.includes('rgb(36, 42, 52)'), `gradient: ${panel.image}`);
    const backdrop = await styleOf(page, '.mantine-Modal-overlay', ['background-color']);
    expectEqual(backdrop['background-color'], 'rgba(13, 15, 20, 0.65)', 'backdrop');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  await check('the unsaved-changes dialog is 560 px wide and marks the chosen "Save" in the accent', async () => {
    await page.locator('.cm-content').first().click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\nStyled.');
    await page.locator('.tab-pill.active .tab-dirty').waitFor();
    expectEqual((await styleOf(page, '.tab-dirty', ['color'])).color, 'rgb(243, 205, 126)', 'tab dirty mark');
    expectEqual(
      (await styleOf(page, '.content-actions .save-button', ['color', 'opacity'])),
      { color: 'rgb(126, 168, 255)', opacity: '1' },
      'dirty save button',
    );
    await post(base, '/harness/emit', { event: 'window://close-requested', payload: null }, token);
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Unsaved changes').waitFor();
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await settled(page);
    const width = await page.evaluate(() => Math.round(document.querySelector('.unsaved-dialog').getBoundingClientRect().width));
    expectEqual(width, 560, 'panel width');
    await page.screenshot({ path: join(outDir, 'styling-unsaved.png') });
    expectEqual((await styleOf(page, '.decision-save.chosen', ['color'])).color, 'rgb(126, 168, 255)', 'chosen Save');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+s');
    await until('saved', async () => (await page.locator('.tab-pill.active .tab-dirty').count()) === 0);
  });

  await check('up to 1024 px the editor grid has one column; wider it is left alone', async () => {
    expectEqual((await styleOf(page, '.editor-grid', ['grid-template-columns']))['grid-template-columns'], 'none', 'at 1200');
    await atWidth(page, 1000, async () => {
      const grid = await styleOf(page, '.editor-grid', ['grid-template-columns']);
      expectEqual(grid['grid-template-columns'], 'minmax(0px, 1fr)', 'at 1000');
    });
  });

  await check('up to 820 px the search results scroll beyond 16 % of the height, the file tree does not', async () => {
    await page.getByRole('button', { name: 'Search', exact: true }).click();
    await page.locator('.search-results').waitFor();
    expectEqual((await styleOf(page, '.search-results', ['max-height']))['max-height'], 'none', 'at 1200');
    await atWidth(page, 800, async () => {
      expectEqual((await styleOf(page, '.search-results', ['max-height', 'overflow-y'])), { 'max-height': '128px', 'overflow-y': 'auto' }, 'at 800');
    });
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await fileRow(page, 'Welcome').waitFor();
    await atWidth(page, 800, async () => {
      expectEqual((await styleOf(page, '.files-tree-group', ['max-height']))['max-height'], 'none', 'file tree at 800');
      expectEqual((await styleOf(page, '.pane-resizer', ['display'])).display, 'block', 'resizer at 800');
    });
  });

  await check('up to 768 px the panes take turns: no resizer, the "Show file list" button shows', async () => {
    await atWidth(page, 700, async () => {
      expectEqual((await styleOf(page, '.pane-resizer', ['display'])).display, 'none', 'resizer');
      expectEqual((await styleOf(page, '.workspace', ['display'])).display, 'block', 'shell');
      const show = await page.evaluate(() => {
        const el = document.querySelector('[aria-label="Show file list"]');
        return getComputedStyle(el).display !== 'none' && el.getBoundingClientRect().width > 0;
      });
      expectTrue(show, '"Show file list" is hidden');
    });
  });

  await check('printing leaves only the document: no left pane, tabs row or header buttons; the title centred at 18 pt', async () => {
    await page.emulateMedia({ media: 'print' });
    try {
      for (const sel of ['.left-pane', '.pane-resizer', '.tabs-row', '.content-actions']) {
        expectEqual((await styleOf(page, sel, ['display'])).display, 'none', sel);
      }
      expectEqual(await styleOf(page, '.workspace', ['display', 'height', 'overflow']).then((s) => s.display), 'block', 'shell');
      const title = await styleOf(page, '.document-title-input', ['text-align', 'font-size', 'font-weight']);
      expectEqual(title, { 'text-align': 'center', 'font-size': '24px', 'font-weight': '600' }, 'title');
      const editor = await styleOf(page, '.cm-editor', ['overflow', 'height']);
      expectEqual(editor.overflow, 'visible', 'editor overflow');
      expectEqual((await styleOf(page, 'body', ['background-color'])) ['background-color'], 'rgb(255, 255, 255)', 'white page');
    } finally {
      await page.emulateMedia({ media: 'screen' });
    }
  });

  await check('the Print button titles the page after the document until "afterprint"', async () => {
    await page.evaluate(() => {
      window.__printedTitles = [];
      window.print = () => window.__printedTitles.push(document.title);
    });
    const before = await page.title();
    await page.locator('.content-actions').getByRole('button', { name: 'Print' }).click();
    await until('printed', () => page.evaluate(() => window.__printedTitles.length === 1));
    expectEqual(await page.evaluate(() => [window.__printedTitles[0], document.title]), ['Welcome', 'Welcome'], 'while printing');
    await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
    expectEqual(await page.title(), before, 'after printing');
    await page.screenshot({ path: join(outDir, 'styling-frame.png') });
  });

  await check('printing a list lays out every row and titles the page after the list', async () => {
    // Forty more rows than a short window shows.
    const file = join(lib, 'My Tasks.table.json');
    const data = JSON.parse(readFileSync(file, 'utf8'));
    // Rows on disk are arrays in the order of "columns".
    const rows = data.rows;
    for (let i = 0; i < 40; i++) rows.push([`extra${String(i).padStart(3, '0')}`, `Extra ${i}`, 'todo']);
    writeFileSync(file, JSON.stringify(data));
    const total = rows.length;
    const viewport = page.viewportSize();
    await page.setViewportSize({ width: viewport.width, height: 420 });
    try {
      await page.reload();
      await page.waitForFunction(() => window.__VORN_TEST__ !== undefined);
      await fileRow(page, 'My Tasks').click();
      await page.locator('.table-grid-row').first().waitFor();
      const count = () => page.evaluate(() => document.querySelectorAll('.table-grid-row:not(.table-grid-row--group)').length);
      expectTrue((await count()) < total, 'the short window lays out every row already');
      await page.evaluate(() => {
        window.__printed = [];
        window.print = () =>
          window.__printed.push([document.title, document.querySelectorAll('.table-grid-row:not(.table-grid-row--group)').length]);
      });
      await page.locator('.surface-actions').getByRole('button', { name: 'Print' }).click();
      await until('printed', () => page.evaluate(() => window.__printed.length === 1));
      expectEqual(await page.evaluate(() => window.__printed[0]), ['My Tasks', total], 'title and rows while printing');
      await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
      await until('the rows virtualised again', async () => (await count()) < total);
    } finally {
      await page.setViewportSize(viewport);
    }
  });

  await check('a note in a folder keeps its pasted images in the "assets" folder beside it and shows them', async () => {
    mkdirSync(join(lib, 'Projects'), { recursive: true });
    writeFileSync(join(lib, 'Projects', 'Pic Note.md'), 'Picture:\n');
    await page.reload();
    await page.waitForFunction(() => window.__VORN_TEST__ !== undefined);
    await fileRow(page, 'Projects').click();
    await fileRow(page, 'Pic Note').click();
    await page.locator('.document-title-input', { hasText: 'Pic Note' }).waitFor();
    await page.locator('.note-surface .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.evaluate((bytes) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], 'dot.png', { type: 'image/png' }));
      const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
      document.querySelector('.note-surface .cm-content').dispatchEvent(event);
    }, [...PNG]);
    const folder = join(lib, 'Projects', 'assets', 'Pic Note');
    await until('the stored image', async () => existsSync(folder) && readdirSync(folder).length === 1);
    expectTrue(!existsSync(join(lib, 'assets')), 'an "assets" folder at the library root');
    // The link goes in once the write has answered, a moment after the file exists.
    await until('the image link', () => page.evaluate(() => document.querySelector('.note-surface .cm-content').textContent.includes('dot.png')));
    await page.getByRole('button', { name: 'Switch to reading mode' }).click();
    const img = page.locator('.reading-view img');
    await img.waitFor();
    await until('the image decoded', async () => img.evaluate((el) => el.complete && el.naturalWidth === 2));
  });

  await check('the page ran without script errors', async () => expectEqual(errors, [], 'page errors'));
});
