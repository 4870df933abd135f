#!/usr/bin/env node
// End-to-end checks of templates: a new note template in an empty template folder is the only file
// made there; the templates panel's personal section names a new workbook template after the ones
// present and writes it holding "Sheet 1"; import copies only notes and workbooks and says how
// many, and one whose name is taken keeps both and says so; the New workbook menu offers the
// template workbooks and refuses a destination already holding a workbook of that name; list
// templates carry their workbook's name, long names keep the menus narrow, a template's tab says
// so, and a note from a template into a folder where its name is taken says so. Pictures of the
// panel and the menus in both themes, the panel at 240 and 400 px panes. Against
// `vorn-invoke --listen`; builds nothing.
//
//   node ui/e2e/templates.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, expectEqual, expectTrue, openPage, outDir, runE2E, settled, shootFailures, until, watchPage } from './harness.mjs';

const unzipText = (file, name) => {
  const r = spawnSync('unzip', ['-p', file, name], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`unzip ${file} ${name}: ${r.stderr}`);
  return r.stdout;
};
const manifestOf = (file) => JSON.parse(unzipText(file, '.vorn/manifest.json'));

// The first folder named `name` below `root`, outside `skip`.
function findFolder(root, name, skip) {
  for (const entry of readdirSync(root, { withFileTypes: true })) {
    if (!entry.isDirectory() || join(root, entry.name) === skip) continue;
    const path = join(root, entry.name);
    if (entry.name === name) return path;
    const below = findFolder(path, name, skip);
    if (below) return below;
  }
  return null;
}

const fileRow = (page, name) => page.locator('.file-tree .file-tree-node', { hasText: name }).first();
const rail = (page, label) => page.locator('.left-rail').getByRole('button', { name: label, exact: true });
// Templates sits behind "More views".
async function showTemplates(page) {
  await page.locator('.left-rail').getByRole('button', { name: 'More views' }).click();
  await page.getByRole('menuitem', { name: 'Templates' }).click();
  await page.locator('.templates-panel').waitFor();
}
const personal = (page) => page.locator('.templates-section[data-scope="personal"]');
// What a folder holds that the user can see (the library format's hidden ".vorn" folder aside).
const visibleFiles = (dir) => (existsSync(dir) ? readdirSync(dir).filter((f) => !f.startsWith('.')).sort() : []);
const library = (page) => page.locator('.templates-section[data-scope="library"]');

async function useTheme(page, theme) {
  await page.evaluate((t) => localStorage.setItem('vorn.theme', t), theme);
  await page.reload();
  await page.waitForFunction(() => window.__VORN_TEST__ !== undefined);
  await until(`the ${theme} theme`, () => page.evaluate((t) => document.body.classList.contains('light-mode') === (t === 'light'), theme));
}

await runE2E({ name: 'templates' }, async ({ home, base, token, queue, launch }) => {
  const context = await launch({ width: 1200, height: 780 });
  const page = await context.newPage();
  shootFailures(page, 'templates-');
  const { errors: pageErrors, alerts } = watchPage(page);
  const shoot = async (name) => {
    const theme = (await page.evaluate(() => document.body.classList.contains('light-mode'))) ? 'light' : 'dark';
    await settled(page);
    await page.screenshot({ path: join(outDir, `templates-${name}-${theme}.png`) });
  };

  const lib = join(home, 'Lib');
  const stage = join(home, 'stage');
  mkdirSync(join(lib, 'Projects'), { recursive: true });
  mkdirSync(stage, { recursive: true });
  writeFileSync(join(lib, 'Readme.md'), '# Readme\n');
  writeFileSync(join(stage, 'a.txt'), 'not a template');
  writeFileSync(join(stage, 'b.md'), '# Meeting\n\n- Agenda\n');
  writeFileSync(join(stage, 'c.md'), '# Weekly review\n');
  writeFileSync(join(stage, 'Meeting notes.md'), '# Imported meeting\n');

  await openPage(page, `${base}#token=${token}`);
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await fileRow(page, 'Readme').waitFor();

  // A workbook of the library, projects/plan.vorn, made by the page itself.
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await queue('dialog.save', join(lib, 'Projects', 'plan'));
  await page.getByRole('menuitem', { name: 'New workbook' }).click();
  await until('plan.vorn', async () => existsSync(join(lib, 'Projects', 'plan.vorn')));
  await fileRow(page, 'Projects').click();
  await fileRow(page, 'plan').waitFor();
  copyFileSync(join(lib, 'Projects', 'plan.vorn'), join(stage, 'Plan.vorn'));

  let templatesDir = null;
  const libraryTemplates = join(lib, '.vorn', 'Templates');
  await check('a new note template in an empty template folder is the only file made there, in both sections', async () => {
    await showTemplates(page);
    for (const section of [personal(page), library(page)]) {
      await section.getByRole('button', { name: 'New note template' }).click();
      const rename = section.locator('.file-tree-rename-input');
      await rename.waitFor();
      await rename.fill('Meeting notes');
      await rename.press('Enter');
      await section.locator('.file-tree-node', { hasText: 'Meeting notes' }).waitFor();
    }
    templatesDir = findFolder(home, 'Templates', lib);
    expectTrue(templatesDir !== null, 'no personal templates folder');
    await until('the personal note', async () => visibleFiles(templatesDir).includes('Meeting notes.md'));
    expectEqual(visibleFiles(templatesDir), ['Meeting notes.md'], 'personal templates folder');
    await until('the library note', async () => visibleFiles(libraryTemplates).includes('Meeting notes.md'));
    expectEqual(visibleFiles(libraryTemplates), ['Meeting notes.md'], 'library templates folder');
    // The New note chooser offers no starter document of a new library.
    await page.keyboard.press('Escape');
  });

  await check('the panel: a personal and a library section, with the two note templates', async () => {
    await showTemplates(page);
    await personal(page).waitFor();
    expectEqual(await personal(page).locator('.panel-heading').textContent(), 'Personal', 'personal heading');
    expectEqual(await library(page).locator('.panel-heading').textContent(), 'Lib templates', 'library heading');
    expectEqual(await page.locator('.templates-empty').count(), 0, 'empty sections');
    await shoot('sections');
  });

  await check('with New Workbook and New Workbook 1 present, a new workbook template is New Workbook 2 holding Sheet 1', async () => {
    const button = personal(page).getByRole('button', { name: 'New workbook template' });
    for (const name of ['New Workbook', 'New Workbook 1', 'New Workbook 2']) {
      await until('the buttons free', async () => !(await button.isDisabled()));
      await button.click();
      await personal(page).locator('.file-tree-node', { hasText: name }).waitFor();
    }
    const file = join(templatesDir, 'New Workbook 2.vorn');
    expectTrue(existsSync(file), `${file} missing; found ${readdirSync(templatesDir)}`);
    expectEqual(manifestOf(file).documents.map((d) => [d.name, d.kind]), [['Sheet 1', 'list']], 'documents');
  });

  await check('importing a.txt, b.md and c.md copies the two notes: "Imported 2 templates."', async () => {
    await queue('dialog.open', [join(stage, 'a.txt'), join(stage, 'b.md'), join(stage, 'c.md')]);
    await personal(page).getByRole('button', { name: 'Import template' }).click();
    await until('the message', async () => alerts.includes('Imported 2 templates.'));
    expectEqual(visibleFiles(templatesDir).filter((f) => !f.endsWith('.vorn')), ['Meeting notes.md', 'b.md', 'c.md'], 'copied notes');
    await personal(page).locator('.file-tree-node', { hasText: 'Weekly review' }).or(personal(page).locator('.file-tree-node', { hasText: /^\s*c\s*$/ })).first().waitFor();
    alerts.length = 0;
    await queue('dialog.open', [join(stage, 'Plan.vorn')]);
    await personal(page).getByRole('button', { name: 'Import template' }).click();
    await until('the singular message', async () => alerts.includes('Imported 1 template.'));
    alerts.length = 0;
    await personal(page).locator('.file-tree-node', { hasText: 'Plan' }).waitFor();
    await shoot('personal');
  });

  await check('a template note opens in its own tab and Ctrl+S writes it back into the templates folder', async () => {
    await personal(page).locator('.file-tree-node', { hasText: /^\s*b\s*$/ }).click();
    const editor = page.locator('.note-surface .cm-content');
    await editor.waitFor();
    await page.locator('.note-surface .cm-content', { hasText: 'Agenda' }).waitFor();
    await editor.click();
    await page.keyboard.press('Control+End');
    // The end of the note is the empty line after its last line.
    await page.keyboard.type('- Decisions');
    await page.keyboard.press('Control+s');
    await until('the template on disk', async () => readFileSync(join(templatesDir, 'b.md'), 'utf8').includes('- Decisions'));
    expectEqual(readFileSync(join(templatesDir, 'b.md'), 'utf8'), '# Meeting\n\n- Agenda\n- Decisions', 'b.md');
  });

  await check('a template\'s menu: Rename, Move to…, Copy to…, Export template, Delete', async () => {
    await personal(page).locator('.file-tree-node', { hasText: 'Plan' }).click({ button: 'right' });
    const menu = page.locator('.file-context-menu');
    await menu.waitFor();
    expectEqual(await menu.getByRole('menuitem').allTextContents(), ['Rename', 'Move to…', 'Copy to…', 'Export template', 'Delete'], 'entries');
    await shoot('item-menu');
    await page.keyboard.press('Escape');
  });

  await check('New reopened at once, while its menu still fades out, starts with the picker folded', async () => {
    await rail(page, 'Files').click();
    const chooser = page.getByRole('menuitem', { name: 'Choose what to create the workbook from' });
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await chooser.click();
    await page.getByRole('group', { name: 'New workbook from' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'New', exact: true }).click();
    expectEqual(await chooser.getAttribute('aria-expanded'), 'false', 'the chooser unfolded');
    await page.keyboard.press('Escape');
    await page.locator('.new-menu').waitFor({ state: 'detached' });
  });

  await check('the New menu offers note templates and the workbook templates under "Personal"', async () => {
    await rail(page, 'Files').click();
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    const picker = page.getByRole('group', { name: 'New workbook from' });
    await picker.waitFor();
    const entries = await picker.locator('[role="menuitem"], .menu-group-heading').allTextContents();
    expectEqual(entries, ['Blank workbook', 'Personal', 'New Workbook', 'New Workbook 1', 'New Workbook 2', 'Plan', 'From CSV…', 'From Excel…', 'From Airtable…', 'From Slack…'], 'picker');
    await shoot('new-menu');
  });

  await check('a workbook from template Plan into a folder holding plan.vorn fails with "Workbook already exists"', async () => {
    await queue('dialog.save', join(lib, 'Projects', 'Plan.vorn'));
    await page.getByRole('group', { name: 'New workbook from' }).getByRole('menuitem', { name: 'Plan', exact: true }).click();
    await until('the failure', async () => alerts.length > 0);
    expectEqual(alerts, ['Failed to create workbook from template: Workbook already exists'], 'alerts');
    alerts.length = 0;
    expectEqual(readdirSync(join(lib, 'Projects')).filter((f) => f.endsWith('.vorn')), ['plan.vorn'], 'workbooks in Projects');
  });

  await check('a workbook from template Plan into the library root copies the template', async () => {
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await queue('dialog.save', join(lib, 'Plan.vorn'));
    await page.getByRole('group', { name: 'New workbook from' }).getByRole('menuitem', { name: 'Plan', exact: true }).click();
    await until('Plan.vorn in the library', async () => existsSync(join(lib, 'Plan.vorn')));
    expectEqual(manifestOf(join(lib, 'Plan.vorn')).documents.map((d) => d.name), manifestOf(join(stage, 'Plan.vorn')).documents.map((d) => d.name), 'documents');
    await fileRow(page, 'Plan').waitFor();
    expectEqual(alerts, [], 'alerts');
  });

  await check('the light theme: the panel and the New menu', async () => {
    await useTheme(page, 'light');
    await showTemplates(page);
    await personal(page).locator('.file-tree-node', { hasText: 'Plan' }).waitFor();
    await shoot('personal');
    await rail(page, 'Files').click();
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await shoot('new-menu');
    await page.keyboard.press('Escape');
  });

  await check('importing a template over the edited "Meeting notes" keeps both and says so', async () => {
    await showTemplates(page);
    await personal(page).locator('.file-tree-node', { hasText: /^\s*Meeting notes\s*$/ }).click();
    const editor = page.locator('.note-surface .cm-content');
    await editor.waitFor();
    // The tab says it holds a template.
    await page.locator('.tab-pill', { hasText: 'Meeting notes' }).locator('.tab-template-badge').waitFor();
    await editor.click();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Agenda: the budget');
    await page.keyboard.press('Control+s');
    await until('the edited template on disk', async () => readFileSync(join(templatesDir, 'Meeting notes.md'), 'utf8').includes('Agenda: the budget'));
    await queue('dialog.open', [join(stage, 'Meeting notes.md')]);
    await personal(page).getByRole('button', { name: 'Import template' }).click();
    const told = 'Imported 1 template. "Meeting notes" was already a template, so both are kept: the imported one is "Meeting notes 1".';
    await until('the message', async () => alerts.includes(told));
    alerts.length = 0;
    expectEqual(readFileSync(join(templatesDir, 'Meeting notes.md'), 'utf8'), 'Agenda: the budget', 'the edited template');
    expectEqual(readFileSync(join(templatesDir, 'Meeting notes 1.md'), 'utf8'), '# Imported meeting\n', 'the imported one');
    await personal(page).locator('.file-tree-node', { hasText: 'Meeting notes 1' }).waitFor();
    expectEqual(visibleFiles(templatesDir).filter((f) => f.endsWith('.md')), ['Meeting notes 1.md', 'Meeting notes.md', 'b.md', 'c.md'], 'notes');
  });

  await check('a note from a template into a folder that holds its name says so', async () => {
    await rail(page, 'Files').click();
    const fromTemplate = async () => {
      await page.getByRole('button', { name: 'New', exact: true }).click();
      await page.getByRole('menuitem', { name: 'Choose a template for New note' }).click();
      await page.getByRole('group', { name: 'New note from' }).getByRole('menuitem', { name: 'Meeting notes', exact: true }).first().click();
    };
    await fromTemplate();
    await until('the first note', async () => existsSync(join(lib, 'Meeting notes.md')));
    await fromTemplate();
    const told = await until('the message', async () => alerts.find((a) => a.startsWith('A note named "Meeting notes" is already in this folder')));
    alerts.length = 0;
    const kept = /so the note made from the template is "(.+)"\.$/.exec(told)?.[1];
    expectTrue(kept !== undefined && existsSync(join(lib, `${kept}.md`)), `the second note: ${told}`);
    expectEqual(readFileSync(join(lib, 'Meeting notes.md'), 'utf8'), 'Agenda: the budget', 'the first note');
  });

  await check('list templates are named with their workbook; a 200-character name keeps the menus narrow', async () => {
    const long = `Quarterly ${'planning '.repeat(22)}`.trim().slice(0, 200);
    writeFileSync(join(stage, `${long}.md`), '# Long\n');
    await showTemplates(page);
    await queue('dialog.open', [join(stage, `${long}.md`)]);
    await personal(page).getByRole('button', { name: 'Import template' }).click();
    await until('the message', async () => alerts.includes('Imported 1 template.'));
    alerts.length = 0;
    await personal(page).locator('.file-tree-node', { hasText: 'Quarterly planning' }).waitFor();
    await rail(page, 'Files').click();
    await fileRow(page, 'plan').dblclick();
    await page.locator('.tab-pill', { hasText: 'Welcome' }).first().waitFor();
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose a template for New list' }).click();
    const lists = page.getByRole('group', { name: 'New list from' });
    await lists.waitFor();
    const entries = await lists.getByRole('menuitem').allTextContents();
    expectTrue(
      ['Sheet 1 (New Workbook)', 'Sheet 1 (New Workbook 1)', 'Sheet 1 (New Workbook 2)'].every((e) => entries.includes(e)),
      `list templates ${JSON.stringify(entries)}`,
    );
    await page.getByRole('menuitem', { name: 'Choose a template for New note' }).click();
    await page.getByRole('group', { name: 'New note from' }).waitFor();
    const menuWidth = await page.evaluate(() => Math.round(document.querySelector('.mantine-Menu-dropdown')?.getBoundingClientRect().width ?? 0));
    expectTrue(menuWidth > 0 && menuWidth <= 420, `New menu ${menuWidth} px wide`);
    await shoot('new-menu-long-name');
    await page.keyboard.press('Escape');
    await fileRow(page, 'Projects').click({ button: 'right' });
    const folderMenu = page.locator('.file-context-menu');
    await folderMenu.waitFor();
    await folderMenu.getByRole('button', { name: 'Choose a template for New note' }).click();
    await folderMenu.locator('.template-picker').waitFor();
    const width = await folderMenu.evaluate((el) => Math.round(el.getBoundingClientRect().width));
    expectTrue(width <= 340, `folder menu ${width} px wide`);
    await shoot('folder-menu-long-name');
    await page.keyboard.press('Escape');
  });

  await check('the panel at 240 and 400 px panes in both themes', async () => {
    for (const width of [240, 400]) {
      for (const theme of ['dark', 'light']) {
        await page.evaluate((w) => localStorage.setItem('vorn.ui.leftPaneWidth', String(w)), width);
        await useTheme(page, theme);
        await showTemplates(page);
        await personal(page).locator('.file-tree-node', { hasText: /^\s*Plan\s*$/ }).waitFor();
        await page.mouse.move(900, 600);
        await page.screenshot({ path: join(outDir, `templates-panel-${width}-${theme}.png`) });
      }
    }
    await page.evaluate(() => localStorage.removeItem('vorn.ui.leftPaneWidth'));
    await useTheme(page, 'dark');
  });

  await check('the page ran without script errors', async () => {
    expectEqual(pageErrors, [], 'page errors');
  });
});
