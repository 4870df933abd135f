#!/usr/bin/env node
// End-to-end checks of the workspace frame: onboarding, libraries, preview and pinned tabs, saving
// with Ctrl+S, tabs restored after a reload, the unsaved-changes dialog, autosave, the window's
// close request and failure alerts; against `vorn-invoke --listen` and in plain-browser mode.
// Builds nothing: it needs the built page and vorn-invoke.
//
//   node ui/e2e/workspace.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import {
  check,
  expectEqual,
  expectTrue,
  harnessEnv,
  invokeBin,
  invoker,
  openPage,
  outDir,
  post,
  runE2E,
  settled,
  shootFailures,
  sleep,
  startHarness,
  until,
  untilEqual,
  watchPage,
} from './harness.mjs';

// ---- page helpers ----

const tabTitles = (page) =>
  page.$$eval('[role="tablist"] [role="tab"]', (tabs) =>
    tabs.map((t) => ({
      title: t.querySelector('.tab-title')?.textContent ?? '',
      preview: t.querySelector('.tab-title')?.classList.contains('preview') ?? false,
      dirty: t.querySelector('.tab-dirty') !== null,
      active: t.getAttribute('aria-selected') === 'true',
    })),
  );

const fileRow = (page, name) => page.locator('.file-tree .file-tree-node', { hasText: name }).first();

async function typeInNote(page, text) {
  await page.locator('.cm-content').first().click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

async function waitForTabs(page, predicate, what) {
  return until(what, async () => {
    const tabs = await tabTitles(page);
    return predicate(tabs) ? tabs : null;
  });
}

// A harness started with extra command-line arguments (a workbook to hand over at start-up).
function startHarnessWith(home, args) {
  const child = spawn(invokeBin, ['--listen', '0', ...args], { env: harnessEnv(home), stdio: ['ignore', 'pipe', 'pipe'] });
  const url = new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => {
      const match = /^url: (http:\/\/127\.0\.0\.1:\d+\/)#token=([A-Za-z0-9_-]+)$/.exec(line);
      if (match) resolve({ base: match[1], token: match[2] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`vorn-invoke exited with ${code}`)));
  });
  return { child, url };
}

// Where the left pane and the content pane sit, and which narrow-layout buttons show.
const narrowState = (page) =>
  page.evaluate(() => {
    const box = (sel) => {
      const el = document.querySelector(sel);
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { left: Math.round(r.left), right: Math.round(r.right) };
    };
    const shown = (label) => {
      const el = document.querySelector(`[aria-label="${label}"]`);
      return !!el && getComputedStyle(el).display !== 'none' && el.getBoundingClientRect().width > 0;
    };
    return {
      pane: box('.left-pane'),
      content: box('.content-pane'),
      resizer: shown('Resize files pane'),
      show: shown('Show file list'),
      hide: shown('Hide file list'),
    };
  });

// A narrow window shows one pane at a time: the file list slides over the content and back.
async function checkNarrowLayout(page, prefix) {
  const viewport = page.viewportSize();
  await page.setViewportSize({ width: 600, height: 800 });
  try {
    // The narrow layout shows one of its two buttons.
    const narrow = await until('the narrow layout', async () => {
      const s = await narrowState(page);
      return s.show || s.hide ? s : null;
    });
    if (narrow.hide) await page.getByRole('button', { name: 'Hide file list' }).click();
    const content = await until('the content alone', async () => {
      const s = await narrowState(page);
      return s.pane && s.pane.right <= 0 && s.content.left === 0 ? s : null;
    });
    expectTrue(content.show && !content.hide && !content.resizer, `buttons with the content shown: ${JSON.stringify(content)}`);
    await page.getByRole('button', { name: 'Show file list' }).click();
    const sidebar = await until('the file list over the content', async () => {
      const s = await narrowState(page);
      return s.pane.left === 0 && s.pane.right === 600 - 64 && s.content.left === 600 - 64 ? s : null;
    });
    expectTrue(sidebar.hide && !sidebar.resizer, `buttons with the file list shown: ${JSON.stringify(sidebar)}`);
    await page.screenshot({ path: join(outDir, `${prefix}narrow-files.png`) });
    await fileRow(page, 'Welcome').click();
    await until('opening a document hides the file list', async () => {
      const s = await narrowState(page);
      return s.pane.right <= 0 && s.content.left === 0 && !s.hide;
    });
    await page.locator('.cm-content').first().waitFor();
    await page.screenshot({ path: join(outDir, `${prefix}narrow-document.png`) });
    await page.getByRole('button', { name: 'Show file list' }).click();
    await page.getByRole('button', { name: 'Hide file list' }).click();
    await until('the floating button hides the list', async () => (await narrowState(page)).pane.right <= 0);
  } finally {
    await page.setViewportSize(viewport);
  }
}

// Settings pages: the templates text, and a service's own page.
async function checkSettingsBodies(page) {
  await page.getByRole('button', { name: 'More views' }).click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  const tree = page.getByRole('tree', { name: 'Settings' });
  await tree.getByText('Slack', { exact: true }).click();
  await page.getByRole('heading', { name: 'Slack', level: 2 }).waitFor();
  await page.getByLabel('Bot token').waitFor();
  await tree.getByText('Templates', { exact: true }).click();
  await page.getByText('Manage note and workbook templates in the').waitFor();
  expectEqual(
    await page.evaluate(() => JSON.parse(localStorage.getItem('vorn.ui.settingsSelection'))),
    { scope: 'app', category: 'templates' },
    'stored selection',
  );
  await page.getByRole('button', { name: 'Files', exact: true }).click();
}

// The feedback service is not reachable here: in the desktop shell the form's definition is
// answered in its place, and the details box names the application; in a plain browser the
// dialog says the form could not be loaded.
const REPORT_FORM = { forms: [{ id: 'bug', label: 'Bug', body: [{ id: 'app-context', type: 'textarea' }] }] };
async function checkReportIssue(page, expectedInfo, { desktop }) {
  if (desktop) {
    await page.route('**/invoke', (route) =>
      (route.request().postData() ?? '').includes('vorn_feedback_config') ? route.fulfill({ json: { ok: REPORT_FORM } }) : route.continue(),
    );
  }
  await page.getByRole('button', { name: 'Report an issue' }).click();
  const dialog = page.getByRole('dialog', { name: 'Report an issue' });
  await dialog.waitFor();
  if (desktop) {
    const info = await until('the application information', async () => {
      const text = (await dialog.locator('.feedback-details textarea').inputValue().catch(() => '')).split('\n')[0];
      return text === '' || text.includes('unknown') ? null : text;
    });
    expectTrue(expectedInfo.test(info), `application information: ${info}`);
  } else {
    await dialog.getByText('Could not load the feedback form').waitFor();
  }
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
}

function diagLines(logPath, needle) {
  const text = existsSync(logPath) ? readFileSync(logPath, 'utf8') : '';
  return text.split('\n').filter((l) => l.includes(needle));
}

await runE2E({ name: 'workspace' }, async ({ home, harness, base, token, queue, launch }) => {
  const context = await launch({ width: 1200, height: 760 });
  const page = await context.newPage();
  shootFailures(page, 'workspace-');
  const { errors: pageErrors, alerts } = watchPage(page);
  await openPage(page, `${base}#token=${token}`);
  const invoke = invoker(page);

  const libA = join(home, 'Notes A');
  const libB = join(home, 'Second');

  await check('first start shows the onboarding screen', async () => {
    await page.getByText('Welcome to Vorn').waitFor();
    await page.getByRole('button', { name: 'Choose Documents Folder' }).waitFor();
  });

  await check('choosing a folder creates the library, writes the registry and shows the seeded documents', async () => {
    await queue('dialog.open', libA);
    await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
    await fileRow(page, 'Welcome').waitFor();
    await fileRow(page, 'My Tasks').waitFor();
    expectTrue(existsSync(join(libA, 'Welcome.md')), 'no Welcome.md on disk');
    const appDir = await invoke('vorn_get_app_dir');
    // The tree shows the library before the registry's write lands.
    await untilEqual(() => {
      const registry = JSON.parse(readFileSync(join(appDir, 'libraries.json'), 'utf8'));
      return (Array.isArray(registry) ? registry : registry.libraries).map((l) => [l.name, l.path]);
    }, [['Notes A', libA]], 'registry');
  });

  await check('single clicks open one preview tab', async () => {
    await fileRow(page, 'Welcome').click();
    await waitForTabs(page, (t) => t.length === 1 && t[0].title === 'Welcome', 'Welcome preview');
    await fileRow(page, 'My Tasks').click();
    const tabs = await waitForTabs(page, (t) => t.length === 1 && t[0].title === 'My Tasks', 'My Tasks preview');
    expectEqual(tabs, [{ title: 'My Tasks', preview: true, dirty: false, active: true }]);
  });

  await check('editing makes the preview permanent with the dirty mark', async () => {
    await fileRow(page, 'Welcome').click();
    await waitForTabs(page, (t) => t.length === 1 && t[0].title === 'Welcome', 'Welcome replaces the preview');
    await typeInNote(page, '\nEdited by the frame test.');
    const tabs = await waitForTabs(page, (t) => t[0]?.dirty, 'dirty mark');
    expectEqual(tabs, [{ title: 'Welcome', preview: false, dirty: true, active: true }]);
    await fileRow(page, 'My Tasks').click();
    await waitForTabs(page, (t) => t.length === 2, 'a second tab beside the pinned one');
  });

  await check('Ctrl+S saves: the mark goes and the file on disk changes', async () => {
    await page.locator('[role="tab"]', { hasText: 'Welcome' }).click();
    await page.keyboard.press('Control+s');
    await waitForTabs(page, (t) => t.find((x) => x.title === 'Welcome' && !x.dirty), 'clean Welcome');
    const text = readFileSync(join(libA, 'Welcome.md'), 'utf8');
    expectTrue(text.includes('Edited by the frame test.'), 'the edit is not in Welcome.md');
    const logPath = await invoke('vorn_diag_log_path');
    await until('ui.tab.save in the diagnostics log', async () => diagLines(logPath, 'ui.tab.save').length > 0);
    const line = diagLines(logPath, 'ui.tab.save')[0];
    expectTrue(line.includes('tab="Welcome.md"') && line.includes('kind="note"'), `detail: ${line}`);
  });

  await check('open tabs and the active tab come back after a reload', async () => {
    await page.locator('[role="tab"]', { hasText: 'Welcome' }).click();
    await until('the active tab stored', async () => (await page.evaluate(() => localStorage.getItem('vorn.ui.activeTabId'))) === 'Welcome.md');
    await page.reload();
    const tabs = await waitForTabs(page, (t) => t.length === 2, 'restored tabs', 15_000);
    expectEqual(
      tabs.map((t) => [t.title, t.preview, t.active]),
      [
        ['Welcome', false, true],
        ['My Tasks', false, false],
      ],
    );
  });

  await check('closing a dirty tab asks; Discard closes it and logs the decisions', async () => {
    await typeInNote(page, '\nNot to be kept.');
    await waitForTabs(page, (t) => t[0]?.dirty, 'dirty again');
    await page.locator('[data-tab-id="Welcome.md"] [aria-label="Close tab"]').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Choose whether to save or discard each changed document before closing.').waitFor();
    const continueButton = dialog.getByRole('button', { name: 'Continue' });
    expectTrue(await continueButton.isDisabled(), 'Continue enabled before a decision');
    await dialog.getByRole('button', { name: 'Discard' }).click();
    await continueButton.click();
    await waitForTabs(page, (t) => t.length === 1 && t[0].title === 'My Tasks', 'Welcome closed');
    expectTrue(!readFileSync(join(libA, 'Welcome.md'), 'utf8').includes('Not to be kept.'), 'discarded text saved');
    const logPath = await invoke('vorn_diag_log_path');
    await until('ui.close.decisions', async () =>
      diagLines(logPath, 'ui.close.decisions').some((l) => l.includes('"Welcome.md":"discard"')),
    );
  });

  await check('a failed save shows one alert: what failed, then the error text', async () => {
    await fileRow(page, 'Welcome').dblclick();
    await typeInNote(page, '\nThis save fails.');
    const target = join(libA, 'Welcome.md');
    const saved = readFileSync(target);
    rmSync(target);
    mkdirSync(target);
    alerts.length = 0;
    await page.keyboard.press('Control+s');
    await until('an alert', async () => alerts.length > 0);
    expectEqual(alerts.length, 1, 'alert count');
    expectTrue(alerts[0].startsWith('Failed to save: ') && alerts[0].length > 'Failed to save: '.length, alerts[0]);
    const tabs = await tabTitles(page);
    expectTrue(tabs.find((t) => t.title === 'Welcome')?.dirty, 'the tab lost its dirty mark');
    rmSync(target, { recursive: true });
    writeFileSync(target, saved);
    await page.keyboard.press('Control+s');
    await waitForTabs(page, (t) => t.find((x) => x.title === 'Welcome' && !x.dirty), 'saved after the fault went');
  });

  await check('a second library: the switcher, renaming and removing', async () => {
    mkdirSync(libB, { recursive: true });
    await page.getByRole('button', { name: 'More views' }).click();
    await page.getByRole('menuitem', { name: 'Libraries' }).click();
    await queue('dialog.open', libB);
    await page.getByRole('button', { name: 'New library' }).click();
    await page.locator('.libraries-list [data-library-id]').nth(1).waitFor();
    await page.locator('.libraries-list [data-library-id]', { hasText: 'Second' }).click();
    const select = page.getByRole('combobox', { name: 'Switch library' });
    await select.waitFor();
    expectEqual(await select.locator('option:checked').textContent(), 'Second', 'active library');
    await fileRow(page, 'Welcome').waitFor();
    await page.screenshot({ path: join(outDir, 'workspace-two-libraries.png') });

    // Unsaved changes are not dropped by a switch without asking; declining keeps everything.
    await fileRow(page, 'Welcome').dblclick();
    await typeInNote(page, '\nKept in the second library.');
    await waitForTabs(page, (t) => t.some((x) => x.dirty), 'dirty in the second library');
    await queue('dialog.message', false);
    await select.selectOption({ label: 'Notes A' });
    await until('the question', async () => {
      const log = (await post(base, '/harness/log', {}, token)).body.ok;
      return log.some((e) => e.op === 'dialog.message' && String(e.args.message ?? e.args.text ?? JSON.stringify(e.args)).includes('Switching libraries'));
    });
    await sleep(300);
    expectEqual(await select.locator('option:checked').textContent(), 'Second', 'library after declining');
    expectTrue((await tabTitles(page)).some((x) => x.dirty), 'the draft was dropped');
    await page.keyboard.press('Control+s');
    await waitForTabs(page, (t) => !t.some((x) => x.dirty), 'saved in the second library');
    expectTrue(readFileSync(join(libB, 'Welcome.md'), 'utf8').includes('Kept in the second library.'), 'not in B');

    await page.getByRole('button', { name: 'More views' }).click();
    await page.getByRole('menuitem', { name: 'Libraries' }).click();
    await page.locator('.libraries-list [data-library-id]', { hasText: 'Second' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Rename' }).click();
    const input = page.getByRole('dialog').getByRole('textbox');
    await input.fill('   ');
    expectTrue(await page.getByRole('dialog').getByRole('button', { name: 'Rename' }).isDisabled(), 'blank rename allowed');
    await input.fill('Projects');
    await input.press('Enter');
    await page.locator('.libraries-list [data-library-id]', { hasText: 'Projects' }).waitFor();
    const appDir = await invoke('vorn_get_app_dir');
    const read = () => {
      const r = JSON.parse(readFileSync(join(appDir, 'libraries.json'), 'utf8'));
      return (Array.isArray(r) ? r : r.libraries).map((l) => l.name);
    };
    await untilEqual(read, ['Notes A', 'Projects'], 'renamed in the registry');

    await page.locator('.libraries-list [data-library-id]', { hasText: 'Projects' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Remove library' }).click();
    await until('one library left', async () => (await page.locator('.libraries-list [data-library-id]').count()) === 1);
    await untilEqual(read, ['Notes A'], 'removed from the registry');
    expectTrue(existsSync(libB), 'the folder of a removed library was deleted');
  });

  await check('a library whose folder is gone shows its path', async () => {
    const appDir = await invoke('vorn_get_app_dir');
    const gone = join(home, 'Gone Folder');
    const libraries = await invoke('vorn_read_libraries', { appDir });
    await invoke('vorn_write_libraries', { appDir, libraries: [{ id: 'gone0001', name: 'Gone Folder', path: gone }, ...libraries] });
    await page.reload();
    await page.getByText('Documents Folder Not Found').waitFor();
    await page.getByText(gone, { exact: true }).waitFor();
    await page.screenshot({ path: join(outDir, 'workspace-missing-folder.png') });
    await invoke('vorn_write_libraries', { appDir, libraries });
    await page.reload();
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await fileRow(page, 'Welcome').waitFor();
  });

  await check('autosave saves the active dirty tab once a minute has passed', async () => {
    await page.clock.install();
    await page.reload();
    await fileRow(page, 'Welcome').waitFor();
    await fileRow(page, 'Welcome').dblclick();
    const toggle = page.getByRole('button', { name: 'Autosave off' });
    await toggle.click();
    await page.getByRole('button', { name: 'Autosave on' }).waitFor();
    await typeInNote(page, '\nSaved by autosave.');
    await waitForTabs(page, (t) => t.find((x) => x.title === 'Welcome' && x.dirty), 'dirty');
    await page.clock.runFor(61_000);
    await waitForTabs(page, (t) => t.find((x) => x.title === 'Welcome' && !x.dirty), 'autosaved');
    expectTrue(readFileSync(join(libA, 'Welcome.md'), 'utf8').includes('Saved by autosave.'), 'not on disk');
    expectEqual(await page.evaluate(() => localStorage.getItem('vorn.ui.autosaveEnabled')), 'true', 'flag');
  });

  await check('a library\'s settings open from the libraries panel', async () => {
    await page.getByRole('button', { name: 'More views' }).click();
    await page.getByRole('menuitem', { name: 'Libraries' }).click();
    await page.getByRole('button', { name: 'Notes A settings', exact: true }).click();
    await page.getByRole('heading', { name: 'Storage Locations — Notes A' }).waitFor();
    await page.screenshot({ path: join(outDir, 'workspace-settings.png') });
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await fileRow(page, 'Welcome').waitFor();
  });

  await check('a narrow window shows the file list and the document in turn', async () => {
    await checkNarrowLayout(page, 'workspace-');
  });

  await check('settings pages: the templates text and the planned pages', async () => {
    await checkSettingsBodies(page);
  });

  await check('"Report an issue" opens the report dialog with the application information', async () => {
    await checkReportIssue(page, /^Vorn \S+ on linux/, { desktop: true });
  });

  await check('a spreadsheet for a new workbook asks for confirmation of what it imports', async () => {
    const csv = join(home, 'people.csv');
    writeFileSync(csv, 'Name,Age\nAnn,3\nBo,4\n');
    await queue('dialog.open', csv);
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await page.getByRole('menuitem', { name: 'From CSV…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import “people.csv”' });
    await dialog.getByText('2 columns, 2 data rows will be imported into a new list.').waitFor();
    await page.screenshot({ path: join(outDir, 'workspace-import-request.png') });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });

    const empty = join(home, 'empty.csv');
    writeFileSync(empty, '');
    alerts.length = 0;
    await queue('dialog.open', empty);
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await page.getByRole('menuitem', { name: 'From CSV…' }).click();
    await until('the empty-file alert', async () => alerts.length > 0);
    expectEqual(alerts, ['The spreadsheet is empty.'], 'alerts');
  });

  await check('a workbook path announced while the settings show is opened (a missing file is reported) and the Files mode returns', async () => {
    await page.getByRole('button', { name: 'More views' }).click();
    await page.getByRole('menuitem', { name: 'Settings' }).click();
    await page.getByRole('tree', { name: 'Settings' }).waitFor();
    alerts.length = 0;
    const path = join(home, 'Quarter.vorn');
    await post(base, '/harness/emit', { event: 'vorn://open-workbook-path', payload: path }, token);
    await until('the report of the workbook', async () => alerts.length > 0);
    expectTrue(alerts[0].startsWith('Failed to open workbook: '), alerts[0]);
    await fileRow(page, 'Welcome').waitFor();
    expectEqual(await page.evaluate(() => localStorage.getItem('vorn.ui.leftMode')), 'files', 'left mode');
  });

  await check('Select all in a note selects its body: emptied and saved, the note keeps its tags', async () => {
    writeFileSync(join(libA, 'Tagged.md'), '---\ntags: [alpha, beta]\n---\n\n# Tagged\n\nBody to replace.\n');
    await page.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Refresh open folders' }).click();
    await fileRow(page, 'Tagged').dblclick();
    const editor = page.locator('.note-surface .cm-content', { hasText: 'Body to replace.' });
    await editor.click();
    await page.keyboard.press('Control+a');
    const selected = await page.evaluate(() => window.getSelection()?.toString() ?? '');
    expectTrue(selected.includes('Body to replace.') && !selected.includes('tags:'), `selected: ${JSON.stringify(selected)}`);
    for (const theme of ['dark', 'light']) {
      if (theme === 'light') await page.getByRole('button', { name: 'Switch to light mode' }).click();
      await settled(page);
      await page.screenshot({ path: join(outDir, `workspace-select-all-${theme}.png`) });
    }
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
    await editor.click();
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('New body.');
    await page.keyboard.press('Control+s');
    await untilEqual(() => readFileSync(join(libA, 'Tagged.md'), 'utf8'), '---\ntags: [alpha, beta]\n---\n\nNew body.', 'Tagged.md');
    await page.locator('.tags-row', { hasText: 'alpha' }).waitFor();
  });

  await check('Ctrl+Z on the list grid undoes the list\'s last change; in a text field it does not', async () => {
    const cell = (row, col) => page.locator(`.table-grid-cell[data-row-index="${row}"][data-col-index="${col}"]`);
    await fileRow(page, 'My Tasks').click();
    await page.locator('.list-surface .table-editor').waitFor();
    const before = await cell(0, 2).textContent();
    await cell(0, 2).click();
    await page.keyboard.type('Undo me');
    await page.keyboard.press('Enter');
    await until('the edit', async () => (await cell(0, 2).textContent()) === 'Undo me');
    await page.getByRole('button', { name: 'Filter files' }).click();
    await page.getByPlaceholder('Filter files...').press('Control+z');
    await sleep(300);
    expectEqual(await cell(0, 2).textContent(), 'Undo me', 'after Ctrl+Z in the filter field');
    await page.getByRole('button', { name: 'Filter files' }).click();
    await page.locator('.list-surface .surface-title').click();
    await page.keyboard.press('Control+z');
    await until('the undone edit', async () => (await cell(0, 2).textContent()) === before);
    await page.keyboard.press('Control+s');
    await waitForTabs(page, (t) => !t.some((x) => x.dirty), 'saved after undoing');
    await page.locator('[role="tab"]', { hasText: 'Welcome' }).click();
  });

  await check('screenshot of the frame', async () => {
    await page.screenshot({ path: join(outDir, 'workspace-frame.png') });
  });

  await check('the page ran without script errors', async () => {
    expectEqual(pageErrors, [], 'page errors');
  });

  await check('closing the window with a dirty tab asks, and without one quits', async () => {
    await typeInNote(page, '\nPending at quit.');
    await waitForTabs(page, (t) => t.some((x) => x.dirty), 'dirty');
    await post(base, '/harness/emit', { event: 'window://close-requested', payload: null }, token);
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Unsaved changes').waitFor();
    const logPath = await invoke('vorn_diag_log_path');
    await until('ui.quit.requested', async () =>
      diagLines(logPath, 'ui.quit.requested').some((l) => l.includes('Welcome.md')),
    );
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByRole('button', { name: 'Continue' }).click();
    const code = await Promise.race([harness.exited, sleep(10_000).then(() => 'still running')]);
    expectTrue(code !== 'still running', 'the window was not destroyed');
    expectTrue(readFileSync(join(libA, 'Welcome.md'), 'utf8').includes('Pending at quit.'), 'not saved at quit');
  });

  // The same page without a token: a plain browser, the library in local storage.
  // The first harness ended with the window: a second one serves the page.
  const second = startHarness(home);
  const plain = await context.newPage();
  const { errors: plainErrors } = watchPage(plain);
  let secondBase;
  try {
    secondBase = (await second.url).base;
    await plain.goto(`${secondBase}#hooks`);
    await plain.evaluate(() => localStorage.clear());
    await plain.reload();

    await check('plain browser: onboarding creates the library and shows the seeded documents', async () => {
      await plain.getByText('Welcome to Vorn').waitFor();
      await plain.getByRole('button', { name: 'Choose Documents Folder' }).click();
      await fileRow(plain, 'Welcome').waitFor();
      await fileRow(plain, 'My Tasks').waitFor();
      const stored = await plain.evaluate(() => JSON.parse(localStorage.getItem('vorn.libraries')));
      expectEqual(stored.length, 1, 'registry in local storage');
    });

    await check('plain browser: preview, edit, Ctrl+S and restore after reload', async () => {
      await fileRow(plain, 'Welcome').click();
      await waitForTabs(plain, (t) => t.length === 1 && t[0].preview, 'preview');
      await typeInNote(plain, '\nStored locally.');
      await waitForTabs(plain, (t) => t[0].dirty && !t[0].preview, 'dirty and pinned');
      await plain.keyboard.press('Control+s');
      await waitForTabs(plain, (t) => !t[0].dirty, 'saved');
      const stored = await plain.evaluate(() => localStorage.getItem('vorn.library.v1'));
      expectTrue(stored.includes('Stored locally.'), 'the edit is not in local storage');
      await plain.reload();
      const tabs = await waitForTabs(plain, (t) => t.length === 1, 'restored', 15_000);
      expectEqual(tabs, [{ title: 'Welcome', preview: false, dirty: false, active: true }]);
      await plain.screenshot({ path: join(outDir, 'workspace-plain.png') });
    });

    await check('plain browser: the narrow window, the settings pages and the report dialog', async () => {
      await checkNarrowLayout(plain, 'workspace-plain-');
      await checkSettingsBodies(plain);
      await checkReportIssue(plain, /^Vorn dev on browser$/, { desktop: false });
    });

    await check('plain browser: no script errors', async () => {
      expectEqual(plainErrors, [], 'page errors');
    });
  } finally {
    second.child.kill('SIGTERM');
  }

  // A workbook handed over on the command line: taken once a workspace shows, and opened (this one
  // is no workbook, so its failure is reported).
  const book = join(home, 'Handed Over.vorn');
  writeFileSync(book, 'not a real workbook');
  const third = startHarnessWith(home, [book]);
  const handed = await context.newPage();
  const { alerts: handedAlerts } = watchPage(handed);
  try {
    await check('the workbook path pending at start-up is opened, not dropped', async () => {
      const { base: thirdBase, token: thirdToken } = await third.url;
      await openPage(handed, `${thirdBase}#token=${thirdToken}`);
      await fileRow(handed, 'Welcome').waitFor();
      await until('the report of the handed-over workbook', async () => handedAlerts.length > 0);
      expectTrue(handedAlerts[0].startsWith('Failed to open workbook: '), handedAlerts[0]);
      await handed.reload();
      await fileRow(handed, 'Welcome').waitFor();
      await sleep(500);
      expectEqual(handedAlerts.length, 1, 'the path is taken once');
    });
  } finally {
    third.child.kill('SIGTERM');
  }
});
