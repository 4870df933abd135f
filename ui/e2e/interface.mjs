#!/usr/bin/env node
// End-to-end checks of the page when the local HTTP interface cannot start because another
// program holds its port: the window says so once, the diagnostics log names the port, and the
// Claude Desktop settings page shows it. Pictures of both states in both themes go to the output
// folder as `interface-*.png`.
//
//   node ui/e2e/interface.mjs   (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

const { check, expectEqual, expectTrue, invoker, openPage, openSettings, outDir, runE2E, shootFailures, styleOf, until, watchPage } = await import('./harness.mjs');

// Another program on the port the interface wants.
const holder = createServer();
const port = await new Promise((resolvePort, reject) => {
  holder.once('error', reject);
  holder.listen(0, '127.0.0.1', () => resolvePort(holder.address().port));
});
process.on('exit', () => holder.close());

const theme = (page) => page.evaluate(() => (document.body.classList.contains('light-mode') ? 'light' : 'dark'));
const flipTheme = (page) =>
  page.evaluate(() => {
    const light = document.body.classList.contains('light-mode');
    document.body.classList.toggle('light-mode', !light);
    document.documentElement.setAttribute('data-mantine-color-scheme', light ? 'dark' : 'light');
  });
// A picture in this theme and one in the other, back in this theme at the end.
async function shootBoth(page, name) {
  for (let i = 0; i < 2; i++) {
    await page.screenshot({ path: join(outDir, `interface-${name}-${await theme(page)}.png`) });
    await flipTheme(page);
  }
}


await runE2E({ name: 'interface', harnessArgs: ['--http', String(port)] }, async ({ home, queue, base, token, launch }) => {
  const lib = join(home, 'Lib');
  mkdirSync(join(lib, '.vorn'), { recursive: true });
  writeFileSync(join(lib, 'Plan.md'), '# Plan\n\nFirst steps.\n');

  const context = await launch({ width: 1280, height: 800 });
  const page = await context.newPage();
  shootFailures(page, 'interface-');
  const { errors } = watchPage(page);
  const invoke = invoker(page);
  const notice = page.getByTestId('interface-notice');

  await openPage(page, `${base}#token=${token}`);
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await page.locator('.file-tree .file-tree-node', { hasText: 'Plan' }).first().waitFor();

  await check('the window says that the port is taken, in a notice above the content', async () => {
    await notice.waitFor();
    const text = await notice.innerText();
    expectTrue(text.includes('The local HTTP interface is off'), `title in ${text}`);
    expectTrue(text.includes(`Port ${port} is already in use by another program`), `port in ${text}`);
    const style = await styleOf(page, '[data-testid="interface-notice"]', ['position', 'z-index']);
    expectEqual(style.position, 'fixed', 'position');
    const box = await notice.boundingBox();
    expectTrue(box.x + box.width <= 1280 && box.y + box.height <= 800 && box.x > 640 && box.y > 400, `notice at ${JSON.stringify(box)}`);
    await shootBoth(page, 'notice');
  });

  await check('the status is the back end’s and the diagnostics log names the port', async () => {
    const status = await invoke('vorn_get_external_interface_status');
    expectEqual([status.state, status.port], ['unavailable', port], 'status');
    expectTrue(/os error 98/.test(status.error), `error ${status.error}`);
    const log = readFileSync(await invoke('vorn_diag_log_path'), 'utf8');
    expectTrue(log.includes(`http.bind_failed port=${port} error=${status.error}`), 'the log line');
  });

  await check('once dismissed it is not said again in this window', async () => {
    await notice.getByRole('button', { name: 'Dismiss' }).click();
    await notice.waitFor({ state: 'detached' });
    await page.reload();
    await page.waitForFunction(() => window.__VORN_TEST__ !== undefined);
    await page.locator('.file-tree .file-tree-node', { hasText: 'Plan' }).first().waitFor();
    // The notice decides before it asks anything: by the time the tree is shown it would be there.
    await until('the status answered', async () => (await invoke('vorn_get_external_interface_status')).state === 'unavailable');
    expectEqual(await notice.count(), 0, 'notices after the reload');
  });

  await check('the Claude Desktop page says why Claude cannot reach Vorn', async () => {
    await openSettings(page, 'Claude Desktop');
    const off = page.getByTestId('connector-interface-off');
    await off.waitFor();
    expectTrue((await off.innerText()).includes(`Port ${port} is already in use`), 'the connector page text');
    await shootBoth(page, 'connector');
  });

  await check('no script errors on the way', async () => expectEqual(errors, [], 'page errors'));
});
