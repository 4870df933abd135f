// Exercises the page bridge from inside the window and reports through the diagnostics log.
const V = window.__VORN__;
const log = (event, detail) => V.invoke('vorn_diag_log', { event, detail });
const outcome = async (promise) => {
  try {
    return 'ok:' + JSON.stringify(await promise);
  } catch (e) {
    return 'err:' + (typeof e === 'string' ? e : 'non-string ' + String(e));
  }
};

(async () => {
  const r = [];
  r.push('secure=' + (window.isSecureContext && !!crypto.subtle && typeof crypto.randomUUID === 'function'));
  r.push('pending=' + (await outcome(V.invoke('vorn_take_pending_open_path'))));
  r.push('pending_again=' + (await outcome(V.invoke('vorn_take_pending_open_path'))));
  r.push('unknown=' + (await outcome(V.invoke('vorn_nope', {}))));
  r.push('bad_args=' + (await outcome(V.invoke('vorn_set_titlebar_theme', { dark: 'yes' }))));
  r.push('parts=' + (await outcome(V.invokeJson('vorn_diag_log', ['{"event":"parts",', '"detail":"joined"}']))));
  // Parts that close the arguments early cannot name another command.
  r.push('parts_cmd=' + (await outcome(V.invokeJson('vorn_set_titlebar_theme', ['{"dark":"yes"},"cmd":"vorn_nope"', ',"x":{}']))));
  r.push('set_title=' + (await outcome(V.shell('window', 'set_title', { title: 'x' }))));
  r.push('ftp=' + (await outcome(V.opener.openUrl('ftp://example.org/x'))));
  r.push('version=' + (await outcome(V.app.getVersion())));
  r.push('size=' + (await outcome(V.window.innerSize())));
  let evalBlocked = false;
  try {
    (0, eval)('1');
  } catch {
    evalBlocked = true;
  }
  r.push('eval_blocked=' + evalBlocked);
  // Leaving the embedded page is refused: the link does nothing and this script goes on.
  const link = document.createElement('a');
  link.href = 'https://example.org/';
  document.body.appendChild(link);
  link.click();
  r.push('popup=' + (window.open('https://example.org/') === null));
  await new Promise((resolve) => setTimeout(resolve, 300));
  r.push('stayed=' + (location.href === 'vorn://app/'));
  const runs = Number(localStorage.getItem('vorn.test.runs') || '0') + 1;
  localStorage.setItem('vorn.test.runs', String(runs));
  r.push('runs=' + runs);
  r.push('theme_bg=' + getComputedStyle(document.documentElement).backgroundColor.replace(/ /g, ''));
  // The next start must paint light before any script runs.
  localStorage.setItem('vorn.theme', 'light');
  await log('bridge', r.join(' '));
  V.listen('vorn://open-workbook-path', (p) => log('event', 'open=' + p));
  V.listen('window://close-requested', () => {
    log('event', 'close-requested').then(() => V.window.destroy());
  });
  await log('ready', 'listening');
  // The native dialogs answer the page once they are dismissed (the test closes them).
  if (runs === 1) {
    const message = await outcome(V.dialog.message('Bridge message', { title: 'Bridge check message' }));
    await log('dialog', 'message=' + message);
    const chosen = await outcome(V.dialog.open({ title: 'Bridge check chooser' }));
    await log('dialog', 'chooser=' + chosen);
  }
})();
