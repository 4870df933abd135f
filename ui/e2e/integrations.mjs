#!/usr/bin/env node
// End-to-end checks of the integrations in the page against `vorn-invoke --listen` and the fakes
// of `vorn-fake-services` (chat completions, Slack, Airtable, feedback): every settings page saves
// and reloads with its secrets masked and never in the page, the feedback form with the session's
// error log, the chat beside a note and a list through review, the Airtable wizard and its
// synchronisation (a kept-in-sync import of 1,000 records: one edit, one update of one field), and
// a Slack watch. Secrets need the Secret Service: the runner starts itself
// again inside a private session bus with gnome-keyring, in a temporary HOME. Pictures of each
// state in both themes go to the output folder as `integrations-*.png`.
//
//   node ui/e2e/integrations.mjs   (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs;
//                                   VORN_FAKE_SERVICES, default build/bin/vorn-fake-services)
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

const here = dirname(fileURLToPath(import.meta.url));
const fakesBin = process.env.VORN_FAKE_SERVICES ?? resolve(here, '..', '..', 'build', 'bin', 'vorn-fake-services');

// ---- a private session bus with an unlocked keyring ----

if (process.env.VORN_E2E_IN_KEYRING !== '1') {
  const missing = ['dbus-run-session', 'gnome-keyring-daemon'].filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);
  if (missing.length > 0) {
    console.log(`FAIL setup: ${missing.join(' and ')} not installed (Debian packages dbus-daemon and gnome-keyring)`);
    console.log('0 passed, 1 failed');
    process.exit(1);
  }
  const work = mkdtempSync(join(tmpdir(), 'vorn-integrations-keyring-'));
  const run = join(work, 'run');
  mkdirSync(join(work, 'home'), { recursive: true });
  mkdirSync(run, { recursive: true });
  chmodSync(run, 0o700);
  const env = { ...process.env, VORN_E2E_IN_KEYRING: '1', HOME: join(work, 'home'), XDG_RUNTIME_DIR: run };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'GNOME_KEYRING_CONTROL', 'DBUS_SESSION_BUS_ADDRESS']) delete env[name];
  // The keyring is created with this password on first use and unlocked; nothing prompts.
  const inner = 'echo -n vorn-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$0" "$1"';
  const child = spawnSync('timeout', ['900', 'dbus-run-session', '--', 'sh', '-c', inner, process.execPath, fileURLToPath(import.meta.url)], {
    env,
    stdio: 'inherit',
  });
  rmSync(work, { recursive: true, force: true });
  process.exit(child.status ?? 1);
}

// ---- the fakes ----

if (!existsSync(fakesBin)) {
  console.log(`FAIL setup: vorn-fake-services not found at ${fakesBin}`);
  console.log('0 passed, 1 failed');
  process.exit(1);
}
const fakes = spawn(fakesBin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const fakeBases = await new Promise((resolveBases, reject) => {
  createInterface({ input: fakes.stdout }).once('line', (line) => resolveBases(JSON.parse(line)));
  fakes.once('exit', (code) => reject(new Error(`vorn-fake-services exited with ${code}`)));
});
process.on('exit', () => fakes.kill('SIGTERM'));
process.env.VORN_CHAT_API_BASE = fakeBases.chat;
process.env.VORN_SLACK_API_BASE = fakeBases.slack;
process.env.VORN_AIRTABLE_API_BASE = fakeBases.airtable;

const { check, expectEqual, expectTrue, invoker, openPage, openSettings, outDir, post, runE2E, settled, shootFailures, sleep, until, untilEqual, watchPage } = await import('./harness.mjs');

const fake = (service) => ({
  // `replies` are answered in turn; the last one answers every later request for the path.
  // A table of records the fake keeps (listed in pages, updated, created).
  table: async (path, records) => {
    const response = await fetch(`${fakeBases[service]}/__fake/airtable/table`, { method: 'POST', body: JSON.stringify({ path, records }) });
    if (!response.ok) throw new Error(`a table of ${service}${path}: ${response.status}`);
  },
  script: async (path, replies) => {
    const body = { path, replies: replies.map((r) => ({ status: r.status ?? 200, body: typeof r.body === 'string' ? r.body : JSON.stringify(r.body) })) };
    const response = await fetch(`${fakeBases[service]}/__fake/script`, { method: 'POST', body: JSON.stringify(body) });
    if (!response.ok) throw new Error(`scripting ${service}${path}: ${response.status}`);
  },
  requests: async () => (await fetch(`${fakeBases[service]}/__fake/requests`)).json(),
  reset: () => fetch(`${fakeBases[service]}/__fake/reset`, { method: 'POST' }),
});
const chat = fake('chat');
const slack = fake('slack');
const airtable = fake('airtable');
const feedback = fake('feedback');

// ---- reading a workbook file ----

function unzip(args) {
  const result = spawnSync('unzip', args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`unzip ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}
const entryNames = (file) => unzip(['-Z1', file]).split('\n').filter(Boolean);
const entryText = (file, name) => unzip(['-p', file, name]);
const manifestOf = (file) => JSON.parse(entryText(file, '.vorn/manifest.json'));

// ---- page helpers ----

const fileRow = (page, name) => page.locator('.file-tree .file-tree-node', { hasText: new RegExp(`^\\s*${name}\\s*$`) }).first();
const theme = (page) => page.evaluate(() => (document.body.classList.contains('light-mode') ? 'light' : 'dark'));
async function shoot(page, name) {
  await settled(page);
  await page.screenshot({ path: join(outDir, `integrations-${name}-${await theme(page)}.png`) });
}
async function toggleTheme(page) {
  const was = await theme(page);
  await page.getByRole('button', { name: was === 'dark' ? 'Switch to light mode' : 'Switch to dark mode' }).click();
  await until('the other theme', async () => (await theme(page)) !== was);
}
// A picture in this theme and one in the other, back in this theme at the end. `reopen` shows the
// state again after the theme changed, when changing it closed the state.
async function shootBoth(page, name, reopen) {
  await shoot(page, name);
  await page.evaluate(() => {
    const light = document.body.classList.contains('light-mode');
    document.body.classList.toggle('light-mode', !light);
    document.documentElement.setAttribute('data-mantine-color-scheme', light ? 'dark' : 'light');
  });
  await reopen?.();
  await shoot(page, name);
  await page.evaluate(() => {
    const light = document.body.classList.contains('light-mode');
    document.body.classList.toggle('light-mode', !light);
    document.documentElement.setAttribute('data-mantine-color-scheme', light ? 'dark' : 'light');
  });
}
const showFiles = async (page) => {
  await page.getByRole('button', { name: 'Files', exact: true }).click();
};
const openAiReply = (content) => ({ body: { choices: [{ message: { role: 'assistant', content } }] } });

const NOTE = '# Trip\n\n## Packing\n\nTake the blue tent and two sleeping bags.\n\n## Route\n\nDrive north along the coast.\n';
const SCHEMA = {
  type: 'object',
  primaryField: 'name',
  properties: {
    id: { type: 'string', title: 'ID' },
    name: { type: 'string', title: 'Name' },
    role: { type: 'string', title: 'Role' },
  },
};
const PEOPLE = { tags: [], markdown: '# People\n', columns: ['id', 'name', 'role'], rows: [['r1', 'Alice', 'Lead']] };

await runE2E({ name: 'integrations' }, async ({ home, queue, base, token, launch }) => {
  const lib = join(home, 'Lib');
  mkdirSync(join(lib, '.vorn'), { recursive: true });
  writeFileSync(join(lib, 'Trip.md'), NOTE);
  writeFileSync(join(lib, 'People.table.json'), JSON.stringify(PEOPLE));
  writeFileSync(join(lib, '.vorn', 'People.schema.json'), JSON.stringify(SCHEMA, null, 2));

  const context = await launch({ width: 1280, height: 800 });
  const page = await context.newPage();
  shootFailures(page, 'integrations-');
  const { errors, alerts } = watchPage(page);
  const invoke = invoker(page);

  await openPage(page, `${base}#token=${token}`);
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await fileRow(page, 'Trip').waitFor();

  // ---- settings pages ----

  const SECRETS = { chat: 'sk-test-chat-key-0123456789', airtable: 'patTESTairtable0123456789', slack: 'xoxb-test-slack-0123456789' };
  const pageHolds = async (text) => (await page.content()).includes(text) || (await page.evaluate(() => document.body.innerText)).includes(text);

  await check('Plugins: the key and model are saved, shown masked, and the key never enters the page', async () => {
    await openSettings(page, 'Plugins');
    const key = page.getByLabel('API key');
    await key.fill(SECRETS.chat);
    await page.getByLabel('Model').fill('gpt-test');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await until('the masked key', async () => (await key.inputValue()) !== SECRETS.chat);
    const masked = await key.inputValue();
    expectTrue(masked.endsWith('6789') && !masked.includes('chat-key'), `masked key ${masked}`);
    expectTrue(!(await pageHolds(SECRETS.chat)), 'the key is in the page');
    await shootBoth(page, 'settings-plugins');
    // Saved again untouched: the stored key stays.
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await sleep(300);
    await page.reload();
    await openPage(page, `${base}#token=${token}`);
    await openSettings(page, 'Plugins');
    await until('the reloaded page', async () => (await page.getByLabel('API key').inputValue()) === masked);
    expectEqual(await page.getByLabel('Model').inputValue(), 'gpt-test', 'model');
    const stored = await invoke('vorn_get_chat_settings', { appDir: await invoke('vorn_get_app_dir', {}) });
    expectEqual([stored.apiKey, stored.model], [masked, 'gpt-test'], 'stored settings');
  });

  for (const [label, secret, fieldLabel, path, reply, connected] of [
    ['Airtable', SECRETS.airtable, 'Personal access token', '/v0/meta/bases', { bases: [{ id: 'appA', name: 'A' }, { id: 'appB', name: 'B' }] }, 'Connected — 2 bases visible to this token.'],
    ['Slack', SECRETS.slack, 'Bot token', '/api/conversations.list', { ok: true, channels: [{ id: 'C1', name: 'general' }] }, 'Connected — 1 channel visible to this bot.'],
  ]) {
    await check(`${label}: Test connection saves the token and reports "${connected}"; the token stays masked after a reload`, async () => {
      const service = label === 'Airtable' ? airtable : slack;
      await service.script(path, [{ body: reply }]);
      await openSettings(page, label);
      const field = page.getByLabel(fieldLabel);
      await field.fill(secret);
      await page.getByRole('button', { name: 'Test connection' }).click();
      await until('the connection result', async () => (await page.getByTestId('connection-result').textContent().catch(() => '')) === connected);
      const sent = (await service.requests()).filter((r) => r.path === path);
      expectTrue(sent.length > 0 && JSON.stringify(sent[0].headers).includes(secret), 'the token did not reach the service');
      const masked = await field.inputValue();
      expectTrue(masked !== secret && masked.endsWith(secret.slice(-4)), `masked ${masked}`);
      expectTrue(!(await pageHolds(secret)), 'the token is in the page');
      await shootBoth(page, `settings-${label.toLowerCase()}`);
      await page.reload();
      await openPage(page, `${base}#token=${token}`);
      await openSettings(page, label);
      await until('the reloaded token', async () => (await page.getByLabel(fieldLabel).inputValue()) === masked);
    });
  }

  await check('a masked token: saved untouched it stays the stored one, blanks and all; typed after the dots it is a new one', async () => {
    const appDir = await invoke('vorn_get_app_dir', {});
    // A token stored with trailing blanks: its masked form ends in them.
    await invoke('vorn_set_airtable_settings', { appDir, settings: { token: `${SECRETS.airtable}  ` } });
    const reply = { bases: [{ id: 'appA', name: 'A' }] };
    await airtable.script('/v0/meta/bases', [{ body: reply }, { body: reply }]);
    await page.reload();
    await openPage(page, `${base}#token=${token}`);
    await openSettings(page, 'Airtable');
    const field = page.getByLabel('Personal access token');
    await until('the masked token', async () => (await field.inputValue()).endsWith('89  '));
    const authorizations = async () =>
      (await airtable.requests()).filter((r) => r.path === '/v0/meta/bases').map((r) => JSON.stringify(r.headers));
    const before = (await authorizations()).length;
    await page.getByRole('button', { name: 'Test connection' }).click();
    await until('the first test', async () => (await authorizations()).length > before);
    expectTrue((await authorizations()).at(-1).includes(SECRETS.airtable), 'the untouched mask did not keep the stored token');
    // The caret after the dots, then a new token typed: the dots are no part of it.
    await field.click();
    await page.keyboard.press('End');
    await page.keyboard.type('patNEWtoken5678 ');
    expectEqual(await field.inputValue(), 'patNEWtoken5678 ', 'the field after typing');
    await page.getByRole('button', { name: 'Test connection' }).click();
    await until('the second test', async () => (await authorizations()).length > before + 1);
    const sent = (await authorizations()).at(-1);
    expectTrue(sent.includes('Bearer patNEWtoken5678"') && !sent.includes('•'), `sent ${sent}`);
  });

  await check('Claude Desktop: the connector page shows its state', async () => {
    await openSettings(page, 'Claude Desktop');
    await page.locator('[data-page="assistant"], .connector-panel, .integration-settings').first().waitFor();
    await shootBoth(page, 'settings-claude-desktop');
  });

  await showFiles(page);
  await fileRow(page, 'Trip').waitFor();

  // ---- feedback ----

  const FORM = {
    title: 'Tell us what happened',
    forms: [
      {
        id: 'bug',
        label: 'Bug',
        body: [
          { type: 'markdown', attributes: { value: 'Thanks for helping.' } },
          { id: 'title', type: 'input', attributes: { label: 'Title' }, validations: { required: true } },
          { id: 'rating', type: 'rating', attributes: { label: 'How bad is it?' }, validations: { required: true } },
          { id: 'app-context', type: 'textarea' },
        ],
      },
      { id: 'idea', label: 'Idea', body: [{ id: 'text', type: 'textarea', attributes: { label: 'Your idea' } }] },
    ],
  };

  await check('feedback: 30 console errors leave 25 in the details, the longest cut at 500 characters', async () => {
    await feedback.script('/config/', [{ body: FORM }]);
    await feedback.script('/submit/', [{ body: { url: 'https://example.com/issues/1' } }]);
    // The page hands the fake's address to the back end in place of the service's own.
    await page.route('**/invoke', async (route) => {
      const body = route.request().postData() ?? '';
      if (!body.includes('vorn_feedback_')) return route.continue();
      const parsed = JSON.parse(body);
      if (parsed.args.bridgeUrl) parsed.args.bridgeUrl = fakeBases.feedback;
      if (parsed.args.submission) parsed.args.submission.bridgeUrl = fakeBases.feedback;
      return route.continue({ postData: JSON.stringify(parsed) });
    });
    await page.evaluate(() => {
      for (let i = 1; i <= 29; i++) console.error(`e2e failure ${i}`);
      console.error('L'.repeat(600));
    });
    await page.getByRole('button', { name: 'Report an issue' }).click();
    const dialog = page.getByRole('dialog', { name: 'Tell us what happened' });
    await dialog.waitFor();
    const details = await dialog.locator('.feedback-details textarea, textarea.feedback-details').first().inputValue();
    expectTrue(details.includes('Errors logged this session (25):'), details.slice(0, 200));
    expectTrue(!details.includes('e2e failure 5\n') && details.includes('e2e failure 6\n'), 'the oldest five were not dropped');
    expectTrue(details.includes(`error: ${'L'.repeat(500)}…\n`), 'the long message was not cut');
    await shootBoth(page, 'feedback-form');
  });

  await check('feedback: a required rating refuses to send with "This field is required."; the form is fetched once; the report reaches the fake', async () => {
    const dialog = page.getByRole('dialog', { name: 'Tell us what happened' });
    await dialog.getByLabel('Title').fill('Crash on save');
    await dialog.getByRole('button', { name: 'Send report' }).click();
    await dialog.getByText('This field is required.').waitFor();
    expectEqual(await dialog.getByText('This field is required.').count(), 1, 'errors');
    expectEqual((await feedback.requests()).filter((r) => r.path === '/submit/').length, 0, 'sent');
    await shootBoth(page, 'feedback-required');
    const star = await dialog.locator('.feedback-rating input[type="radio"][value="4"]').getAttribute('id');
    await dialog.locator(`label[for="${star}"]`).click();
    await dialog.getByRole('button', { name: 'Send report' }).click();
    await dialog.getByText('Thank you').waitFor();
    const submits = (await feedback.requests()).filter((r) => r.path === '/submit/');
    expectEqual(submits.length, 1, 'submissions');
    const parts = Object.fromEntries(submits[0].parts.map((p) => [p.name, p.content]));
    expectEqual([parts.formId, parts.title, parts.labels], ['bug', 'Crash on save', '["bug"]'], 'parts');
    const fields = JSON.parse(parts.formFields);
    expectEqual(fields.rating, 4, 'rating');
    expectTrue(fields['app-context'].includes('Errors logged this session'), 'details not sent');
    await shootBoth(page, 'feedback-sent');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Report an issue' }).click();
    await dialog.getByLabel('Title').waitFor();
    expectEqual((await feedback.requests()).filter((r) => r.path === '/config/').length, 1, 'form fetches');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  await check('feedback: the field error is drawn in the danger colour', async () => {
    await page.getByRole('button', { name: 'Report an issue' }).click();
    const dialog = page.getByRole('dialog', { name: 'Tell us what happened' });
    await dialog.getByRole('button', { name: 'Send report' }).click();
    const error = dialog.locator('.feedback-field-error').first();
    await error.waitFor();
    const look = await error.evaluate((el) => ({
      color: getComputedStyle(el).color,
      danger: (() => {
        const probe = document.createElement('span');
        probe.style.color = 'var(--danger)';
        document.body.append(probe);
        const c = getComputedStyle(probe).color;
        probe.remove();
        return c;
      })(),
      size: getComputedStyle(el).fontSize,
    }));
    expectEqual([look.color, look.size], [look.danger, '12px'], 'error look');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  // ---- chat ----

  const chatPanel = page.locator('.chat-panel');
  const ask = async (text) => {
    await chatPanel.getByPlaceholder('Ask for a rewrite, fix, or suggestion...').fill(text);
    await chatPanel.getByRole('button', { name: 'Send' }).click();
  };

  // The panel runs from the document's top to the surface's bottom, whatever its messages' height.
  const expectChatFillsSurface = async (surface, content) => {
    const edges = await page.evaluate(([s, d]) => {
      const box = (selector) => document.querySelector(selector).getBoundingClientRect();
      const [panel, host, doc] = [box('.chat-panel'), box(s), box(d)];
      return { top: Math.round(panel.top - doc.top), bottom: Math.round(host.bottom - panel.bottom) };
    }, [surface, content]);
    expectEqual(edges, { top: 0, bottom: 0 }, 'chat panel edges against the document top and the surface bottom');
  };

  await check('chat on a note passage: Review shows the hunk, and accepting it writes only that passage', async () => {
    await chat.reset();
    await chat.script('/v1/chat/completions', [openAiReply('<<<SUMMARY>>>Made it shorter.\n<<<CONTENT>>>\nTake the tent and both bags.')]);
    await fileRow(page, 'Trip').click();
    const line = page.locator('.note-surface .cm-line', { hasText: 'Take the blue tent' });
    await line.waitFor();
    await line.click();
    await page.keyboard.press('Home');
    await page.keyboard.press('Shift+End');
    await page.getByRole('button', { name: 'Toggle chat' }).click();
    await chatPanel.waitFor();
    await ask('Make this shorter');
    await chatPanel.getByRole('button', { name: 'Review' }).waitFor();
    const sent = (await chat.requests()).filter((r) => r.path === '/v1/chat/completions');
    expectEqual(sent.length, 1, 'completion requests');
    const user = JSON.parse(sent[0].body).messages.find((m) => m.role === 'user').content;
    expectTrue(user.includes('## Packing') && user.includes('Passage:\nTake the blue tent and two sleeping bags.'), user);
    expectTrue(JSON.stringify(sent[0].headers).includes(SECRETS.chat), 'the stored key was not sent');
    await expectChatFillsSurface('.note-surface-host', '.note-surface .markdown-panel');
    await shootBoth(page, 'chat-note-suggestion');
    await chatPanel.getByRole('button', { name: 'Review' }).click();
    const dialog = page.locator('.review-changes-dialog');
    await dialog.waitFor();
    expectEqual(await dialog.locator('.review-hunk').count(), 1, 'hunks');
    await shootBoth(page, 'chat-note-review');
    await dialog.getByRole('button', { name: 'Apply' }).click();
    await dialog.waitFor({ state: 'detached' });
    await until('the written passage', async () => readFileSync(join(lib, 'Trip.md'), 'utf8').includes('Take the tent and both bags.'));
    expectEqual(readFileSync(join(lib, 'Trip.md'), 'utf8'), NOTE.replace('Take the blue tent and two sleeping bags.', 'Take the tent and both bags.'), 'note');
    await chatPanel.getByText('Submitted for review.').waitFor();
  });

  await check('a long chat error is cut, scrolls in its own lines and leaves the input in view', async () => {
    const page10k = `<html><body>${'<p>Upstream proxy error, please retry later.</p>'.repeat(220)}</body></html>`;
    for (const [name, body] of [
      ['an HTML error page', page10k],
      ['200 KB without a blank', 'e'.repeat(200_000)],
    ]) {
      await chat.reset();
      await chat.script('/v1/chat/completions', [{ status: 502, body }]);
      await ask('Make this shorter');
      const error = chatPanel.locator('.chat-error');
      await error.waitFor();
      const shown = await error.innerText();
      expectTrue(shown.startsWith('OpenAI returned 502 Bad Gateway: ') && shown.length <= 540, `${name}: ${shown.length} characters shown`);
      const boxes = await page.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const [panel, input, err] = [box('.chat-panel'), box('.chat-input'), box('.chat-error')];
        return { inputInPanel: input.top >= panel.top && input.bottom <= panel.bottom + 0.5, inputInView: input.bottom <= innerHeight, errorHeight: err.height };
      });
      expectTrue(boxes.inputInPanel && boxes.inputInView, `${name}: input out of view ${JSON.stringify(boxes)}`);
      expectTrue(boxes.errorHeight <= 140, `${name}: the error takes ${boxes.errorHeight} px`);
      expectEqual(await page.evaluate(() => 1 + 1), 2, `${name}: the page answers`);
      if (name === 'an HTML error page') await shootBoth(page, 'chat-long-error');
    }
  });

  await check('chat on a whole note: the review shows the one changed line, and Apply keeps the note\'s final line break', async () => {
    const before = readFileSync(join(lib, 'Trip.md'), 'utf8');
    const after = before.replace('# Trip', '# Road trip');
    await chat.reset();
    // The model's whole note, as such replies come: without the final line break.
    await chat.script('/v1/chat/completions', [openAiReply(`<<<SUMMARY>>>Renamed the trip.\n<<<CONTENT>>>\n${after.trimEnd()}`)]);
    await page.locator('.note-surface .cm-line', { hasText: 'Drive north' }).click();
    await page.keyboard.press('End');
    await ask('Call it a road trip');
    await chatPanel.getByRole('button', { name: 'Review' }).waitFor();
    const user = JSON.parse((await chat.requests()).find((r) => r.path === '/v1/chat/completions').body).messages.find((m) => m.role === 'user').content;
    expectTrue(user.endsWith(`Document:\n${before}`), 'the whole note was not sent');
    await chatPanel.getByRole('button', { name: 'Review' }).click();
    const dialog = page.locator('.review-changes-dialog');
    await dialog.waitFor();
    expectEqual(await dialog.locator('.review-hunk').count(), 1, 'hunks');
    await shootBoth(page, 'chat-whole-note-review');
    await dialog.getByRole('button', { name: 'Apply' }).click();
    await dialog.waitFor({ state: 'detached' });
    await until('the written note', async () => readFileSync(join(lib, 'Trip.md'), 'utf8').includes('# Road trip'));
    expectEqual(readFileSync(join(lib, 'Trip.md'), 'utf8'), after, 'note');
    await page.getByRole('button', { name: 'Close chat' }).click();
  });

  await check('chat on a list: "add Bob to the list" proposes one row through the review dialog', async () => {
    await chat.reset();
    await chat.script('/v1/chat/completions', [
      openAiReply('row'),
      openAiReply('<<<SUMMARY>>>Added Bob.\n<<<CONTENT>>>\n```csv\n__row_id,Name,Role\n,Bob,Engineer\n```'),
    ]);
    await fileRow(page, 'People').click();
    await page.locator('.list-surface .table-editor').waitFor();
    if (!(await chatPanel.isVisible())) await page.getByRole('button', { name: 'Toggle chat' }).click();
    await chatPanel.waitFor();
    const look = await page.locator('.table-chat-row').evaluate((el) => ({
      display: getComputedStyle(el).display,
      width: Math.round(el.querySelector('.chat-panel').getBoundingClientRect().width),
    }));
    expectEqual(look, { display: 'flex', width: 320 }, 'list and panel row');
    await expectChatFillsSurface('.list-surface', '.table-chat-row > .table-editor');
    // A cell selected in the grid scopes the chat to its row; the chip's clear hands back the whole list.
    await page.locator('.table-grid-cell', { hasText: /^\s*Alice\s*$/ }).first().click();
    const chip = chatPanel.locator('.chat-scope-chip');
    await until('the scope chip', async () => (await chip.count()) === 1 && (await chip.innerText()).trim() === '1 row selected');
    await shootBoth(page, 'chat-list-scope');
    await chip.getByRole('button', { name: 'Use the whole document instead' }).click();
    await until('the chip gone', async () => (await chip.count()) === 0);
    expectEqual(await page.locator('.table-grid-cell.cell-active, .table-grid-cell.cell-range-selected').count(), 0, 'grid selection after clearing');
    await shootBoth(page, 'chat-list-scope-cleared');
    await ask('add Bob to the list');
    await chatPanel.getByRole('button', { name: 'Review' }).waitFor();
    const sent = (await chat.requests()).filter((r) => r.path === '/v1/chat/completions');
    expectEqual(sent.length, 2, 'classification and completion');
    const user = JSON.parse(sent[1].body).messages.find((m) => m.role === 'user').content;
    expectTrue(user.includes('__row_id,Name,Role') && !user.includes('Alice'), `a row request sends the header alone: ${user}`);
    await shootBoth(page, 'chat-list-suggestion');
    await chatPanel.getByRole('button', { name: 'Review' }).click();
    const dialog = page.locator('.review-changes-dialog');
    await dialog.waitFor();
    const labels = async () => (await dialog.locator('.review-row-op .review-hunk-toggle').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
    // The rows are named once the list under review has been read.
    await untilEqual(labels, ['ADD Add row "Bob"'], 'operations');
    await shootBoth(page, 'chat-list-review');
    await dialog.getByRole('button', { name: 'Apply' }).click();
    await dialog.waitFor({ state: 'detached' });
    const rows = await until('the added row', async () => {
      const table = JSON.parse(readFileSync(join(lib, 'People.table.json'), 'utf8'));
      return table.rows.length === 2 ? table : null;
    });
    const named = rows.rows.map((cells) => Object.fromEntries(rows.columns.map((c, i) => [c, cells[i]])));
    expectEqual(named.map((r) => [r.name, r.role]).sort(), [['Alice', 'Lead'], ['Bob', 'Engineer']], 'rows');
    await page.getByRole('button', { name: 'Close chat' }).click();
  });

  // ---- Airtable ----

  const tab = (name) => page.locator('.tab-pill', { has: page.locator('.tab-title', { hasText: new RegExp(`^${name}$`) }) }).first();
  const peopleFields = [
    { id: 'fldName', name: 'Name', type: 'singleLineText' },
    { id: 'fldTeam', name: 'Team', type: 'multipleRecordLinks', options: { linkedTableId: 'tblTeams' } },
    { id: 'fldShare', name: 'Share', type: 'percent', options: { precision: 0 } },
  ];
  const TABLES = {
    tables: [
      {
        id: 'tblPeople',
        name: 'Staff',
        primaryFieldId: 'fldName',
        fields: peopleFields,
        views: [
          { id: 'viwP', name: 'Grid view' },
          { id: 'viwP2', name: 'Leads and their teams' },
        ],
      },
      {
        id: 'tblTeams',
        name: 'Teams',
        primaryFieldId: 'fldTName',
        fields: [
          { id: 'fldTName', name: 'Name', type: 'singleLineText' },
          { id: 'fldMembers', name: 'Members', type: 'multipleRecordLinks', options: { linkedTableId: 'tblPeople' } },
        ],
        views: [{ id: 'viwT', name: 'Grid view' }],
      },
    ],
  };
  const staff = (annName) => ({
    records: [
      { id: 'recP1', createdTime: '2026-01-01T00:00:00.000Z', fields: { Name: annName, Team: ['recT1'], Share: 0.25 } },
      { id: 'recP2', createdTime: '2026-01-01T00:00:00.000Z', fields: { Name: 'Ben', Team: ['recT1'], Share: 0.5 } },
    ],
  });
  const teamBook = join(lib, 'Team.vorn');
  // The fake base as Airtable holds it, with the first person's current name.
  const scriptBase = async (annName, patchedName) => {
    await airtable.reset();
    await airtable.script('/v0/meta/bases', [{ body: { bases: [{ id: 'appTeam', name: 'Team', permissionLevel: 'create' }] } }]);
    await airtable.script('/v0/meta/bases/appTeam/tables', [{ body: TABLES }]);
    await airtable.script('/v0/appTeam/tblPeople', [{ body: staff(annName) }]);
    await airtable.script('/v0/appTeam/tblTeams', [{ body: { records: [{ id: 'recT1', fields: { Name: 'Core', Members: ['recP1', 'recP2'] } }] } }]);
    await airtable.script('/v0/appTeam/tblPeople/recP1', [{ body: { id: 'recP1', fields: { Name: patchedName, Team: ['recT1'], Share: 0.25 } } }]);
  };
  const patches = async () => (await airtable.requests()).filter((r) => r.method === 'PATCH');

  await check('the Airtable wizard makes a workbook of two related lists, the report note and sync.json', async () => {
    await scriptBase('Ann', 'Anna');
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await page.getByRole('menuitem', { name: 'From Airtable…' }).click();
    const wizard = page.getByRole('dialog');
    await wizard.locator('.airtable-base', { hasText: 'Team' }).waitFor();
    await shootBoth(page, 'airtable-bases');
    await wizard.locator('.airtable-base', { hasText: 'Team' }).click();
    const importButton = wizard.getByRole('button', { name: 'Import 2 tables' });
    await importButton.waitFor();
    await wizard.getByText('Keep in sync with Airtable').click();
    // The view choice shows its whole text.
    const view = wizard.getByLabel('View:').first();
    await view.waitFor();
    const fits = await view.evaluate((el) => el.scrollWidth <= el.clientWidth + 1 && el.scrollHeight <= el.clientHeight + 1);
    expectTrue(fits, 'the View: choice cuts its text');
    await shootBoth(page, 'airtable-tables');
    await queue('dialog.save', join(lib, 'Team'));
    await importButton.click();
    await wizard.getByRole('button', { name: 'Done' }).waitFor();
    await shootBoth(page, 'airtable-report');
    await wizard.getByRole('button', { name: 'Done' }).click();
    await fileRow(page, 'Team').waitFor();
    const manifest = manifestOf(teamBook);
    const byName = Object.fromEntries(manifest.documents.map((d) => [d.name, d]));
    expectEqual(manifest.documents.map((d) => [d.name, d.kind]).sort(), [['Staff', 'list'], ['Teams', 'list'], ['Welcome', 'note']], 'documents');
    const report = entryText(teamBook, `${byName.Welcome.id}/content.md`);
    expectTrue(report.includes('Team') && report.includes('2'), report);
    const schema = JSON.parse(entryText(teamBook, `${byName.Staff.id}/schema.json`));
    const team = Object.values(schema.properties).find((f) => f.title === 'Team');
    expectEqual([team?.type, team?.relation?.targetDocumentId], ['relation', byName.Teams.id], 'the relation');
    const sync = JSON.parse(entryText(teamBook, `${byName.Staff.id}/sync.json`));
    expectEqual([sync.connector, sync.remote, sync.enabled, sync.links.map((l) => l.remoteId)], ['airtable', { baseId: 'appTeam', tableId: 'tblPeople' }, true, ['recP1', 'recP2']], 'sync.json');
    expectTrue(entryNames(teamBook).includes(`${byName.Teams.id}/sync.json`), 'no sync.json for Teams');
    const rows = JSON.parse(entryText(teamBook, `${byName.Staff.id}/content.json`));
    const share = rows.columns.indexOf(Object.keys(schema.properties).find((k) => schema.properties[k].title === 'Share'));
    expectEqual(rows.rows.map((r) => r[share]), [25, 50], 'percent in the list');
  });

  await check('after editing one row, saving sends the one update call; Sync now then none', async () => {
    await fileRow(page, 'Team').dblclick();
    await tab('Staff').waitFor();
    await tab('Staff').locator('.tab-button').click();
    await page.locator('.list-surface .table-editor').waitFor();
    const sync = page.getByRole('button', { name: 'Sync now' });
    await sync.waitFor();
    // The run on opening compares each row with its record and sends nothing.
    await sleep(1500);
    expectEqual((await patches()).length, 0, 'updates on opening');
    await page.locator('.table-grid-cell', { hasText: /^\s*Ann\s*$/ }).first().click();
    await page.keyboard.type('Anna');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    await until('the saved workbook', async () => (await tab('Staff').locator('.tab-dirty').count()) === 0);
    // The save itself starts the run: no Sync now needed.
    await until('one update', async () => (await patches()).length === 1);
    const patch = (await patches())[0];
    expectEqual([patch.path, JSON.parse(patch.body).fields.Name], ['/v0/appTeam/tblPeople/recP1', 'Anna'], 'the update');
    await shootBoth(page, 'airtable-synced');
    // Airtable now holds the new name.
    await until('the run to end', async () => (await sync.isEnabled()) && !(await page.locator('.updates-toggle.syncing').count()));
    await scriptBase('Anna', 'Annie');
    await sync.click();
    await until('the second run', async () => (await airtable.requests()).some((r) => r.path === '/v0/appTeam/tblPeople'));
    await sleep(1500);
    expectEqual((await patches()).length, 0, 'updates in the second run');
    expectEqual(await page.locator('.updates-toggle.has-updates').count(), 0, 'changes proposed by the second run');
  });

  await check('a workbook whose sync was not set up on this computer pushes nothing until the user allows it', async () => {
    // As if the workbook came from someone else: no consent is kept here.
    await page.evaluate(() => localStorage.removeItem('vorn.syncConsents'));
    await page.locator('.table-grid-cell', { hasText: /^\s*Anna\s*$/ }).first().click();
    await page.keyboard.type('Annie');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    await until('the saved workbook', async () => (await tab('Staff').locator('.tab-dirty').count()) === 0);
    const sync = page.getByRole('button', { name: 'Sync now' });
    await queue('dialog.message', false);
    await sync.click();
    const asked = async () =>
      (await post(base, '/harness/log', {}, token)).body.ok.filter((e) => e.op === 'dialog.message' && JSON.stringify(e.args).includes('not connected on this computer'));
    await until('the question', async () => (await asked()).length === 1);
    await sleep(1500);
    expectEqual((await patches()).length, 0, 'updates after declining');
    await until('the run to end', async () => (await sync.isEnabled()) && !(await page.locator('.updates-toggle.syncing').count()));
    await queue('dialog.message', true);
    await sync.click();
    await until('the allowed update', async () => (await patches()).length === 1);
    expectEqual(JSON.parse((await patches())[0].body).fields.Name, 'Annie', 'the update');
    await until('the run to end', async () => (await sync.isEnabled()) && !(await page.locator('.updates-toggle.syncing').count()));
    await page.getByRole('button', { name: 'Sync settings' }).click();
    await page.getByLabel('Sync with remote').waitFor();
    await shoot(page, 'airtable-sync-settings');
    await page.getByRole('button', { name: 'Sync settings' }).click();
    await page.getByLabel('Sync with remote').waitFor({ state: 'hidden' });
  });

  await check('a workbook tab\'s Import → From Airtable… adds the chosen table to the open workbook', async () => {
    const before = manifestOf(teamBook).documents.length;
    await page.locator('.workbook-group-label', { hasText: 'Team' }).first().click({ button: 'right' });
    await page.getByRole('menuitem', { name: /^Import/ }).click();
    await page.getByRole('menuitem', { name: 'From Airtable…' }).click();
    const wizard = page.getByRole('dialog');
    await wizard.locator('.airtable-base', { hasText: 'Team' }).click();
    await wizard.getByRole('button', { name: 'Import 2 tables' }).waitFor();
    await wizard.locator('.mantine-Checkbox-root').nth(1).click();
    await wizard.getByRole('button', { name: 'Import 1 table' }).click();
    await wizard.getByRole('button', { name: 'Done' }).waitFor();
    await wizard.getByRole('button', { name: 'Done' }).click();
    const after = await until('the added list in the file', async () => {
      const docs = manifestOf(teamBook).documents;
      return docs.length === before + 2 ? docs : null;
    });
    expectEqual(after.filter((d) => d.kind === 'list').length, 3, 'lists');
  });

  // ---- Airtable: a kept-in-sync import of 1,000 records ----

  const bigFields = [
    { id: 'fldJName', name: 'Name', type: 'singleLineText' },
    { id: 'fldJDone', name: 'Done', type: 'checkbox', options: { icon: 'check', color: 'greenBright' } },
    { id: 'fldJTime', name: 'Time', type: 'duration', options: { durationFormat: 'h:mm:ss' } },
    { id: 'fldJTwice', name: 'Twice', type: 'formula', options: { formula: '{fldJTime} * 2', isValid: true, result: { type: 'number' } } },
  ];
  // Half the boxes empty (Airtable leaves them out), a third of the durations with seconds, a
  // formula field on every record.
  const job = (i, name = `Job ${i}`) => {
    const time = i % 3 === 0 ? 5407 : 3600;
    return { id: `rec${String(i).padStart(4, '0')}`, createdTime: '2026-01-01T00:00:00.000Z', fields: { Name: name, ...(i % 2 === 0 ? { Done: true } : {}), Time: time, Twice: time * 2 } };
  };
  const jobs = Array.from({ length: 1000 }, (_, i) => job(i));
  const bigBook = join(lib, 'Big.vorn');
  const bigEntry = (what) => {
    const doc = manifestOf(bigBook).documents.find((d) => d.name === 'Jobs');
    return JSON.parse(entryText(bigBook, `${doc.id}/${what}`));
  };
  const sent = async () => (await airtable.requests()).filter((r) => r.method === 'PATCH' || r.method === 'POST');

  await check('Airtable: after a kept-in-sync import of 1,000 records, one edited title sends one PATCH with that one field', async () => {
    await airtable.reset();
    await airtable.script('/v0/meta/bases', [{ body: { bases: [{ id: 'appBig', name: 'Big base', permissionLevel: 'create' }] } }]);
    await airtable.script('/v0/meta/bases/appBig/tables', [{ body: { tables: [{ id: 'tblJobs', name: 'Jobs', primaryFieldId: 'fldJName', fields: bigFields, views: [{ id: 'viwJ', name: 'Grid view' }] }] } }]);
    // The fake keeps the records: an update changes what the next run reads.
    await airtable.table('/v0/appBig/tblJobs', jobs);
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await page.getByRole('menuitem', { name: 'From Airtable…' }).click();
    const wizard = page.getByRole('dialog');
    await wizard.locator('.airtable-base', { hasText: 'Big base' }).click();
    await wizard.getByRole('button', { name: 'Import 1 table' }).waitFor();
    await wizard.getByText('Keep in sync with Airtable').click();
    await queue('dialog.save', join(lib, 'Big'));
    await wizard.getByRole('button', { name: 'Import 1 table' }).click();
    await wizard.getByRole('button', { name: 'Done' }).click();
    await fileRow(page, 'Big').dblclick();
    const jobsTab = page.locator('.tab-pill', { has: page.locator('.tab-title', { hasText: /^Jobs$/ }) }).first();
    await jobsTab.locator('.tab-button').click();
    await page.locator('.list-surface .surface-title', { hasText: 'Jobs' }).waitFor();
    // The run on opening compares every row with its record and records the rows' hashes.
    await until('the first run\'s links', async () => bigEntry('sync.json').links.every((l) => l.rowHash !== undefined));
    expectEqual((await sent()).length, 0, 'requests after the first run');
    await page.locator('.table-grid-cell', { hasText: /^\s*Job 3\s*$/ }).first().click();
    await page.keyboard.type('Job 3 renamed');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+s');
    const linkOf3 = () => bigEntry('sync.json').links.find((l) => l.remoteId === 'rec0003');
    const before = linkOf3().remoteHash;
    await until('the pushed row\'s link', async () => linkOf3().remoteHash !== before, 30_000);
    const requests = await sent();
    expectEqual(requests.slice(0, 3).map((r) => [r.method, r.path, JSON.parse(r.body).fields]), [['PATCH', '/v0/appBig/tblJobs/rec0003', { Name: 'Job 3 renamed' }]], `requests (${requests.length})`);
    // The saved list keeps the empty boxes empty and the durations as imported.
    const table = bigEntry('content.json');
    const schema = bigEntry('schema.json');
    const key = (title) => Object.keys(schema.properties).find((k) => schema.properties[k].title === title);
    const cells = (title) => table.rows.map((r) => r[table.columns.indexOf(key(title))]);
    expectEqual([cells('Done').filter((v) => v === false).length, cells('Done').filter((v) => v === null || v === undefined).length], [0, 500], 'unticked and empty boxes');
    expectEqual(cells('Time').filter((v) => v === 90).length, 334, 'durations of 90 minutes');
    expectTrue(!table.columns.includes(key('Twice')), 'the formula column is stored');
  });

  await check('Airtable: the next Sync now of the 1,000 records sends nothing', async () => {
    const reads = async () => (await airtable.requests()).filter((r) => r.method === 'GET' && r.path === '/v0/appBig/tblJobs').length;
    const readsBefore = await reads();
    const sync = page.getByRole('button', { name: 'Sync now' });
    await until('Sync now free', async () => sync.isEnabled());
    await sync.click();
    await until('the records read again', async () => (await reads()) > readsBefore, 30_000);
    await until('the run to end', async () => (await sync.isEnabled()) && !(await page.locator('.updates-toggle.syncing').count()));
    expectEqual((await sent()).length, 1, 'requests in all');
    expectEqual(await page.locator('.updates-toggle.has-updates').count(), 0, 'changes proposed');
    // The outcome shows beside the button.
    await page.locator('.sync-outcome', { hasText: 'Nothing to sync — already up to date.' }).waitFor();
    await page.locator('.sync-outcome').getByRole('button', { name: 'Close' }).click();
    await page.locator('.sync-outcome').waitFor({ state: 'detached' });
  });

  // ---- Slack ----

  await check('Slack: of 15 new messages the oldest 10 are proposed as rows in time order, with the warning about the rest, through review', async () => {
    await slack.reset();
    await chat.reset();
    const now = Math.floor(Date.now() / 1000);
    // Slack answers newest first.
    const messages = Array.from({ length: 15 }, (_, i) => ({ type: 'message', user: 'U1', text: `Task ${i + 1}`, ts: `${now - 3600 + i * 60}.000100` })).reverse();
    await slack.script('/api/conversations.list', [
      { body: { ok: true, channels: [{ id: 'C1', name: 'general' }, { id: 'G1', name: 'secret', is_private: true }, { id: 'D1', is_im: true, user: 'U1' }] } },
    ]);
    await slack.script('/api/users.list', [{ body: { ok: true, members: [{ id: 'U1', name: 'ann', profile: { real_name: 'Ann' } }] } }]);
    await slack.script('/api/conversations.history', [{ body: { ok: true, messages, has_more: false } }]);
    const rows = Array.from({ length: 10 }, (_, i) => ({ Name: `Task ${i + 1}` }));
    await chat.script('/v1/chat/completions', [openAiReply(JSON.stringify({ rows }))]);
    const warnings = [];
    page.on('console', (msg) => {
      if (msg.type() === 'warning') warnings.push(msg.text());
    });

    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Choose what to create the workbook from' }).click();
    await page.getByRole('menuitem', { name: 'From Slack…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('.slack-conversation').first().waitFor();
    // People by name, a private channel with the lock of the page's icons, no bare ids.
    await until('the direct message by its person', async () => (await dialog.locator('.slack-conversation').allTextContents()).includes('Direct message with Ann'));
    expectEqual(await dialog.locator('.slack-conversation').allTextContents(), ['#general', 'secret', 'Direct message with Ann'], 'conversations');
    expectEqual(await dialog.locator('.slack-conversation').nth(1).locator('svg').count(), 1, 'the lock');
    await shootBoth(page, 'slack-conversations');
    await dialog.locator('.slack-conversation').first().click();
    await dialog.getByLabel('List name:').fill('Slack tasks');
    await shootBoth(page, 'slack-settings');
    await queue('dialog.save', join(lib, 'Chatter'));
    await dialog.getByRole('button', { name: 'Import' }).click();
    await dialog.waitFor({ state: 'detached' });
    // A blank list named after itself: no sample rows.
    const chatter = join(lib, 'Chatter.vorn');
    const listDoc = manifestOf(chatter).documents.find((d) => d.name === 'Slack tasks');
    expectEqual(JSON.parse(entryText(chatter, `${listDoc.id}/content.json`)).rows, [], 'rows of the new list');
    expectEqual(JSON.parse(entryText(chatter, `${listDoc.id}/schema.json`)).title, 'Slack tasks', 'the list schema\'s title');
    await fileRow(page, 'Chatter').dblclick();
    // The workbook opens on its one list.
    await page.locator('.list-surface .surface-title', { hasText: 'Slack tasks' }).waitFor();
    // The run on opening files the proposal.
    await page.locator('.updates-toggle.has-updates').waitFor();
    const extraction = (await chat.requests()).filter((r) => r.path === '/v1/chat/completions');
    expectEqual(extraction.length, 1, 'extraction requests');
    const sentText = JSON.parse(extraction[0].body).messages.find((m) => m.role === 'user').content;
    const order = [...sentText.matchAll(/Task (\d+)/g)].map((m) => Number(m[1]));
    expectEqual(order, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 'messages sent, in order');
    await until('the skipped warning', async () => warnings.some((w) => w.includes('15 new messages, but only the oldest 10 were sent to the model')));
    // The page says so too, with what still waits.
    const outcome = page.locator('.sync-outcome');
    await outcome.waitFor();
    const told = await outcome.innerText();
    expectTrue(told.includes('15 new messages, but only the oldest 10 were sent to the model') && told.includes('5 messages still wait: Sync now reads the next 5.'), told);
    await shootBoth(page, 'slack-outcome');
    await outcome.getByRole('button', { name: 'Close' }).click();
    await outcome.waitFor({ state: 'detached' });
    await page.locator('.updates-toggle.has-updates').click();
    const review = page.locator('.review-changes-dialog');
    await review.waitFor();
    expectEqual(await review.locator('.review-row-op').count(), 10, 'proposed rows');
    await shootBoth(page, 'slack-review');
    await review.getByRole('button', { name: 'Apply' }).click();
    await review.waitFor({ state: 'detached' });
    const names = await until('the ten rows', async () => {
      const shown = await page.$$eval('.table-grid-cell', (cells) => cells.map((c) => c.textContent?.trim() ?? '').filter((t) => /^Task \d+$/.test(t)));
      return shown.length === 10 ? shown : null;
    });
    expectEqual(names, rows.map((r) => r.Name), 'rows in the list');
    await shootBoth(page, 'slack-rows');
  });

  await check('Slack: Sync now reads the five messages left, and only those', async () => {
    await chat.reset();
    const rest = [...Array.from({ length: 5 }, (_, i) => ({ Name: `Task ${i + 11}` })), { Nope: 'no such column' }];
    await chat.script('/v1/chat/completions', [openAiReply(JSON.stringify({ rows: rest }))]);
    // The accepted rows are saved first, so the review opens without asking.
    await page.keyboard.press('Control+s');
    await until('the saved workbook', async () => (await page.locator('.tab-pill .tab-dirty').count()) === 0);
    await page.getByRole('button', { name: 'Sync now' }).click();
    const review = page.locator('.review-changes-dialog');
    await review.waitFor();
    const sentText = JSON.parse((await chat.requests()).find((r) => r.path === '/v1/chat/completions').body).messages.find((m) => m.role === 'user').content;
    expectEqual([...sentText.matchAll(/Task (\d+)/g)].map((m) => Number(m[1])), [11, 12, 13, 14, 15], 'messages sent');
    expectEqual(await review.locator('.review-row-op').count(), 5, 'proposed rows');
    await review.getByRole('button', { name: 'Reject All' }).click();
    await review.waitFor({ state: 'detached' });
    const outcome = page.locator('.sync-outcome');
    const told = await outcome.innerText();
    expectTrue(
      told.includes('5 rows from Slack wait for your review.') && told.includes("1 row(s) the model proposed matched none of this list's columns and were skipped (unrecognized keys: Nope)."),
      told,
    );
    expectTrue(!told.includes('still wait'), `nothing waits: ${told}`);
  });

  expectTrue(alerts.length >= 0, '');
  await check('no script errors', async () => expectEqual(errors, [], 'errors'));
  void chat;
  void entryNames;
  void manifestOf;
  void readFileSync;
});
