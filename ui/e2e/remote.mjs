#!/usr/bin/env node
// End-to-end checks of remote libraries in the page against `vorn-invoke --listen`, the fake
// Graph and identity servers (build/bin/fake_identity --graph) and the stand-in xdg-open that
// plays the browser, with the sign-in session in gnome-keyring inside a private session bus: the
// SharePoint settings page, connecting a library from a pasted folder link (signing in from the
// dialog), its tree, opening, editing and saving a note and a workbook that the fake then holds,
// and the expired-sign-in prompt leading to the settings page. Screenshots of the settings page,
// the dialog, the remote tree, the saved note and workbook and the prompt's settings page in both
// themes go to the output folder.
//
//   node ui/e2e/remote.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { check, expectEqual, expectTrue, openPage, outDir, post, runE2E, settled, shootFailures, until, watchPage } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..');
const fakeBin = process.env.VORN_FAKE_IDENTITY ?? join(repo, 'build', 'bin', 'fake_identity');
const browserDir = join(repo, 'tests', 'fakes', 'identity', 'browser');

// ---- a private session bus with an unlocked keyring, once per run ----

if (!process.env.VORN_REMOTE_E2E_BUS) {
  for (const tool of ['dbus-run-session', 'gnome-keyring-daemon']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) {
      console.log(`FAIL setup: ${tool} is not installed`);
      console.log('0 passed, 1 failed');
      process.exit(1);
    }
  }
  const home = mkdtempSync(join(tmpdir(), 'vorn-remote-e2e-bus-'));
  mkdirSync(join(home, 'run'), { mode: 0o700 });
  const env = { ...process.env, VORN_REMOTE_E2E_BUS: '1', HOME: home, XDG_RUNTIME_DIR: join(home, 'run') };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const inner = 'echo -n vorn-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$0" "$1"';
  const run = spawnSync('dbus-run-session', ['--', 'sh', '-c', inner, process.execPath, fileURLToPath(import.meta.url)], {
    env,
    stdio: ['ignore', 'inherit', 'pipe'],
  });
  rmSync(home, { recursive: true, force: true });
  process.exit(run.status ?? 1);
}

// ---- the fakes ----

function startFakes() {
  const child = spawn(fakeBin, ['--graph', '--expires-in', '300'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const seen = {};
  const ready = new Promise((resolveFakes, reject) => {
    const timer = setTimeout(() => reject(new Error('fake_identity did not start')), 20_000);
    lines.on('line', (line) => {
      const match = /^(\w+): (.*)$/.exec(line);
      if (match) seen[match[1]] = match[2];
      if (seen.identity_base && seen.graph_root && seen.folder_url && seen.client_id) {
        clearTimeout(timer);
        resolveFakes(seen);
      }
    });
    child.once('exit', (code) => reject(new Error(`fake_identity exited with ${code}`)));
  });
  return { child, ready };
}

const fakes = startFakes();
process.on('exit', () => fakes.child.kill('SIGTERM'));
const fake = await fakes.ready.catch((error) => {
  console.log(`FAIL setup: ${error.message}`);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

// The fake's test hooks: the shared folder's files and the identity platform's state.
const hook = (method, path, body) => fetch(`${fake.identity_base}${path}`, { method, body });
const putRemote = (path, text) => hook('PUT', `/_fake/graph/file?path=${encodeURIComponent(path)}`, text);
const remoteText = async (path) => {
  const answer = await hook('GET', `/_fake/graph/file?path=${encodeURIComponent(path)}`);
  return answer.status === 200 ? answer.text() : null;
};

await putRemote('Welcome.md', '# Welcome\n\nShared with the team.\n');
await putRemote('Projects/Plan.md', '# Plan\n\nFirst draft.\n');
await putRemote('Picture.png', 'not shown');

// The harness and the program it runs see the fakes and the stand-in browser.
process.env.VORN_IDENTITY_BASE = fake.identity_base;
process.env.VORN_GRAPH_ROOT = fake.graph_root;
process.env.PATH = `${browserDir}:${process.env.PATH}`;

// ---- page helpers ----

const row = (page, name) => page.locator('.file-tree-node', { hasText: new RegExp(`^\\s*${name}\\s*$`) }).first();

async function setTheme(page, theme) {
  await page.evaluate((t) => document.body.classList.toggle('light-mode', t === 'light'), theme);
  await settled(page);
}

async function shootBoth(page, name, target) {
  for (const theme of ['dark', 'light']) {
    await setTheme(page, theme);
    await (target ?? page).screenshot({ path: join(outDir, `remote-${name}-${theme}.png`) });
  }
  await setTheme(page, 'dark');
}

// Away to the local library and back: the remote one is listed afresh.
async function reloadRemoteLibrary(page) {
  for (const name of ['Local', 'Lib']) {
    await page.getByRole('button', { name: 'More views' }).click();
    await page.getByRole('menuitem', { name: 'Libraries' }).click();
    await page.locator('.libraries-list [data-library-id]', { hasText: name }).click();
    if (name === 'Local') await row(page, 'Welcome').waitFor();
  }
}

async function openSettings(page, category) {
  await page.getByRole('button', { name: 'More views' }).click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  await page.getByRole('tree', { name: 'Settings' }).getByText(category, { exact: true }).click();
  await page.getByRole('heading', { name: category, level: 2 }).waitFor();
}

await runE2E({ name: 'remote' }, async ({ home, base, token, queue, launch }) => {
  const lib = join(home, 'Local');
  mkdirSync(lib, { recursive: true });
  const context = await launch({ width: 1280, height: 800 });
  const page = await context.newPage();
  shootFailures(page, 'remote-');
  const { errors, alerts } = watchPage(page);

  // A workbook with one note, made here and put on the fake as the team's Projects/Budget.vorn.
  const invoke = async (cmd, args) => {
    const reply = (await post(base, '/invoke', { cmd, args }, token)).body;
    if ('err' in reply) throw new Error(`${cmd}: ${reply.err}`);
    return reply.ok;
  };
  const budget = join(home, 'Budget.vorn');
  await invoke('vorn_create_workbook', { path: budget, name: 'Budget' });
  const made = await invoke('vorn_open_workbook', { path: budget, password: null });
  const agenda = await invoke('vorn_create_workbook_document', { contentDir: made, kind: 'note', name: 'Agenda' });
  await invoke('vorn_update_workbook_document', {
    contentDir: made,
    docId: agenda.id,
    document: { tags: [], markdown: '# Agenda\n\nBudget review.\n', rows: [] },
  });
  await invoke('vorn_save_workbook', { tempPath: made, destPath: budget, knownMtime: null });
  await invoke('vorn_close_workbook', { tempPath: made });
  await hook('PUT', `/_fake/graph/file?path=${encodeURIComponent('Projects/Budget.vorn')}`, readFileSync(budget));
  const remoteEntry = async (path, entry) => {
    const answer = await hook('GET', `/_fake/graph/file?path=${encodeURIComponent(path)}`);
    if (answer.status !== 200) return null;
    const copy = join(home, 'fetched.vorn');
    writeFileSync(copy, Buffer.from(await answer.arrayBuffer()));
    const unzip = spawnSync('unzip', ['-p', copy, entry]);
    return unzip.status === 0 ? unzip.stdout.toString('utf8') : null;
  };

  await openPage(page, `${base}#token=${token}`);
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await row(page, 'Welcome').waitFor();

  await check('the SharePoint settings page asks for the two IDs and keeps Connect off until both are given', async () => {
    await openSettings(page, 'SharePoint');
    const connect = page.getByRole('button', { name: 'Connect Microsoft account' });
    await connect.waitFor();
    expectTrue(await connect.isDisabled(), 'Connect is on without IDs');
    await page.getByLabel('Directory (tenant) ID').fill('contoso');
    expectTrue(await connect.isDisabled(), 'Connect is on with the tenant only');
    await page.getByLabel('Application (client) ID').fill(fake.client_id);
    expectTrue(await connect.isEnabled(), 'Connect is off with both IDs');
    const fields = await page.locator('.settings-fields').evaluate((el) => el.getBoundingClientRect().width);
    expectTrue(fields <= 420, `the fields column is ${fields} px wide`);
    const input = await page.getByLabel('Directory (tenant) ID').evaluate((el) => {
      const s = getComputedStyle(el);
      return { radius: s.borderTopLeftRadius, height: s.height };
    });
    expectEqual(input, { radius: '7px', height: '30px' }, 'field style');
    // The administrator note is a plain dimmed line, not a boxed note of the library pages.
    const note = await page.getByText('Your administrator can give you both values.').evaluate((el) => {
      const s = getComputedStyle(el);
      return { background: s.backgroundColor, padding: s.paddingTop };
    });
    expectEqual(note, { background: 'rgba(0, 0, 0, 0)', padding: '0px' }, 'note style');
    await shootBoth(page, 'settings-signed-out');
  });

  await check('a wrong client ID is refused with the back end text before any browser opens', async () => {
    await page.getByLabel('Application (client) ID').fill('not-a-guid');
    await page.getByRole('button', { name: 'Connect Microsoft account' }).click();
    const box = page.locator('.remote-error-box');
    await box.waitFor();
    expectEqual(
      await box.textContent(),
      'The Application (client) ID must be a GUID like 00000000-0000-0000-0000-000000000000.',
    );
    const colours = await box.evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).backgroundColor]);
    expectEqual(colours, ['rgb(239, 171, 171)', 'rgb(58, 37, 42)'], 'error box colours');
    await shootBoth(page, 'settings-error');
  });

  await check('Connect stores the IDs and signs in through the browser; Disconnect ends the session', async () => {
    await page.getByLabel('Application (client) ID').fill(fake.client_id);
    await page.getByRole('button', { name: 'Connect Microsoft account' }).click();
    await page.locator('.sharepoint-connected').waitFor();
    expectEqual(await page.locator('.sharepoint-connected').textContent(), 'Connected as Ada Example');
    await page.getByText('ada@contoso.example').waitFor();
    await page.getByText('Tenant contoso. Disconnect to change it.').waitFor();
    await shootBoth(page, 'settings-connected');
    await page.getByRole('button', { name: 'Disconnect' }).click();
    await page.getByRole('button', { name: 'Connect Microsoft account' }).waitFor();
    expectEqual(await page.getByLabel('Directory (tenant) ID').inputValue(), 'contoso', 'tenant kept');
    const account = await page.evaluate(async () =>
      window.__VORN_TEST__.invokeCommand('vorn_sharepoint_get_account', { appDir: await window.__VORN_TEST__.requireAppDir() }),
    );
    expectEqual(account, null, 'account after Disconnect');
  });

  await check('connecting a SharePoint folder: sign-in offered in the dialog, then resolved and connected', async () => {
    await page.getByRole('button', { name: 'More views' }).click();
    await page.getByRole('menuitem', { name: 'Libraries' }).click();
    await page.getByRole('button', { name: 'Connect SharePoint library' }).click();
    const dialog = page.getByRole('dialog', { name: 'Connect SharePoint Library' });
    await dialog.waitFor();
    const field = dialog.getByLabel('SharePoint folder link');
    await until('the link field has the focus', () => field.evaluate((el) => el === document.activeElement));
    expectTrue(await dialog.getByRole('button', { name: 'Connect', exact: true }).isDisabled(), 'Connect is on at first');
    await shootBoth(page, 'dialog-empty');
    await field.fill(`  ${fake.folder_url}  `);
    await field.press('Enter');
    await dialog.getByText('Sign in to Microsoft to resolve this SharePoint folder.').waitFor();
    await shootBoth(page, 'dialog-sign-in');
    // The sign-in needs the IDs the settings page stored.
    await dialog.getByRole('button', { name: 'Sign in to Microsoft' }).click();
    await dialog.getByText('This link points to:').waitFor();
    expectEqual(await dialog.locator('.sharepoint-resolved strong').textContent(), 'Lib', 'resolved name');
    await shootBoth(page, 'dialog-resolved');
    await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    const libraries = await page.evaluate(() => window.__VORN_TEST__.readLibraries());
    const remote = libraries.find((l) => l.kind === 'remote');
    expectTrue(remote, `no remote library in ${JSON.stringify(libraries)}`);
    expectEqual([remote.name, remote.path, remote.remote.service, remote.remote.config], [
      'Lib',
      fake.folder_url,
      'sharepoint',
      { folder_url: fake.folder_url },
    ]);
    expectEqual(remote.remote.accountId, '00000000-aaaa-bbbb-cccc-000000000001', 'account');
  });

  await check('the remote tree shows folders, notes and workbooks, not other files', async () => {
    await row(page, 'Projects').waitFor();
    await row(page, 'Welcome').waitFor();
    expectEqual(await page.locator('.file-tree-node', { hasText: /Picture/ }).count(), 0, 'other files shown');
    await row(page, 'Projects').click();
    await row(page, 'Plan').waitFor();
    await row(page, 'Budget').waitFor();
    await shootBoth(page, 'tree');
  });

  await check('a remote note opens, is edited and saved; the fake holds the new text', async () => {
    await row(page, 'Plan').dblclick();
    const editor = page.locator('.note-surface .cm-content').first();
    await editor.waitFor();
    await page.locator('.note-surface .cm-content', { hasText: 'First draft.' }).waitFor();
    await editor.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('Edited in the page.');
    await page.keyboard.press('Control+s');
    const saved = await until('the fake holds the edit', async () => {
      const text = await remoteText('Projects/Plan.md');
      return text?.includes('Edited in the page.') ? text : null;
    });
    expectEqual(saved, '# Plan\n\nFirst draft.\nEdited in the page.', 'remote text');
    await shootBoth(page, 'note-saved');
  });

  await check('a colleague changes the note on SharePoint between the read and the save: nothing is overwritten or applied, their changes open for review', async () => {
    const theirs = '# Plan\n\nFirst draft.\nEdited in the page.\nA colleague\'s line.';
    expectEqual((await putRemote('Projects/Plan.md', theirs)).status, 200, 'colleague write');
    const editor = page.locator('.note-surface .cm-content').first();
    await editor.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' More from me.');
    await page.keyboard.press('Control+s');
    const dialog = page.locator('.review-changes-dialog');
    await dialog.waitFor();
    expectEqual(await remoteText('Projects/Plan.md'), theirs, 'the colleague\'s text on the server');
    // Only the colleague's line is incoming; the user's own text is not offered for removal.
    expectEqual(await dialog.locator('.review-line-removed').count(), 0, 'removed lines');
    const added = await dialog.locator('.review-line-added').allInnerTexts();
    expectEqual(added.map((t) => t.replace(/^\d*\s*\+/, '').trim()), ["A colleague's line."], 'added lines');
    expectTrue((await dialog.innerText()).includes('A colleague changed this note on SharePoint'), await dialog.innerText());
    // Nothing of theirs is in the editor before the review.
    expectTrue(!(await editor.innerText()).includes("A colleague's line."), 'applied before the review');
    await shootBoth(page, 'note-review', dialog);
    // Left undecided, a save writes nothing and the review opens again.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+s');
    await dialog.waitFor();
    expectEqual(await remoteText('Projects/Plan.md'), theirs, 'the server after a save left undecided');
    await page.getByRole('button', { name: 'Apply' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.note-surface .cm-content', { hasText: "A colleague's line." }).waitFor();
    await page.keyboard.press('Control+s');
    const both = await until('both on the server', async () => {
      const text = await remoteText('Projects/Plan.md');
      return text?.includes('More from me.') && text.includes("A colleague's line.") ? text : null;
    }, 15_000);
    expectEqual(both, "# Plan\n\nFirst draft.\nEdited in the page. More from me.\nA colleague's line.", 'merged text');
  });

  await check('a remote workbook opens from the tree, a note in it is edited and saved; the fake holds the new container', async () => {
    await row(page, 'Budget').dblclick();
    // A workbook shows as one tab named after the workbook until it is expanded.
    await page.locator('.note-surface .cm-content', { hasText: 'Budget review.' }).waitFor();
    const budgetTab = page.locator('.tab-pill', { hasText: 'Budget' });
    await budgetTab.waitFor();
    await page.locator('.note-surface .cm-line').last().click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('Approved.');
    await page.keyboard.press('Control+s');
    await until('the fake holds the workbook edit', async () =>
      (await remoteEntry('Projects/Budget.vorn', `${agenda.id}/content.md`))?.includes('Approved.'));
    await shootBoth(page, 'workbook-saved');
    await budgetTab.locator('[aria-label="Close workbook"]').click();
    await budgetTab.waitFor({ state: 'detached' });
  });

  await check("the remote library's option sets are read from and written to its metadata file on the server", async () => {
    const METADATA = '.vorn/optionsets.json';
    // Another member of the team made a set already.
    const stage = { id: 'stage01', name: 'Stage', options: [{ value: 'draft', label: 'Draft' }] };
    await putRemote(METADATA, JSON.stringify({ version: 1, sets: [stage] }, null, 2));
    await page.getByRole('button', { name: 'More views' }).click();
    await page.getByRole('menuitem', { name: 'Settings' }).click();
    const tree = page.getByRole('tree', { name: 'Settings' });
    // The remote library is the last one in the tree.
    const node = tree.locator('.settings-node', { hasText: /^Lib$/ });
    if ((await node.getAttribute('aria-expanded')) !== 'true') await node.click();
    await tree.getByText('Option Sets', { exact: true }).last().click();
    await page.getByRole('heading', { name: 'Option Sets — Lib', level: 2 }).waitFor();
    await page.locator('.option-set-line', { hasText: 'Stage' }).waitFor();
    await page.getByRole('button', { name: 'New standard set' }).click();
    const dialog = page.getByRole('dialog', { name: 'New Standard Set' });
    await dialog.getByRole('textbox', { name: 'Name', exact: true }).fill('Priority');
    await dialog.getByPlaceholder('Add option...').fill('High');
    await dialog.getByPlaceholder('Add option...').press('Enter');
    await dialog.getByRole('button', { name: 'Save' }).click();
    const stored = await until('the fake holds the new set', async () => {
      const text = await remoteText(METADATA);
      const sets = text ? JSON.parse(text).sets : [];
      return sets.length === 2 ? sets : null;
    });
    expectEqual(stored.map((s) => [s.name, s.options.map((o) => o.value)]), [['Stage', ['draft']], ['Priority', ['high']]], 'stored sets');
    await page.locator('.option-set-line', { hasText: 'Priority' }).waitFor();
    // The local library keeps its own sets in its folder, untouched by the remote one.
    const local = join(lib, '.vorn', 'optionsets.json');
    expectTrue(!existsSync(local) || !readFileSync(local, 'utf8').includes('Priority'), 'the set went to the local folder');
    // "Delete set" is drawn as a dangerous action, not as the accent's primary one.
    const remove = page.locator('.option-set-line', { hasText: 'Priority' }).getByRole('button', { name: 'Delete set' });
    expectEqual(await remove.evaluate((el) => getComputedStyle(el).color), 'rgb(239, 171, 171)', 'Delete set colour');
    await shootBoth(page, 'option-sets');
  });

  await check('a busy SharePoint: the library says so in plain words and invites no new files', async () => {
    // Busy for every listing: each is tried again five times, a second apart as asked.
    await hook('POST', '/_fake/graph/fault?op=ListChildren&status=503&times=-1&retryAfter=1', '{"error":{"code":"serviceNotAvailable"}}');
    await reloadRemoteLibrary(page);
    const said = page.locator('.file-tree-load-error');
    await said.waitFor();
    expectEqual(
      await said.innerText(),
      'SharePoint is busy right now and asked Vorn to wait. Try again in a minute or two; nothing was changed.',
      'the tree',
    );
    expectEqual(await page.getByText('No files yet. Click + to create a note or list.').count(), 0, 'the empty invitation');
    // The alert says the same words, never the storage text; it is the one alert this check expects.
    const busy = await until('the alert', async () => alerts.find((a) => a.includes('SharePoint is busy right now')));
    expectEqual(
      busy,
      'Failed to load library contents: SharePoint is busy right now and asked Vorn to wait. Try again in a minute or two; nothing was changed.',
      'the alert',
    );
    alerts.splice(alerts.indexOf(busy), 1);
    await shootBoth(page, 'busy');
    await hook('POST', '/_fake/graph/clear-faults');
  });

  await check('an expired sign-in asks to reconnect and leads to the SharePoint settings', async () => {
    await hook('POST', '/_fake/revoke');
    await queue('dialog.message', true);
    // Back to the files: the library loads again and meets the refused session.
    await reloadRemoteLibrary(page);
    const shown = await until('the expired prompt', async () => {
      const log = (await post(base, '/harness/log', {}, token)).body.ok;
      return log.find((e) => e.op === 'dialog.message' && String(e.args?.title) === 'SharePoint sign-in expired');
    });
    expectTrue(
      String(shown.args.message ?? shown.args.text ?? JSON.stringify(shown.args)).includes(
        'Your Microsoft sign-in has expired and needs to be renewed: ',
      ),
      JSON.stringify(shown.args),
    );
    expectEqual([shown.args.okLabel, shown.args.cancelLabel], ['Reconnect now', 'Later'], 'buttons');
    await page.getByRole('heading', { name: 'SharePoint', level: 2 }).waitFor();
    await page.getByRole('button', { name: 'Connect Microsoft account' }).waitFor();
    await shootBoth(page, 'expired-reconnect');
  });

  await check('no script errors and no alerts', async () => {
    expectEqual(errors, [], 'script errors');
    expectEqual(alerts, [], 'alerts');
  });
});
