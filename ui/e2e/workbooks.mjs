#!/usr/bin/env node
// End-to-end checks of workbooks in the page against `vorn-invoke --listen`, each read back from
// the `.vorn` file with unzip and 7z: a new workbook with welcome content, opening one from the
// tree into tabs, saving a note into the file, a save that meets an outside rewrite, reordering
// tabs, encrypting, unlocking and decrypting, a workbook made of related lists, and a note imported
// with its images. Screenshots of the workbook states in both themes go to the output folder.
//
//   node ui/e2e/workbooks.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { check, expectEqual, expectTrue, openPage, outDir, runE2E, settled, shootFailures, until, untilEqual, watchPage } from './harness.mjs';

// ---- reading a workbook file ----

function run(cmd, args, options = {}) {
  const result = spawnSync(cmd, args, { encoding: 'buffer', ...options });
  if (result.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${result.stderr?.toString() || result.status}`);
  return result.stdout;
}

const entryNames = (file) => run('unzip', ['-Z1', file]).toString('utf8').split('\n').filter(Boolean);
const entryText = (file, name) => run('unzip', ['-p', file, name]).toString('utf8');
const manifestOf = (file) => JSON.parse(entryText(file, '.vorn/manifest.json'));
const docByName = (file, name) => manifestOf(file).documents.find((d) => d.name === name);

// The methods 7-Zip reports for the file entries.
function entryMethods(file) {
  const text = run('7z', ['l', '-slt', file]).toString('utf8');
  return text
    .split('\n\n')
    .filter((block) => /^Path = /m.test(block) && /^Folder = -/m.test(block))
    .map((block) => /^Method = (.*)$/m.exec(block)?.[1] ?? '');
}

// Rewrites one entry as another copy of the program would: unpack, change, pack, rename over.
function rewriteEntry(file, name, text) {
  const dir = mkdtempSync(join(tmpdir(), 'vorn-rewrite-'));
  try {
    run('unzip', ['-q', file, '-d', dir]);
    writeFileSync(join(dir, name), text);
    const packed = join(dir, 'out.zip');
    run('7z', ['a', '-tzip', '-bd', packed, ...readdirSync(dir).filter((e) => e !== 'out.zip')], { cwd: dir });
    writeFileSync(file, readFileSync(packed));
    const later = new Date(Date.now() + 5000);
    utimesSync(file, later, later);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- page helpers ----

const stripFade = (page) => page.locator('.tabs-bar').evaluate((el) => getComputedStyle(el).maskImage);
const row = (page, name) =>
  page.locator('.file-tree-node', { hasText: new RegExp(`^\\s*${name}\\s*$`) }).first();
const tab = (page, name) => page.locator('.tab-pill', { has: page.locator('.tab-title', { hasText: new RegExp(`^${name}$`) }) }).first();
const tabTitles = (page) => page.$$eval('.tabs-bar .tab-title', (els) => els.map((e) => e.textContent));

// What a text field holds, its selection and whether it has the focus.
const selectionOf = (field) =>
  field.evaluate((el) => ({ value: el.value, start: el.selectionStart, end: el.selectionEnd, focused: document.activeElement === el }));
// The tab strip as drawn: a workbook group as [label, its tab titles], a loose tab as its title.
const strip = (page) =>
  page.$$eval('.tabs-bar > *', (els) =>
    els.map((e) =>
      e.classList.contains('workbook-group') || e.classList.contains('workbook-pill')
        ? [e.querySelector('.workbook-group-label span, .tab-title')?.textContent, [...e.querySelectorAll('.tab-pill .tab-title')].map((t) => t.textContent)]
        : e.querySelector('.tab-title')?.textContent,
    ),
  );
async function useTheme(page, theme) {
  const light = await page.evaluate(() => document.body.classList.contains('light-mode'));
  if ((theme === 'light') === light) return;
  await page.getByRole('button', { name: theme === 'light' ? 'Switch to light mode' : 'Switch to dark mode' }).click();
  await until(`the ${theme} theme`, async () => (await page.evaluate(() => document.body.classList.contains('light-mode'))) === (theme === 'light'));
}

// A picture of the page in its current theme.
async function shoot(page, name) {
  const theme = (await page.evaluate(() => document.body.classList.contains('light-mode'))) ? 'light' : 'dark';
  await settled(page);
  await page.screenshot({ path: join(outDir, `workbooks-${name}-${theme}.png`) });
}

// A 1x1 PNG; the other copy differs in one byte of its name chunk order so the two are told apart.
const PNG_A = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPgPAAEDAQAIicLsAAAAAElFTkSuQmCC', 'base64');
const PNG_B = Buffer.concat([PNG_A, Buffer.from('other')]);

await runE2E({ name: 'workbooks' }, async ({ home, queue, base, token, launch }) => {
  const lib = join(home, 'Lib');
  mkdirSync(join(lib, 'notes', 'img'), { recursive: true });
  mkdirSync(join(lib, 'pics'), { recursive: true });
  mkdirSync(join(lib, 'other'), { recursive: true });
  writeFileSync(join(lib, 'Readme.md'), '# Readme\n');
  writeFileSync(join(lib, 'pics', 'a.png'), PNG_A);
  writeFileSync(join(lib, 'other', 'a.png'), PNG_B);
  writeFileSync(join(lib, 'notes', 'img', 'b.png'), PNG_A);
  writeFileSync(join(home, 'outside.png'), 'not for the workbook');
  symlinkSync(join(home, 'outside.png'), join(lib, 'notes', 'link.png'));
  writeFileSync(
    join(lib, 'notes', 'Pictures.md'),
    '# Pictures\n\n![one](../pics/a.png)\n![two](../other/a.png)\n![three](img/b.png)\n![web](https://example.com/x.png)\n![link](link.png)\n',
  );
  writeFileSync(join(lib, 'notes', 'Moved.md'), 'Moved into the workbook.\n');
  const plan = join(lib, 'Plan.vorn');

  const context = await launch({ width: 1280, height: 800 });
  const page = await context.newPage();
  shootFailures(page, 'workbooks-');
  const { errors, alerts } = watchPage(page);

  await openPage(page, `${base}#token=${token}`);
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await row(page, 'Readme').waitFor();

  await check('New workbook writes Welcome and Tasks with their rows and schema, and does not open it', async () => {
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await shoot(page, 'new-menu');
    await queue('dialog.save', join(lib, 'Plan'));
    await page.getByRole('menuitem', { name: 'New workbook' }).click();
    await row(page, 'Plan').waitFor();
    const manifest = manifestOf(plan);
    expectEqual(manifest.documents.map((d) => [d.name, d.kind]), [['Welcome', 'note'], ['Tasks', 'list']], 'documents');
    const tasks = manifest.documents[1];
    const table = JSON.parse(entryText(plan, `${tasks.id}/content.json`));
    expectEqual(table.rows, [['row-1', 'First task', 'todo'], ['row-2', 'Second task', 'todo']], 'Tasks rows');
    const schema = JSON.parse(entryText(plan, `${tasks.id}/schema.json`));
    expectEqual([schema.primaryField, Object.keys(schema.properties)], ['name', ['id', 'name', 'status']], 'Tasks schema');
    const welcome = entryText(plan, `${manifest.documents[0].id}/content.md`);
    expectTrue(welcome.startsWith('# Welcome to this workbook\n\n'), welcome);
    expectEqual(await page.locator('.tab-pill').count(), 0, 'tabs opened');
  });

  await check('a folder menu offers a new workbook with what it can start from', async () => {
    await page.locator('.file-tree-node', { hasText: /^\s*notes\s*$/ }).first().click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Folder actions' });
    await menu.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    const choices = await menu.getByRole('menu', { name: 'New workbook from' }).getByRole('menuitem').allTextContents();
    expectEqual(choices, ['Blank workbook', 'From CSV…', 'From Excel…', 'From Airtable…', 'From Slack…'], 'choices');
    await shoot(page, 'folder-menu');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
  });

  await check('opening the workbook from the tree shows its documents as a tab group', async () => {
    await row(page, 'Plan').dblclick();
    await until('two tabs', async () => JSON.stringify(await tabTitles(page)) === '["Welcome","Tasks"]');
    await page.locator('.workbook-group-label', { hasText: 'Plan' }).waitFor();
    expectTrue(await row(page, 'Plan').isVisible(), 'the workbook row is gone from the tree');
    await page.locator('.note-surface .cm-content').first().waitFor();
    // A strip that fits has no fade at its ends (the fade would make it a layer of its own).
    expectEqual(await stripFade(page), 'none', 'the fade of a strip that fits');
    await shoot(page, 'tabs');
  });

  const welcomeId = () => docByName(plan, 'Welcome').id;

  await check('the workbook list shows its rows in the grid', async () => {
    await tab(page, 'Tasks').locator('.tab-button').click();
    await page.locator('.list-surface .table-editor').waitFor();
    await page.locator('.list-surface', { hasText: 'Second task' }).waitFor();
    await shoot(page, 'list');
  });

  await check('after a reload the workbook tabs come back', async () => {
    await page.reload();
    await until('the restored tabs', async () => JSON.stringify(await tabTitles(page)) === '["Welcome","Tasks"]');
  });

  await check('an edited note saved with Ctrl+S is in the workbook file', async () => {
    await tab(page, 'Welcome').locator('.tab-button').click();
    await page.locator('.note-surface .cm-line').first().click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\nSaved from the page.');
    await until('the dirty mark', async () => (await tab(page, 'Welcome').locator('.tab-dirty').count()) === 1);
    await page.keyboard.press('Control+s');
    await until('the text in the file', async () => entryText(plan, `${welcomeId()}/content.md`).includes('Saved from the page.'));
    await until('the clean tab', async () => (await tab(page, 'Welcome').locator('.tab-dirty').count()) === 0);
  });

  await check('a save after an outside rewrite opens the review of only the other change; applied and saved, both are in the file', async () => {
    rewriteEntry(plan, `${welcomeId()}/content.md`, '# Welcome\n\nChanged by someone else.\n');
    alerts.length = 0;
    await page.locator('.note-surface .cm-line').first().click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\nMine too.');
    await until('the dirty mark', async () => (await tab(page, 'Welcome').locator('.tab-dirty').count()) === 1);
    await page.keyboard.press('Control+s');
    const dialog = page.locator('.review-changes-dialog');
    await dialog.waitFor();
    expectEqual(alerts, [], 'alerts');
    expectTrue(entryText(plan, `${welcomeId()}/content.md`).includes('Changed by someone else.'), 'the file was overwritten');
    const sessions = join(home, `vorn-${process.getuid()}`);
    const pending = readdirSync(sessions).some((d) => existsSync(join(sessions, d, '.vorn', 'Pending', `${welcomeId()}.json`)));
    expectTrue(pending, 'no review filed in the session');
    // The user's own line is never offered for removal.
    const removed = await dialog.locator('.review-line-removed').allInnerTexts();
    expectTrue(removed.every((t) => !t.includes('Mine too.')), `removed ${JSON.stringify(removed)}`);
    const added = await dialog.locator('.review-line-added').allInnerTexts();
    expectTrue(added.some((t) => t.includes('Changed by someone else.')), `added ${JSON.stringify(added)}`);
    await page.getByRole('button', { name: 'Apply' }).click();
    await dialog.waitFor({ state: 'detached' });
    // The accepted change makes the tab changed until the workbook file is written.
    await until('the dirty mark after applying', async () => (await tab(page, 'Welcome').locator('.tab-dirty').count()) === 1);
    await page.keyboard.press('Control+s');
    await until('both texts in the file', async () => {
      const text = entryText(plan, `${welcomeId()}/content.md`);
      return text.includes('Mine too.') && text.includes('Changed by someone else.');
    });
    await until('the clean tab', async () => (await tab(page, 'Welcome').locator('.tab-dirty').count()) === 0);
  });

  await check('dragging a tab of the workbook reorders its manifest', async () => {
    await tab(page, 'Tasks').dragTo(tab(page, 'Welcome'));
    await until('the tab order', async () => JSON.stringify(await tabTitles(page)) === '["Tasks","Welcome"]');
    await until('the manifest order', async () => manifestOf(plan).documents.map((d) => d.name).join() === 'Tasks,Welcome');
  });

  await check('a note imported with its images copies them under new names and rewrites the links', async () => {
    alerts.length = 0;
    await page.locator('.workbook-group-label').click({ button: 'right' });
    await page.getByRole('menuitem', { name: /^Import/ }).click();
    await queue('dialog.open', join(lib, 'notes', 'Pictures.md'));
    await page.getByRole('menuitem', { name: 'Note from Markdown…' }).click();
    await until('the Pictures tab', async () => (await tabTitles(page)).includes('Pictures'));
    const doc = await until('the note in the file', async () => docByName(plan, 'Pictures'));
    const names = entryNames(plan).filter((n) => n.startsWith(`${doc.id}/`) && !n.endsWith('/'));
    expectEqual(names.sort(), [`${doc.id}/assets/2-a.png`, `${doc.id}/assets/a.png`, `${doc.id}/content.md`, `${doc.id}/img/b.png`], 'entries');
    const text = entryText(plan, `${doc.id}/content.md`);
    for (const link of ['](assets/a.png)', '](assets/2-a.png)', '](img/b.png)', '](https://example.com/x.png)', '](link.png)']) {
      expectTrue(text.includes(link), `${link} missing in ${text}`);
    }
    expectTrue(run('unzip', ['-p', plan, `${doc.id}/assets/2-a.png`]).equals(PNG_B), 'the second image is not the other file');
    expectEqual(alerts.length, 1, 'reports');
    expectTrue(alerts[0].includes('link.png'), alerts[0]);
  });

  await check('a library note dropped on the workbook moves into it', async () => {
    await page.locator('.file-tree-node', { hasText: /^\s*notes\s*$/ }).first().click();
    await row(page, 'Moved').waitFor();
    await row(page, 'Moved').dragTo(row(page, 'Plan'));
    await until('the note in the workbook', async () => docByName(plan, 'Moved'));
    await until('the library note gone', async () => !existsSync(join(lib, 'notes', 'Moved.md')));
  });

  await check('closing the workbook closes its tabs', async () => {
    await page.locator('.workbook-group-label [aria-label="Close workbook"]').click();
    await until('no tabs', async () => (await page.locator('.tab-pill').count()) === 0);
  });

  await check('encrypting asks for 12 characters and the acknowledgement, then writes AES-256 entries and shows the lock', async () => {
    await row(page, 'Plan').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Encrypt…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Encrypt "Plan"' });
    await dialog.waitFor();
    await dialog.getByLabel('New password').fill('elevenchars');
    await dialog.getByLabel('Confirm password').fill('elevenchars');
    await dialog.getByLabel(/I understand/).check();
    await dialog.getByText('Use at least 12 characters.').waitFor();
    expectTrue(await dialog.getByRole('button', { name: 'Encrypt' }).isDisabled(), 'Encrypt enabled at 11 characters');
    await shoot(page, 'encrypt-dialog');
    await dialog.getByLabel('New password').fill('twelve chars');
    await dialog.getByLabel('Confirm password').fill('twelve chars');
    expectTrue(await dialog.getByRole('button', { name: 'Encrypt' }).isEnabled(), 'Encrypt disabled at 12 characters');
    await dialog.getByRole('button', { name: 'Encrypt' }).click();
    await until('AES entries', async () => {
      const methods = entryMethods(plan);
      return methods.length > 0 && methods.every((m) => m.includes('AES-256'));
    });
    await row(page, 'Plan').locator('.file-tree-lock').waitFor();
    await shoot(page, 'tree-lock');
  });

  await check('an encrypted workbook opens after its password, with the error after a wrong one', async () => {
    await row(page, 'Plan').dblclick();
    const dialog = page.getByRole('dialog', { name: 'Unlock "Plan"' });
    await dialog.getByLabel('Password').fill('wrong');
    await dialog.getByRole('button', { name: 'Open' }).click();
    await dialog.getByText("That password didn't work.").waitFor();
    // The refused password stays in the field, selected: typing replaces it.
    await untilEqual(() => selectionOf(dialog.getByLabel('Password')), { value: 'wrong', start: 0, end: 5, focused: true }, 'unlock field');
    await shoot(page, 'unlock-error');
    await dialog.getByLabel('Password').fill('twelve chars');
    await dialog.getByRole('button', { name: 'Open' }).click();
    await until('the tabs', async () => (await tabTitles(page)).includes('Welcome'));
  });

  await check('decrypting with a wrong password asks again with the error; the right one writes plain entries', async () => {
    await row(page, 'Plan').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Decrypt…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Decrypt "Plan"' });
    await dialog.getByLabel('Password').fill('not the one');
    await dialog.getByRole('button', { name: 'Decrypt' }).click();
    await dialog.getByText("That password didn't work.").waitFor();
    await untilEqual(() => selectionOf(dialog.getByLabel('Password')), { value: 'not the one', start: 0, end: 11, focused: true }, 'decrypt field');
    await shoot(page, 'decrypt-error');
    await dialog.getByLabel('Password').fill('twelve chars');
    await dialog.getByRole('button', { name: 'Decrypt' }).click();
    await until('plain entries', async () => entryMethods(plan).every((m) => !m.includes('AES')));
    await until('no lock', async () => (await row(page, 'Plan').locator('.file-tree-lock').count()) === 0);
    expectEqual(await page.locator('.tab-pill').count(), 0, 'tabs left open');
  });

  await check('a workbook made of related lists keeps the relation both ways, and a one-way link gets a reverse column', async () => {
    const path = join(lib, 'Related.vorn');
    const schema = (title, keys) => ({
      type: 'object',
      title,
      properties: Object.fromEntries([['id', { type: 'string', title: 'Id' }], ...keys.map((k) => [k, { type: 'string', title: k }])]),
    });
    await page.evaluate(
      ([target, lists]) => window.__VORN_TEST__.workbookCreation.createWorkbookFromLists(target, 'Related', lists),
      [
        path,
        [
          { name: 'People', rows: [], markdown: '', schema: schema('People', ['teams']), links: [{ columnKey: 'teams', targetListName: 'Teams' }] },
          { name: 'Teams', rows: [], markdown: '', schema: schema('Teams', ['members']), links: [{ columnKey: 'members', targetListName: 'People' }] },
          { name: 'Rooms', rows: [], markdown: '', schema: schema('Rooms', ['team']), links: [{ columnKey: 'team', targetListName: 'Teams' }] },
        ],
      ],
    );
    const ids = Object.fromEntries(manifestOf(path).documents.map((d) => [d.name, d.id]));
    const schemaOf = (name) => JSON.parse(entryText(path, `${ids[name]}/schema.json`)).properties;
    expectEqual(schemaOf('People').teams.relation, { cardinality: 'many', reverseFieldKey: 'members', targetDocumentId: ids.Teams }, 'People.teams');
    const teams = schemaOf('Teams');
    expectEqual(teams.members.relation, { cardinality: 'many', reverseFieldKey: 'teams', targetDocumentId: ids.People }, 'Teams.members');
    expectEqual(teams.rooms?.relation, { cardinality: 'many', isReverse: true, reverseFieldKey: 'team', targetDocumentId: ids.Rooms }, 'Teams.rooms');
    expectEqual(teams.rooms?.title, 'Rooms', 'reverse column title');
  });

  await check('the workbook states in the light theme', async () => {
    await page.getByRole('button', { name: 'Switch to light mode' }).click();
    await row(page, 'Plan').dblclick();
    await until('the tabs', async () => (await tabTitles(page)).includes('Welcome'));
    await shoot(page, 'tabs');
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await shoot(page, 'new-menu');
    await page.keyboard.press('Escape');
    await page.locator('.workbook-group-label [aria-label="Close workbook"]').click();
    await row(page, 'Plan').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Encrypt…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Encrypt "Plan"' });
    await dialog.getByLabel('New password').fill('elevenchars');
    await dialog.getByLabel('Confirm password').fill('elevenchar');
    await shoot(page, 'encrypt-dialog');
    await dialog.getByLabel('New password').fill('a light passphrase');
    await dialog.getByLabel('Confirm password').fill('a light passphrase');
    await dialog.getByLabel(/I understand/).check();
    await dialog.getByRole('button', { name: 'Encrypt' }).click();
    await row(page, 'Plan').locator('.file-tree-lock').waitFor();
    await shoot(page, 'tree-lock');
    await row(page, 'Plan').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Decrypt…' }).click();
    const decrypt = page.getByRole('dialog', { name: 'Decrypt "Plan"' });
    await decrypt.getByLabel('Password').fill('wrong');
    await decrypt.getByRole('button', { name: 'Decrypt' }).click();
    await decrypt.getByText("That password didn't work.").waitFor();
    await shoot(page, 'decrypt-error');
    await decrypt.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
  });

  await check('an open workbook renamed in the tree keeps its tabs, and its next change is saved under the new name', async () => {
    await page.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Refresh open folders' }).click();
    await row(page, 'Related').dblclick();
    await until('its tabs', async () => (await tabTitles(page)).includes('People'));
    await row(page, 'Related').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Rename' }).click();
    const input = page.locator('.file-tree-rename-input');
    await input.fill('Renamed');
    await input.press('Enter');
    await row(page, 'Renamed').waitFor();
    await page.locator('.workbook-group-label', { hasText: 'Renamed' }).click({ button: 'right' });
    await page.getByRole('button', { name: 'New note' }).click();
    const renamed = join(lib, 'Renamed.vorn');
    await until('the new note in the renamed file', async () => existsSync(renamed) && manifestOf(renamed).documents.length === 4);
    expectTrue(!existsSync(join(lib, 'Related.vorn')), 'the old file came back');
    expectTrue((await tabTitles(page)).includes('People'), 'the tabs were lost');
  });

  const closeEverything = async () => {
    const close = page.locator('.tabs-bar [aria-label="Close workbook"], .tabs-bar [aria-label="Close tab"]');
    while ((await close.count()) > 0) {
      const before = await close.count();
      await close.first().click();
      await until('a tab closed', async () => (await close.count()) < before);
    }
  };

  await check('a workbook is one tab group however its documents were opened; encrypting and decrypting close every tab of it', async () => {
    await closeEverything();
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await queue('dialog.save', join(lib, 'Split'));
    await page.getByRole('menuitem', { name: 'New workbook' }).click();
    await row(page, 'Split').dblclick();
    await untilEqual(() => strip(page), [['Split', ['Welcome', 'Tasks']]], 'the workbook open');
    await row(page, 'Readme').dblclick();
    await untilEqual(() => strip(page), [['Split', ['Welcome', 'Tasks']], 'Readme'], 'a library note beside it');
    // A document made in the workbook now joins its group, not a second one after the note.
    await page.locator('.workbook-group-label', { hasText: 'Split' }).click({ button: 'right' });
    await page.getByRole('button', { name: 'New note' }).click();
    await untilEqual(() => strip(page), [['Split', ['Welcome', 'Tasks', 'New Note 1']], 'Readme'], 'one group');
    for (const theme of ['dark', 'light']) {
      await useTheme(page, theme);
      await shoot(page, 'one-group');
    }
    await useTheme(page, 'dark');

    await row(page, 'Split').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Encrypt…' }).click();
    const encrypt = page.getByRole('dialog', { name: 'Encrypt "Split"' });
    await encrypt.getByLabel('New password').fill('split passphrase');
    await encrypt.getByLabel('Confirm password').fill('split passphrase');
    await encrypt.getByLabel(/I understand/).check();
    await encrypt.getByRole('button', { name: 'Encrypt' }).click();
    await row(page, 'Split').locator('.file-tree-lock').waitFor();
    await untilEqual(() => strip(page), ['Readme'], 'tabs after encrypting');
    await shoot(page, 'encrypted-tabs-closed');

    await row(page, 'Split').dblclick();
    const unlock = page.getByRole('dialog', { name: 'Unlock "Split"' });
    await unlock.getByLabel('Password').fill('split passphrase');
    await unlock.getByRole('button', { name: 'Open' }).click();
    await untilEqual(() => strip(page), ['Readme', ['Split', ['Welcome', 'Tasks', 'New Note 1']]], 'opened again');
    await row(page, 'Split').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Decrypt…' }).click();
    const decrypt = page.getByRole('dialog', { name: 'Decrypt "Split"' });
    await decrypt.getByLabel('Password').fill('split passphrase');
    await decrypt.getByRole('button', { name: 'Decrypt' }).click();
    await until('no lock', async () => (await row(page, 'Split').locator('.file-tree-lock').count()) === 0);
    await untilEqual(() => strip(page), ['Readme'], 'tabs after decrypting');
    expectEqual(await page.locator('.tabs-bar', { hasText: /Untitled/ }).count(), 0, 'untitled tabs');
  });

  await check('a workbook of 200 documents lists them from its group, and the one chosen comes into sight', async () => {
    await closeEverything();
    const path = join(lib, 'Big.vorn');
    const names = Array.from({ length: 200 }, (_, i) => `List ${String(i + 1).padStart(3, '0')}`);
    await page.evaluate(
      ([target, lists]) => window.__VORN_TEST__.workbookCreation.createWorkbookFromLists(target, 'Big', lists),
      [path, names.map((name) => ({ name, rows: [], markdown: '', schema: { type: 'object', title: name, properties: { id: { type: 'string', title: 'Id' }, name: { type: 'string', title: 'Name' } } }, links: [] }))],
    );
    await page.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Refresh open folders' }).click();
    await row(page, 'Big').dblclick();
    await until('200 tabs', async () => (await page.locator('.workbook-group .tab-pill').count()) === 200);
    const bar = await page.locator('.tabs-bar').evaluate((el) => ({ width: el.clientWidth, scroll: el.scrollWidth, window: window.innerWidth }));
    expectTrue(bar.width < bar.window && bar.scroll > bar.width, `the strip: ${JSON.stringify(bar)}`);
    await until('the long strip fades at its ends', async () => (await stripFade(page)).includes('linear-gradient'));
    const button = page.locator('[aria-label="Documents of \\"Big\\""]');
    await button.click();
    const list = page.locator('.workbook-tabs-list');
    await list.waitFor();
    expectEqual(await list.getByRole('menuitem').count(), 200, 'listed documents');
    await shoot(page, 'documents-list');
    await page.keyboard.press('Escape');
    await list.waitFor({ state: 'detached' });
    await useTheme(page, 'light');
    await button.click();
    await list.waitFor();
    await shoot(page, 'documents-list');
    const find = list.getByPlaceholder('Find a document');
    await find.fill('list 137');
    await untilEqual(async () => (await list.getByRole('menuitem').allTextContents()).map((t) => t.trim()), ['List 137'], 'filtered');
    await shoot(page, 'documents-list-filtered');
    await find.press('Enter');
    await list.waitFor({ state: 'detached' });
    const chosen = page.locator('.workbook-group .tab-pill.active', { hasText: 'List 137' });
    await chosen.waitFor();
    // The chosen tab is scrolled into the strip's sight.
    await until('the chosen tab in sight', () =>
      page.evaluate(() => {
        const tab = document.querySelector('.workbook-group .tab-pill.active').getBoundingClientRect();
        const bar = document.querySelector('.tabs-bar').getBoundingClientRect();
        return tab.left >= bar.left - 1 && tab.right <= bar.right + 1;
      }),
    );
    await shoot(page, 'documents-list-chosen');
    await useTheme(page, 'dark');
    await closeEverything();
  });

  await check('no script errors', async () => {
    expectEqual(errors, [], 'page errors');
  });
});
