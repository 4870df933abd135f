// The list grid in real use, by keyboard and mouse with the file read back after each save: the
// row details panel and the record dialog over multi-select picks, the recurrence cell searching
// what is typed, refused typed text, Escape in a multi-select, wrapped pills, ratings, date-times,
// no emoji, the opaque header, labelled empty groups and "Add row" at the end. Run by listgrid.mjs
// on its list of every column type.
import { check, expectEqual, expectTrue, until, untilEqual } from '../harness.mjs';

export async function realUseChecks({ page, cell, cellText, shot, rowsOnDisk, listFile, tabDirty, setTheme, closeAll }) {
  const rowIndex = async (name) => {
    const n = await page.locator('.table-grid-row[data-row-id]').count();
    for (let r = 0; r < n; r++) if ((await cellText(page, r, 'name')) === name) return r;
    throw new Error(`no row ${name}`);
  };
  const diskRow = (id) => rowsOnDisk(listFile).find((r) => r.id === id);
  const save = async () => {
    await page.keyboard.press('Control+s');
    await until('the saved tab', async () => !(await tabDirty(page)));
  };
  const toggleDetailsPanel = async () => {
    await closeAll(page);
    await page.getByRole('button', { name: 'List settings' }).click();
    await page.getByRole('checkbox', { name: 'Show details panel' }).click();
    await closeAll(page);
  };
  // Picks an option in the open list of the select of one field of the panel or the dialog.
  const pickIn = async (field, option) => {
    await field.locator('input:not([type="hidden"])').first().click();
    await page.getByRole('option', { name: option, exact: true }).click();
  };

  for (const theme of ['dark', 'light']) {
    await check(`the row details panel shows a multi-select's stored picks and adds to them (${theme})`, async () => {
      await setTheme(page, theme);
      if (theme === 'dark') await toggleDetailsPanel();
      const panel = page.locator('.row-details-panel');
      await (await cell(page, await rowIndex('Write the docs'), 'name')).click();
      const tags = panel.locator('.row-details-field', { has: page.getByText('Tags', { exact: true }) });
      await until('the stored pick in the panel', async () => JSON.stringify(await tags.locator('.mantine-Pill-label').allTextContents()) === (theme === 'dark' ? '["Ops"]' : '["Ops","Design"]'));
      if (theme === 'dark') {
        await pickIn(tags, 'Design');
        await until('both picks in the panel', async () => JSON.stringify(await tags.locator('.mantine-Pill-label').allTextContents()) === '["Ops","Design"]');
        await page.keyboard.press('Escape');
        await until('the grid shows both', async () => (await cellText(page, await rowIndex('Write the docs'), 'tags')) === 'OpsDesign');
        await save();
        expectEqual(diskRow('r2').tags, ['cyan', 'purple'], 'tags on disk');
      }
      await shot(`${theme}-1400-row-details`);
    });
  }
  await setTheme(page, 'dark');
  await toggleDetailsPanel();

  for (const theme of ['dark', 'light']) {
    await check(`the record dialog shows the stored picks; Save keeps them with the new one (${theme})`, async () => {
      await setTheme(page, theme);
      await (await cell(page, await rowIndex('Write the docs'), 'name')).click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Edit row details…' }).click();
      const dialog = page.getByRole('dialog', { name: /Edit Record/ });
      const tags = dialog.locator('.record-dialog-editor', { has: page.getByText('Tags', { exact: true }) });
      await until('the stored picks in the dialog', async () => (await tags.locator('.mantine-Pill-label').allTextContents()).join() === (theme === 'dark' ? 'Ops,Design' : 'Ops,Design,Later'));
      await shot(`${theme}-1400-record-dialog`);
      if (theme === 'dark') {
        await pickIn(tags, 'Later');
        await page.keyboard.press('Escape');
        await dialog.getByRole('button', { name: 'Save' }).click();
      } else await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
      if (theme === 'dark') {
        await save();
        expectEqual(diskRow('r2').tags, ['cyan', 'purple', 'orange'], 'tags on disk');
      }
    });
  }
  await setTheme(page, 'dark');

  for (const theme of ['dark', 'light']) {
    await check(`the recurrence cell searches what is typed; arrows and Enter pick, Escape picks nothing (${theme})`, async () => {
      await setTheme(page, theme);
      await closeAll(page);
      const repeat = async () => cell(page, await rowIndex('Write the docs'), 'repeat');
      await (await repeat()).click();
      await page.keyboard.type('Week');
      const search = page.locator('.cell-editing .searchable-select-input');
      await until('the typed search', async () => (await search.inputValue().catch(() => '')) === 'Week');
      expectEqual(await page.locator('.cell-list [role="option"]').allTextContents(), ['Weekdays', 'Weekly'], 'matching presets');
      await shot(`${theme}-1400-recurrence-search`);
      if (theme === 'light') {
        await page.keyboard.press('Escape');
        await page.locator('.cell-editing').waitFor({ state: 'detached' });
        expectEqual(await cellText(page, await rowIndex('Write the docs'), 'repeat'), 'Monthly', 'Escape changed the cell');
        return;
      }
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await until('the pick shown', async () => (await cellText(page, await rowIndex('Write the docs'), 'repeat')) === 'Weekly');
      await save();
      expectEqual(diskRow('r2').repeat, 'FREQ=WEEKLY;INTERVAL=1', 'rule on disk');
      // Typing goes straight on: "Mon" and Enter pick the first match.
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.type('Mon');
      await until('the typed search', async () => (await search.inputValue().catch(() => '')) === 'Mon');
      await page.keyboard.press('Enter');
      await until('Monthly shown', async () => (await cellText(page, await rowIndex('Write the docs'), 'repeat')) === 'Monthly');
      await save();
      expectEqual(diskRow('r2').repeat, 'FREQ=MONTHLY;INTERVAL=1', 'rule on disk');
    });
  }
  await setTheme(page, 'dark');

  await check('unreadable typed text keeps the old value and says why under the cell', async () => {
    for (const [key, typed, why] of [
      ['count', '1,5', '"1,5" is not a number, so the cell keeps its value. Use a point for decimals: 1.5.'],
      ['due', '31.12.2024', '"31.12.2024" is not a date, so the cell keeps its value. Type it as YYYY-MM-DD, such as 2024-12-31, or pick a day.'],
      ['due', 'tomorrow', '"tomorrow" is not a date, so the cell keeps its value. Type it as YYYY-MM-DD, such as 2024-12-31, or pick a day.'],
    ]) {
      await closeAll(page);
      const target = await cell(page, await rowIndex('Ask legal'), key);
      await target.click();
      await page.keyboard.press('Enter');
      await page.locator('.cell-editing input').first().waitFor();
      await page.keyboard.press('Control+a');
      await page.keyboard.type(typed);
      await page.keyboard.press('Enter');
      const notice = page.getByRole('alert');
      await notice.waitFor();
      expectEqual(await notice.innerText(), why, `notice for ${typed}`);
      if (typed === '1,5') await shot('dark-1400-refused-number');
      if (typed === '31.12.2024') await shot('dark-1400-refused-date');
    }
    await closeAll(page);
    await save().catch(() => {});
    expectEqual([diskRow('r4').count, diskRow('r4').due], [7, '2024-06-20'], 'values on disk');
  });

  await check('Escape in a multi-select cell drops that edit\'s picks', async () => {
    await closeAll(page);
    const r = await rowIndex('Fix the build');
    await (await cell(page, r, 'tags')).click();
    await page.keyboard.type('Urg');
    await page.keyboard.press('Enter');
    await until('the pick', async () => (await page.locator('.cell-editing .select-pill').count()) === 1);
    await page.keyboard.press('Escape');
    await page.locator('.cell-editing').waitFor({ state: 'detached' });
    expectEqual(await cellText(page, r, 'tags'), '', 'cell after Escape');
    await page.keyboard.press('Control+s');
    await until('the saved tab', async () => !(await tabDirty(page)));
    expectEqual(diskRow('r3').tags, [], 'tags on disk');
  });

  for (const theme of ['dark', 'light']) {
    await check(`an open multi-select's pills stay inside its box, below the cell's top (${theme})`, async () => {
      await setTheme(page, theme);
      await closeAll(page);
      const r = await rowIndex('Ask legal');
      await (await cell(page, r, 'tags')).click();
      await page.keyboard.press('Enter');
      for (const pick of ['Ops', 'Design']) {
        await page.keyboard.type(pick);
        await page.keyboard.press('Enter');
      }
      await until('four pills', async () => (await page.locator('.cell-editing .select-pill').count()) === 4);
      // The list is placed below the box once the box has grown to its pills.
      const geometry = () => page.evaluate(() => {
        const box = document.querySelector('.cell-editing .searchable-select').getBoundingClientRect();
        const cellTop = document.querySelector('.cell-editing').getBoundingClientRect().top;
        const list = document.querySelector('.cell-list').getBoundingClientRect();
        const pills = [...document.querySelectorAll('.cell-editing .select-pill')].map((p) => {
          const b = p.getBoundingClientRect();
          const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
          return b.top >= box.top && b.bottom <= box.bottom && b.top >= cellTop && p.contains(hit);
        });
        return { pills, listBelow: list.top >= box.bottom };
      });
      await untilEqual(geometry, { pills: [true, true, true, true], listBelow: true }, 'pills and list');
      await shot(`${theme}-1400-editor-multiselect-wrapped`);
      await page.keyboard.press('Escape');
      await page.locator('.cell-editing').waitFor({ state: 'detached' });
    });
  }
  await setTheme(page, 'dark');

  await check('ratings show as stars; date-times fit their default width; no emoji stands in for an icon', async () => {
    await closeAll(page);
    const rate = await cell(page, await rowIndex('Plan the launch'), 'rate');
    expectEqual(await rate.locator('.rating-stars').getAttribute('aria-label'), '4 of 5', 'rating');
    expectEqual(await rate.locator('.rating-star.is-on').count(), 4, 'filled stars');
    const at = await cell(page, await rowIndex('Plan the launch'), 'at');
    const fits = await at.locator('.cell-display').evaluate((el) => el.scrollWidth <= el.clientWidth);
    expectTrue(fits, `date-time cut: ${await at.innerText()}`);
    const emoji = await page.evaluate(() => document.body.innerText.match(/\p{Extended_Pictographic}/gu) ?? []);
    expectEqual(emoji, [], 'emoji in the page');
    expectTrue((await page.locator('.folder-cell-choose svg').count()) > 0, 'folder cells draw icons');
  });

  await check('the header stays opaque over rows scrolled under it', async () => {
    await closeAll(page);
    const inner = page.locator('.table-grid-inner');
    await page.setViewportSize({ width: 1400, height: 360 });
    await until('a scrollable grid', () => inner.evaluate((el) => el.scrollHeight > el.clientHeight));
    await inner.evaluate((el) => {
      el.scrollTop = 60;
      el.scrollLeft = 0;
    });
    await until('scrolled', () => inner.evaluate((el) => el.scrollTop > 0));
    const hits = await page.evaluate(() => {
      const shown = document.querySelector('.table-grid-inner').getBoundingClientRect();
      return [...document.querySelectorAll('.table-grid-header-cell[data-column-key]')]
        .filter((h) => h.getBoundingClientRect().right <= shown.right)
        .map((h) => {
        const b = h.getBoundingClientRect();
        const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
        if (!hit?.closest('.table-grid-header')) return `${h.dataset.columnKey} under ${hit?.className}`;
        return getComputedStyle(h).backgroundColor.replace(/\s/g, '').match(/rgba?\((\d+,){2}\d+(,1)?\)/) !== null;
        });
    });
    expectTrue(hits.length >= 4, `header cells in sight: ${hits.length}`);
    expectEqual(hits, hits.map(() => true), 'header cells on top and opaque');
    await shot('dark-1400-scrolled-header');
    await inner.evaluate((el) => (el.scrollTop = 0));
    await page.setViewportSize({ width: 1400, height: 820 });
  });

  await check('a group without a value has a label', async () => {
    await closeAll(page);
    await page.locator('.view-bar').getByRole('button', { name: 'Group', exact: true }).click();
    await page.getByRole('combobox', { name: 'Group by' }).click();
    await page.getByRole('option', { name: 'Due' }).click();
    await closeAll(page);
    await page.locator('.table-grouped-cell').first().waitFor();
    const labels = await page.locator('.table-grouped-cell-label').allTextContents();
    expectTrue(labels.some((l) => /^No Due \(\d+\)$/.test(l)) && !labels.some((l) => /^\(\d+\)$/.test(l)), `labels ${labels}`);
    await shot('dark-1400-grouped-empty');
    await page.locator('.view-bar').getByRole('button', { name: 'Group (1 applied)' }).click();
    await page.getByText('Clear', { exact: true }).click();
    await closeAll(page);
  });

  await check('"Add row" at the bottom adds the row at the end, where typing names it', async () => {
    await closeAll(page);
    const before = rowsOnDisk(listFile).length;
    await page.locator('.table-grid-add-row').click();
    await page.locator('.cell-editing input').waitFor();
    await page.keyboard.type('Added at the end');
    await page.keyboard.press('Enter');
    await save();
    const rows = rowsOnDisk(listFile);
    expectEqual([rows.length, rows.at(-1).name], [before + 1, 'Added at the end'], 'rows on disk');
    const shown = await page.locator('.table-grid-row[data-row-id]').count();
    expectEqual(await cellText(page, shown - 1, 'name'), 'Added at the end', 'the last row in the grid');
  });

}
