#!/usr/bin/env node
// End-to-end checks of the explorer: empty and filtered trees, sort order and expansion memory
// across a reload, creating and renaming notes, renaming lists with their sidecars, the Move and
// Copy dialogs, deleting to the trash, folder renames that carry tabs and bookmarks along, the
// external path, bookmark export and import, and search ranking; against `vorn-invoke --listen`.
// Builds nothing: it needs the built page and vorn-invoke.
//
//   node ui/e2e/explorer.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import {
  check,
  expectEqual,
  expectTrue,
  invoker,
  openPage,
  outDir,
  registeredLibrary,
  runE2E,
  shootFailures,
  until,
  watchPage,
} from './harness.mjs';

// ---- page helpers ----

const escapeRe = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const row = (page, label) =>
  page
    .locator('.file-tree .file-tree-node', { has: page.locator('.file-tree-label', { hasText: new RegExp(`^${escapeRe(label)}$`) }) })
    .first();
const folderRow = (page, path) => page.locator(`.file-tree [data-node-id="folder:${path}"]`).first();
const menuEntry = (page, name) => page.locator('.file-context-menu').getByRole('menuitem', { name, exact: true });
const treeLabels = (page) => page.$$eval('.file-tree .file-tree-node .file-tree-label', (els) => els.map((e) => e.textContent));
const tabIds = (page) =>
  page.$$eval('[role="tablist"] [data-tab-id]', (tabs) =>
    tabs.map((t) => ({
      id: t.getAttribute('data-tab-id'),
      active: (t.matches('[role="tab"]') ? t : t.querySelector('[role="tab"]'))?.getAttribute('aria-selected') === 'true',
    })),
  );

// Every file below `dir` (relative paths, "/" separators).
function filesBelow(dir, prefix = '') {
  if (!existsSync(dir)) return [];
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(rel + '/', ...filesBelow(join(dir, entry.name), rel));
    else out.push(rel);
  }
  return out;
}

function writeNote(lib, id, text, mtimeSeconds) {
  const path = join(lib, id);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
  if (mtimeSeconds) utimesSync(path, mtimeSeconds, mtimeSeconds);
}

await runE2E({ name: 'explorer' }, async ({ home, base, token, queue, launch }) => {
  const context = await launch({ width: 1200, height: 760 });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(base).origin });
  const page = await context.newPage();
  shootFailures(page, 'explorer-');
  const { errors: pageErrors, alerts } = watchPage(page);
  await openPage(page, `${base}#token=${token}`);
  const invoke = invoker(page);

  const lib = join(home, 'Library');
  mkdirSync(lib, { recursive: true });
  await page.getByText('Welcome to Vorn').waitFor();
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await row(page, 'Welcome').waitFor();
  const appDir = await invoke('vorn_get_app_dir');
  const libraryId = (await registeredLibrary(invoke)).id;
  // The freedesktop trash of the harness's home: under XDG_DATA_HOME, or ~/.local/share.
  const trashFiles = () => [...filesBelow(join(home, 'data', 'Trash')), ...filesBelow(join(home, '.local', 'share', 'Trash'))];
  const readBookmarkFile = () => {
    const path = join(appDir, 'bookmarks.json');
    if (!existsSync(path)) return [];
    const parsed = JSON.parse(readFileSync(path, 'utf8'));
    return Array.isArray(parsed) ? parsed : (parsed.bookmarks ?? []);
  };

  await check('an empty library shows its empty text; a filter there shows the no-match text', async () => {
    rmSync(join(lib, 'Welcome.md'));
    rmSync(join(lib, 'My Tasks.table.json'));
    await page.reload();
    await page.getByText('No files yet. Click + to create a note or list.', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Filter files' }).click();
    await page.getByPlaceholder('Filter files...').fill('zzz');
    await page.getByText('No matching files', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Clear filter' }).click();
    await page.getByText('No files yet. Click + to create a note or list.', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Filter files' }).click();
  });

  await check('New note opens New Note 1.md in rename; a typed name and Enter rename it and the tab follows', async () => {
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'New note' }).click();
    const input = page.locator('.file-tree-rename-input');
    await input.waitFor();
    expectEqual(await input.inputValue(), 'New Note 1', 'rename box text');
    // Creating in an empty library seeds it first: Welcome is the one note before it.
    expectTrue(existsSync(join(lib, 'New Note 1.md')), 'New Note 1.md not on disk');
    await until('its tab', async () => (await tabIds(page)).some((t) => t.id === 'New Note 1.md' && t.active));
    await input.fill('Meeting');
    await input.press('Enter');
    await until('the renamed tab', async () => (await tabIds(page)).some((t) => t.id === 'Meeting.md' && t.active));
    expectTrue(existsSync(join(lib, 'Meeting.md')), 'Meeting.md not on disk');
    expectTrue(!existsSync(join(lib, 'New Note 1.md')), 'New Note 1.md still on disk');
    expectTrue(!(await tabIds(page)).some((t) => t.id === 'New Note 1.md'), 'the old tab stayed');
    await row(page, 'Meeting').waitFor();
  });

  // A library with folders, notes of known ages and a list.
  writeNote(lib, 'Alpha.md', '# Alpha\n\nFirst.\n', 1_700_000_300);
  writeNote(lib, 'Beta.md', '# Beta\n\nSecond.\n', 1_700_000_100);
  writeNote(lib, 'Gamma.md', '# Gamma\n\nThird.\n', 1_700_000_200);
  writeNote(lib, 'Projects/Plan.md', '# Plan\n\nThe plan.\n');
  writeNote(lib, 'Projects/Sub/Deep.md', '# Deep\n\nDeep inside.\n');
  mkdirSync(join(lib, 'Archive'), { recursive: true });
  writeNote(lib, 'Quokka Facts.md', '# Notes\n\nSmall marsupials of the south west.\n');
  writeNote(lib, 'Animals.md', '# Animals\n\nThe quokka lives on an island.\n');
  const created = await invoke('vorn_create_item', { libraryPath: lib, kind: 'list' });
  const listName = created.name;

  await check('a filter that matches nothing in a full library leaves an empty tree', async () => {
    await page.reload();
    await row(page, 'Alpha').waitFor();
    await page.getByRole('button', { name: 'Filter files' }).click();
    await page.getByPlaceholder('Filter files...').fill('nothing-like-this');
    await until('an empty tree', async () => (await treeLabels(page)).length === 0);
    await page.getByPlaceholder('Filter files...').fill('plan');
    await until('only Plan with its folder', async () => JSON.stringify(await treeLabels(page)) === '["Projects","Plan"]');
    await page.getByRole('button', { name: 'Filter files' }).click();
    await until('the filter cleared', async () => (await treeLabels(page)).includes('Alpha'));
  });

  await check('sort order and expanded folders come back after a reload', async () => {
    // Start from collapsed folders, then open Projects only.
    await page.evaluate(() => localStorage.setItem('vorn.ui.treeExpandedState', '{}'));
    await page.reload();
    await row(page, 'Alpha').waitFor();
    if (await row(page, 'Plan').isVisible().catch(() => false)) await folderRow(page, 'Projects').click();
    await page.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Modified (newest)' }).click();
    await folderRow(page, 'Projects').click();
    await row(page, 'Plan').waitFor();
    const rootDocs = (labels) => labels.filter((l) => ['Alpha', 'Beta', 'Gamma'].includes(l));
    expectEqual(rootDocs(await treeLabels(page)), ['Alpha', 'Gamma', 'Beta'], 'newest first');
    await page.reload();
    await row(page, 'Plan').waitFor();
    const labels = await treeLabels(page);
    expectEqual(rootDocs(labels), ['Alpha', 'Gamma', 'Beta'], 'order after the reload');
    expectEqual(labels.slice(0, 4), ['Archive', 'Projects', 'Sub', 'Plan'], 'folders first, Projects open, Sub closed');
    expectEqual(await page.evaluate(() => localStorage.getItem('vorn.filesSort')), 'modified-desc', 'stored sort');
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('vorn.ui.treeExpandedState')));
    expectEqual(stored['folder:Projects'], true, 'stored expansion');
    await page.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Name A → Z' }).click();
  });

  await check('renaming a list moves its schema and views sidecars', async () => {
    await invoke('vorn_write_schema', {
      libraryPath: lib,
      documentName: listName,
      schema: { type: 'object', title: listName, properties: { name: { type: 'string', title: 'Name' } } },
    });
    await invoke('vorn_write_views', {
      libraryPath: lib,
      documentName: listName,
      views: { activeViewId: 'v1', views: [{ id: 'v1', name: 'All', type: 'table' }] },
    });
    const sidecars = (name) => filesBelow(lib).filter((f) => f.includes(name) && !f.endsWith('.table.json'));
    const before = sidecars(listName);
    expectTrue(before.length >= 2, `sidecars before: ${JSON.stringify(before)}`);
    await row(page, listName).click({ button: 'right' });
    await menuEntry(page, 'Rename').click();
    const input = page.locator('.file-tree-rename-input');
    await input.fill('Inventory');
    await input.press('Enter');
    await row(page, 'Inventory').waitFor();
    expectTrue(existsSync(join(lib, 'Inventory.table.json')), 'Inventory.table.json not on disk');
    await until('sidecars moved', async () => sidecars('Inventory').length === before.length && sidecars(listName).length === 0);
    expectEqual(
      sidecars('Inventory'),
      before.map((f) => f.replaceAll(listName, 'Inventory')),
      'sidecar names',
    );
  });

  await check('the Move dialog never offers a folder as its own target; moving and copying work', async () => {
    await folderRow(page, 'Projects').click({ button: 'right' });
    await menuEntry(page, 'Move to…').click();
    const dialog = page.getByRole('dialog', { name: 'Move to...' });
    await dialog.waitFor();
    const targets = await dialog.locator('.explorer-dialog-target').allTextContents();
    expectEqual(targets.map((t) => t.trim()), ['(Root)', 'Archive'], 'targets for Projects');
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    await row(page, 'Alpha').click({ button: 'right' });
    await menuEntry(page, 'Move to…').click();
    await dialog.waitFor();
    await dialog.locator('.explorer-dialog-target', { hasText: 'Archive' }).click();
    await until('Alpha in Archive', async () => existsSync(join(lib, 'Archive', 'Alpha.md')));
    expectTrue(!existsSync(join(lib, 'Alpha.md')), 'Alpha.md still at the root');

    await row(page, 'Beta').click({ button: 'right' });
    await menuEntry(page, 'Copy to…').click();
    const copy = page.getByRole('dialog', { name: 'Copy to...' });
    await copy.locator('.explorer-dialog-target', { hasText: 'Projects/Sub' }).click();
    await until('the copy', async () => existsSync(join(lib, 'Projects', 'Sub', 'Beta copy.md')));
    expectTrue(existsSync(join(lib, 'Beta.md')), 'the source went away');
    await until('the copy opens in a tab', async () => (await tabIds(page)).some((t) => t.id === 'Projects/Sub/Beta copy.md'));
    await copy.waitFor({ state: 'detached' });
  });

  await check('delete asks with the exact text and moves the file to the trash', async () => {
    await row(page, 'Gamma').click({ button: 'right' });
    await menuEntry(page, 'Delete').click();
    const dialog = page.getByRole('dialog', { name: 'Delete?' });
    await dialog.getByText('"Gamma" will be moved to the Recycle Bin.', { exact: true }).waitFor();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await until('Gamma gone', async () => !existsSync(join(lib, 'Gamma.md')));
    const trashed = trashFiles();
    expectTrue(trashed.includes('files/Gamma.md'), `trash holds ${JSON.stringify(trashed)}`);
    expectTrue(trashed.some((f) => f.startsWith('info/Gamma.md')), 'no trash info record');
    await row(page, 'Gamma').waitFor({ state: 'detached' });

    await folderRow(page, 'Archive').click({ button: 'right' });
    await menuEntry(page, 'Delete').click();
    const folderDialog = page.getByRole('dialog', { name: 'Delete folder?' });
    const message = await folderDialog.locator('.explorer-dialog-message').textContent();
    expectEqual(
      message,
      '"Archive" and everything inside it will be moved to the Recycle Bin.\n\nContains 1 file and 0 folders.',
      'folder message',
    );
    await folderDialog.getByRole('button', { name: 'Cancel' }).click();
  });

  await check('renaming a folder carries the open tabs and bookmarks below it along', async () => {
    await row(page, 'Plan').click({ button: 'right' });
    await menuEntry(page, 'Bookmark').click();
    await folderRow(page, 'Projects/Sub').click({ button: 'right' });
    await menuEntry(page, 'Bookmark').click();
    await until('two bookmarks stored', async () => readBookmarkFile().length === 2);
    if (!(await row(page, 'Deep').isVisible().catch(() => false))) await folderRow(page, 'Projects/Sub').click();
    await row(page, 'Deep').dblclick();
    await until('Deep open', async () => (await tabIds(page)).some((t) => t.id === 'Projects/Sub/Deep.md' && t.active));

    await folderRow(page, 'Projects').click({ button: 'right' });
    await menuEntry(page, 'Rename').click();
    const input = page.locator('.file-tree-rename-input');
    await input.fill('Work');
    await input.press('Enter');
    await until('the tabs remapped', async () => {
      const ids = (await tabIds(page)).map((t) => t.id);
      return ids.includes('Work/Sub/Deep.md') && ids.includes('Work/Sub/Beta copy.md') && !ids.some((i) => i.startsWith('Projects/'));
    });
    expectTrue(existsSync(join(lib, 'Work', 'Sub', 'Deep.md')), 'not moved on disk');
    await until('bookmarks retargeted', async () => {
      const b = readBookmarkFile().map((x) => [x.targetPath, x.targetKind ?? 'document', x.name]);
      return JSON.stringify(b) === JSON.stringify([['Work/Plan.md', 'document', 'Plan'], ['Work/Sub', 'folder', 'Sub']]);
    });
  });

  await check('"Copy external path" gives the HTTP interface address of the item', async () => {
    await row(page, 'Plan').click({ button: 'right' });
    await menuEntry(page, 'Copy external path').click();
    const text = await until('clipboard text', async () => (await page.evaluate(() => navigator.clipboard.readText())) || null);
    expectEqual(text, `http://127.0.0.1:39847/libraries/${libraryId}/documents/Work%2FPlan.md`, 'address');
  });

  await check('bookmarks: toggle, retarget on rename, the panel, export and a re-import that reports duplicates', async () => {
    await row(page, 'Meeting').click({ button: 'right' });
    await menuEntry(page, 'Bookmark').click();
    await until('three stored', async () => readBookmarkFile().length === 3);
    await row(page, 'Meeting').click({ button: 'right' });
    await menuEntry(page, 'Remove bookmark').click();
    await until('two stored', async () => readBookmarkFile().length === 2);
    await row(page, 'Meeting').click({ button: 'right' });
    await menuEntry(page, 'Bookmark').click();
    await until('three again', async () => readBookmarkFile().length === 3);

    // Renaming a bookmarked document retargets its bookmark and gives it the new name.
    await row(page, 'Meeting').click({ button: 'right' });
    await menuEntry(page, 'Rename').click();
    await page.locator('.file-tree-rename-input').fill('Minutes');
    await page.locator('.file-tree-rename-input').press('Enter');
    await until('the bookmark retargeted', async () =>
      readBookmarkFile().some((b) => b.targetPath === 'Minutes.md' && b.name === 'Minutes'),
    );

    await page.getByRole('button', { name: 'Bookmarks', exact: true }).click();
    const rows = page.locator('.bookmarks-panel .bookmark-row');
    await until('three rows', async () => (await rows.count()) === 3);
    expectEqual((await rows.allTextContents()).map((t) => t.trim()), ['Minutes', 'Plan', 'Sub'], 'rows by title');

    const exported = join(home, 'exported-bookmarks.json');
    await queue('dialog.save', exported);
    await page.getByRole('button', { name: 'Export bookmarks' }).click();
    await until('the export file', async () => existsSync(exported));
    const text = readFileSync(exported, 'utf8');
    const parsed = JSON.parse(text);
    expectEqual(parsed.version, 1, 'version');
    expectEqual(parsed.bookmarks.map((b) => b.targetPath).sort(), ['Minutes.md', 'Work/Plan.md', 'Work/Sub'], 'exported');
    expectTrue(text.startsWith('{\n  "version": 1'), `not two-space indented: ${text.slice(0, 30)}`);

    alerts.length = 0;
    await queue('dialog.open', exported);
    await page.getByRole('button', { name: 'Import bookmarks' }).click();
    await until('the import alert', async () => alerts.length > 0);
    expectEqual(alerts, ['Imported 0 bookmarks, skipped 3 duplicates.'], 'alert');
    expectEqual(readBookmarkFile().length, 3, 'stored after the import');

    // Opening a document bookmark switches to the Files mode and opens it.
    await rows.filter({ hasText: 'Plan' }).click();
    await until('Plan active', async () => (await tabIds(page)).some((t) => t.id === 'Work/Plan.md' && t.active));
    await row(page, 'Plan').waitFor();
  });

  await check('search: a title hit ranks above a body hit; prefix and one-edit matches', async () => {
    await page.getByRole('button', { name: 'Search', exact: true }).click();
    const box = page.getByPlaceholder('Search notes and lists...');
    const results = () => page.locator('.search-results .file-tree-node .file-tree-label').allTextContents();
    for (const [query, expected] of [
      ['quokka', ['Quokka Facts', 'Animals']],
      ['quok', ['Quokka Facts', 'Animals']],
      ['quakka', ['Quokka Facts', 'Animals']],
    ]) {
      await box.fill(query);
      await until(`results for ${query}`, async () => JSON.stringify(await results()) === JSON.stringify(expected)).catch(
        async () => {
          throw new Error(`${query}: got ${JSON.stringify(await results())}`);
        },
      );
    }
    await box.fill('qx');
    await page.getByText('No matches for "qx".', { exact: true }).waitFor();
    await box.fill('quokka');
    await until('results', async () => (await results()).length === 2);
    // Started again in the Search mode, the panel builds its index at once.
    await page.reload();
    await page.getByPlaceholder('Search notes and lists...').fill('quokka');
    await until('results after a reload', async () => (await results()).length === 2);
    await page.screenshot({ path: join(outDir, 'explorer-search.png') });
    await page.locator('.search-results .file-tree-node', { hasText: 'Animals' }).click();
    await until('Animals open', async () => (await tabIds(page)).some((t) => t.id === 'Animals.md' && t.active));
  });

  await check('the tab menu renames the file on disk and the tab follows, from another mode too', async () => {
    // Still in the Search mode: Rename brings the Files mode with the inline rename box.
    await page.locator('[role="tablist"] [data-tab-id="Animals.md"]').first().click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Tab actions' });
    await menu.getByRole('menuitem', { name: 'Rename', exact: true }).click();
    const input = page.locator('.file-tree-rename-input');
    await input.waitFor();
    expectEqual(await input.inputValue(), 'Animals', 'rename box text');
    expectTrue(!(await menu.isVisible()), 'the tab menu stayed open');
    await input.fill('Creatures');
    await input.press('Enter');
    await until('the renamed tab', async () => (await tabIds(page)).some((t) => t.id === 'Creatures.md' && t.active));
    expectTrue(existsSync(join(lib, 'Creatures.md')), 'Creatures.md not on disk');
    expectTrue(!existsSync(join(lib, 'Animals.md')), 'Animals.md still on disk');
    expectTrue(!(await tabIds(page)).some((t) => t.id === 'Animals.md'), 'the old tab stayed');
  });

  await check('deleting a folder moves it to the trash and closes the tabs below it', async () => {
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await folderRow(page, 'Work').click({ button: 'right' });
    await menuEntry(page, 'Delete').click();
    const dialog = page.getByRole('dialog', { name: 'Delete folder?' });
    await dialog.getByText('Contains 1 file and 1 folder.', { exact: false }).waitFor();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await until('Work gone', async () => !existsSync(join(lib, 'Work')));
    expectTrue(trashFiles().includes('files/Work/'), 'Work not in the trash');
    await until('its tabs closed', async () => !(await tabIds(page)).some((t) => t.id.startsWith('Work/')));
    await until('its bookmarks dropped', async () => readBookmarkFile().map((b) => b.targetPath).join() === 'Minutes.md');
    await page.screenshot({ path: join(outDir, 'explorer-files.png') });
  });

  await check('the page ran without script errors', async () => {
    expectEqual(pageErrors, [], 'page errors');
  });
});
