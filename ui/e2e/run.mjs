#!/usr/bin/env node
// End-to-end checks of the page against the real back end through `vorn-invoke --listen`, and of
// the same page in plain-browser mode, in Debian's headless Chromium. Builds nothing: it needs
// ui/dist and build/bin/vorn-invoke already built.
//
//   node ui/e2e/run.mjs            (VORN_INVOKE=path/to/vorn-invoke, CHROMIUM=path/to/chromium)
//
// Prints one line per check and a final "N passed, N failed"; exits 1 on any failure.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { check, expectEqual, expectTrue, invokeBin, openPage, outDir, post, runE2E, watchPage } from './harness.mjs';

// The same request through the stdin mode of vorn-invoke: the back end's own answer line.
function stdinAnswer(env, request) {
  const result = spawnSync(invokeBin, [], { env, input: `${JSON.stringify(request)}\n`, encoding: 'utf8' });
  const first = result.stdout.split('\n').find((l) => l.trim() !== '');
  return JSON.parse(first);
}

await runE2E({ name: 'run', wholeErrors: true }, async ({ harness, line, base, token, launch }) => {
  await check('harness prints one url line with a token', async () => {
    expectTrue(token.length >= 32, `token too short: ${line}`);
  });

  const context = await launch({ width: 1000, height: 750 });
  const page = await context.newPage();
  const { errors: pageErrors, alerts } = watchPage(page, { dismiss: true, consoleErrors: true });
  await openPage(page, `${base}#token=${token}`);

  await check('page runs as inside the desktop shell', async () => {
    expectEqual(await page.getByTestId('shell-mode').textContent(), 'desktop shell', 'mode text');
    expectEqual(await page.evaluate(() => window.__VORN_TEST__.isDesktopShell()), true, 'isDesktopShell');
  });

  await check('a known command answers its value', async () => {
    const value = await page.evaluate(() => window.__VORN_TEST__.invokeCommand('vorn_has_storage_permission'));
    expectEqual(value, true);
    expectEqual(await page.evaluate(() => window.__VORN_TEST__.hasStoragePermission()), true, 'wrapper');
  });

  await check('an unknown command rejects with its text', async () => {
    const text = await page.evaluate(() =>
      window.__VORN_TEST__.invokeCommand('vorn_nope').then(
        () => 'resolved',
        (e) => e,
      ),
    );
    expectEqual(text, 'Command vorn_nope not found');
  });

  await check('an error text arrives unchanged', async () => {
    const request = { cmd: 'vorn_set_titlebar_theme', args: { dark: 'yes' } };
    const expected = stdinAnswer(harness.env, request);
    expectTrue(typeof expected.err === 'string', `stdin mode did not fail: ${JSON.stringify(expected)}`);
    const text = await page.evaluate(
      (r) => window.__VORN_TEST__.invokeCommand(r.cmd, r.args).then(() => 'resolved', (e) => e),
      request,
    );
    expectEqual(text, expected.err);
  });

  await check('a list schema keeps its column order from the page to the file and back', async () => {
    const lib = mkdtempSync(join(tmpdir(), 'vorn-order-'));
    const keys = ['zeta', 'alpha', 'mid', 'beta'];
    const properties = Object.fromEntries(keys.map((k) => [k, { type: 'string', title: k }]));
    const back = await page.evaluate(
      async (a) => {
        await window.__VORN_TEST__.invokeCommand('vorn_write_schema', a);
        const read = await window.__VORN_TEST__.invokeCommand('vorn_read_schema', {
          libraryPath: a.libraryPath,
          documentName: a.documentName,
        });
        return Object.keys(read.properties);
      },
      { libraryPath: lib, documentName: 'Order', schema: { type: 'object', properties } },
    );
    expectEqual(back, keys, 'columns read back');
  });

  await check('logDiagnostic writes a "ui." line to the diagnostics log', async () => {
    const marker = `run-${Date.now()}`;
    await page.evaluate((m) => window.__VORN_TEST__.logDiagnostic('e2e.check', { marker: m, n: 1 }), marker);
    const logPath = await page.evaluate(() => window.__VORN_TEST__.invokeCommand('vorn_diag_log_path'));
    expectTrue(typeof logPath === 'string' && logPath !== '', `no log path: ${JSON.stringify(logPath)}`);
    let found;
    for (let i = 0; i < 50 && !found; i++) {
      const text = existsSync(logPath) ? readFileSync(logPath, 'utf8') : '';
      found = text.split('\n').find((l) => l.includes('ui.e2e.check') && l.includes(marker));
      if (!found) await new Promise((r) => setTimeout(r, 100));
    }
    expectTrue(found, `no "ui.e2e.check" line with ${marker} in ${logPath}`);
    expectTrue(found.includes(`marker="${marker}" n=1`), `detail not as sent: ${found}`);
  });

  await check('an event sent by the back end reaches a listener', async () => {
    await page.evaluate(() => {
      window.__received = [];
      return window.__VORN_TEST__.listenEvent('vorn://remote-change', (p) => window.__received.push(p));
    });
    const payload = { libraryId: 'L1', docId: 'notes/a.md' };
    expectEqual((await post(base, '/harness/emit', { event: 'vorn://remote-change', payload }, token)).body, {
      ok: null,
    });
    await page.waitForFunction(() => window.__received.length > 0);
    expectEqual(await page.evaluate(() => window.__received), [payload]);
  });

  await check('requests without the right token are refused', async () => {
    const none = await post(base, '/invoke', { cmd: 'vorn_has_storage_permission' });
    const wrong = await post(base, '/invoke', { cmd: 'vorn_has_storage_permission' }, 'x'.repeat(token.length));
    expectEqual([none.status, wrong.status], [401, 401], 'statuses');
    expectEqual(none.body, { err: 'Missing or wrong token' });
  });

  await check('a confirmation answers what the test queued', async () => {
    await post(base, '/harness/queue', { op: 'dialog.message', answer: true }, token);
    await post(base, '/harness/queue', { op: 'dialog.message', answer: false }, token);
    const answers = await page.evaluate(async () => [
      await window.__VORN_TEST__.confirmAction('Delete it?', { title: 'Vorn', okLabel: 'Delete' }),
      await window.__VORN_TEST__.confirmAction('Really?'),
    ]);
    expectEqual(answers, [true, false]);
    const log = (await post(base, '/harness/log', {}, token)).body.ok;
    const shown = log.filter((e) => e.op === 'dialog.message').map((e) => e.args);
    expectEqual(shown[0].okLabel, 'Delete', 'custom OK label');
    expectEqual(shown[1].okLabel, undefined, 'standard buttons');
  });

  await check('links: allowed schemes open, others alert', async () => {
    alerts.length = 0;
    await page.evaluate(async () => {
      await window.__VORN_TEST__.openExternalUrl('www.example.com');
      await window.__VORN_TEST__.openExternalUrl('ftp://example.com/f');
      await window.__VORN_TEST__.openExternalUrl('file:///etc/passwd');
      await window.__VORN_TEST__.openExternalUrl('   ');
    });
    expectEqual(alerts, [
      'Could not open the link: ftp://example.com/f',
      'Access denied: the file or folder could not be opened.',
      "This link can't be opened: (empty link)",
    ]);
    const log = (await post(base, '/harness/log', {}, token)).body.ok;
    expectTrue(
      log.some((e) => e.op === 'opener.open_url' && e.args.url === 'https://www.example.com'),
      `open_url not recorded: ${JSON.stringify(log)}`,
    );
  });

  await check('stableId in the browser equals the reference value', async () => {
    expectEqual(await page.evaluate(() => window.__VORN_TEST__.stableId('  Alice@Example.com ')), '_usO6VmE');
  });

  await check('the page loaded without script errors (content policy included)', async () => {
    expectEqual(pageErrors, [], 'page errors');
  });

  await check('screenshot of the page', async () => {
    const path = join(outDir, 'harness.png');
    await page.screenshot({ path });
    expectTrue(existsSync(path), 'no screenshot written');
  });

  // The same page without a token: a plain browser.
  const plain = await context.newPage();
  const plainRequests = [];
  plain.on('request', (r) => {
    if (r.method() === 'POST') plainRequests.push(r.url());
  });
  await openPage(plain, `${base}#hooks`);

  await check('plain-browser mode: no shell, fallbacks on local storage', async () => {
    expectEqual(await plain.getByTestId('shell-mode').textContent(), 'plain browser', 'mode text');
    const result = await plain.evaluate(async () => {
      const t = window.__VORN_TEST__;
      localStorage.removeItem('vorn.appDir');
      const requireDir = await t.requireAppDir().then(() => 'resolved', (e) => e);
      const invoke = await t.invokeCommand('vorn_has_storage_permission').then(() => 'resolved', (e) => e);
      t.logDiagnostic('plain.check', 'x');
      return {
        shell: t.isDesktopShell(),
        requireDir,
        invoke,
        permission: await t.hasStoragePermission(),
        libraries: await t.readLibraries(),
        stored: localStorage.getItem('vorn.libraries'),
      };
    });
    expectEqual(result, {
      shell: false,
      requireDir: 'Vorn app directory not configured',
      invoke: 'Not running in the desktop shell',
      permission: false,
      libraries: [],
      stored: '[]',
    });
    expectEqual(plainRequests, [], 'requests to the back end');
  });

  await check('theme: dark by default, the stored light theme paints light from the boot', async () => {
    const paint = () =>
      plain.evaluate(() => ({
        boot: document.documentElement.style.backgroundColor,
        body: getComputedStyle(document.body).backgroundColor,
        light: document.body.classList.contains('light-mode'),
      }));
    expectEqual(await paint(), { boot: '', body: 'rgb(31, 34, 41)', light: false }, 'dark');
    await plain.evaluate(() => localStorage.setItem('vorn.theme', 'light'));
    await plain.reload();
    await plain.waitForFunction(() => document.body.classList.contains('light-mode'));
    expectEqual(await paint(), { boot: 'rgb(247, 248, 251)', body: 'rgb(247, 248, 251)', light: true }, 'light');
    await plain.screenshot({ path: join(outDir, 'plain-light.png') });
  });
});
