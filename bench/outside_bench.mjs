#!/usr/bin/env node
// Outside services that stall or never stop sending, against the real back end (`vorn-invoke
// --http PORT --listen 0`) and the fakes of tests/fakes, in the same run:
//
// 1. Latency of `GET /openapi.yaml` on the HTTP interface while eight chat calls (the chat fake
//    holds every answer) and thirty remote commands (the identity platform answers each token
//    refresh 10 s late) stall, against the same with nothing stalled, round by round. Goal: the
//    median at most 1.5x the quiet one.
// 2. Peak memory of the back end while a service sends a body that never ends (chat plain and
//    chunked, Slack, Airtable, a Graph listing, the token endpoint): the process's VmHWM after
//    the peak was reset (/proc/PID/clear_refs), against its resident size just before. Goal: under
//    100 MB above idle.
//
// Runs itself inside a private session bus with gnome-keyring, which keeps the services' secrets.
// Builds nothing: needs build/bin/{vorn-invoke,vorn-fake-services,fake_identity} and ui/dist.
//
//   node bench/outside_bench.mjs [--rounds=3] [--seconds=3]
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..');
const bin = (name) => join(repo, 'build', 'bin', name);
const option = (name, fallback) => {
  const given = process.argv.find((a) => a.startsWith(`--${name}=`));
  return given ? Number(given.slice(name.length + 3)) : fallback;
};
const rounds = option('rounds', 3);
const seconds = option('seconds', 3);

// ---- a private session bus with an unlocked keyring ----

if (!process.env.VORN_OUTSIDE_BENCH_BUS) {
  const home = mkdtempSync(join(tmpdir(), 'vorn-outside-bench-bus-'));
  mkdirSync(join(home, 'run'), { mode: 0o700 });
  const env = { ...process.env, VORN_OUTSIDE_BENCH_BUS: '1', HOME: home, XDG_RUNTIME_DIR: join(home, 'run') };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const inner = 'echo -n vorn-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$0" "$@"';
  const run = spawnSync('dbus-run-session', ['--', 'sh', '-c', inner, process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    env,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  rmSync(home, { recursive: true, force: true });
  process.exit(run.status ?? 1);
}

const children = [];
process.on('exit', () => {
  for (const child of children) child.kill('SIGKILL');
});
const lineOf = (child, pattern) =>
  new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      if (pattern.test(line)) resolveLine(line);
    });
    child.once('exit', (code) => reject(new Error(`${child.spawnfile} exited with ${code}`)));
  });

// ---- the fakes and the back end ----

const services = spawn(bin('vorn-fake-services'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
children.push(services);
const bases = JSON.parse(await lineOf(services, /^\{/));

const identity = spawn(bin('fake_identity'), ['--graph', '--expires-in', '300'], { stdio: ['ignore', 'pipe', 'inherit'] });
children.push(identity);
const fakeInfo = {};
await new Promise((resolveInfo) => {
  createInterface({ input: identity.stdout }).on('line', (line) => {
    const match = /^(\w+): (.*)$/.exec(line);
    if (match) fakeInfo[match[1]] = match[2];
    if (fakeInfo.folder_url) resolveInfo();
  });
});
const identityHook = (method, path, body) => fetch(`${fakeInfo.identity_base}${path}`, { method, body });
await identityHook('PUT', `/_fake/graph/file?path=${encodeURIComponent('Notes/Plan.md')}`, '# Plan');

const home = mkdtempSync(join(tmpdir(), 'vorn-outside-bench-'));
const httpPort = await new Promise((resolvePort) => {
  const probe = http.createServer().listen(0, '127.0.0.1', () => {
    const { port } = probe.address();
    probe.close(() => resolvePort(port));
  });
});
const backend = spawn(bin('vorn-invoke'), ['--http', String(httpPort), '--listen', '0'], {
  env: {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    TMPDIR: home,
    VORN_PAGE_DIR: join(repo, 'ui', 'dist'),
    VORN_CHAT_API_BASE: bases.chat,
    VORN_SLACK_API_BASE: bases.slack,
    VORN_AIRTABLE_API_BASE: bases.airtable,
    VORN_IDENTITY_BASE: fakeInfo.identity_base,
    VORN_GRAPH_ROOT: fakeInfo.graph_root,
    PATH: `${join(repo, 'tests', 'fakes', 'identity', 'browser')}:${process.env.PATH}`,
  },
  stdio: ['ignore', 'pipe', 'inherit'],
});
children.push(backend);
const [, listenBase, token] = /^url: (http:\/\/127\.0\.0\.1:\d+\/)#token=(\S+)$/.exec(await lineOf(backend, /^url: /));

const invoke = async (cmd, args) => {
  const answer = await fetch(new URL('/invoke', listenBase), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token },
    body: JSON.stringify({ cmd, args }),
  });
  const body = await answer.json();
  if (!('ok' in body)) throw new Error(`${cmd}: ${body.err ?? JSON.stringify(body)}`);
  return body.ok;
};
const failureOf = (cmd, args) => invoke(cmd, args).then(
  () => null,
  (error) => error.message,
);

const appDir = (await invoke('vorn_get_app_dir', {}).catch(() => null)) ?? join(home, 'app');
await invoke('vorn_set_chat_settings', { appDir, settings: { provider: 'openai', apiKey: 'sk-bench-key', model: 'm' } });
await invoke('vorn_set_slack_settings', { appDir, settings: { token: 'xoxb-bench' } });
await invoke('vorn_set_airtable_settings', { appDir, settings: { token: 'pat-bench' } });
await invoke('vorn_sharepoint_set_config', { appDir, clientId: '11111111-2222-3333-4444-555555555555', tenantId: 'contoso' });
const account = await invoke('vorn_sharepoint_sign_in', { appDir });
const remote = { accountId: account.accountId, service: 'sharepoint', config: { folder_url: fakeInfo.folder_url } };

const script = (service, path, replies) =>
  fetch(`${bases[service]}/__fake/script`, { method: 'POST', body: JSON.stringify({ path, replies }) });
const serviceControl = (service, what) => fetch(`${bases[service]}/__fake/${what}`, { method: 'POST' });
const stalledChats = async () => Number(await (await fetch(`${bases.chat}/__fake/stalled`)).text());

// ---- 1. the HTTP interface while outside services stall ----

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const getOpenApi = () =>
  new Promise((resolveGet, reject) => {
    const started = process.hrtime.bigint();
    http
      .get({ host: '127.0.0.1', port: httpPort, path: '/openapi.yaml', agent }, (res) => {
        res.resume();
        res.on('end', () => {
          if (res.statusCode !== 200) reject(new Error(`GET /openapi.yaml answered ${res.statusCode}`));
          else resolveGet(Number(process.hrtime.bigint() - started) / 1e6);
        });
      })
      .on('error', reject);
  });
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];
async function measure() {
  const times = [];
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) times.push(await getOpenApi());
  return { median: median(times), p90: quantile(times, 0.9), count: times.length };
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC, ${spawnSync('nproc').stdout.toString().trim()} cores, load average: ${load()}`);
for (let i = 0; i < 50; i++) await getOpenApi();  // warm connection and caches

const quiet = [];
const stalled = [];
for (let round = 1; round <= rounds; round++) {
  quiet.push(await measure());

  await serviceControl('chat', 'reset');
  await script('chat', '/v1/chat/completions', [{ status: 200, body: '{}', stallMs: -1 }]);
  await identityHook('POST', '/_fake/token-latency?ms=10000');
  const pending = [];
  let answered = 0;
  const track = (promise) => pending.push(promise.finally(() => answered++));
  for (let i = 0; i < 8; i++) {
    track(failureOf('vorn_chat_completion', { appDir, prompt: 'p', context: 'c', requireWholeDocument: true }));
  }
  for (let i = 0; i < 30; i++) track(failureOf('vorn_remote_list_items', { appDir, remote, path: '' }));
  const deadline = Date.now() + 10_000;
  while ((await stalledChats()) < 4 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  stalled.push(await measure());
  // The stall held for the whole measurement: no call of the 38 had its answer.
  stalled.at(-1).answered = answered;
  stalled.at(-1).held = await stalledChats();
  // Let everything go and wait for every answer before the next quiet round.
  await identityHook('POST', '/_fake/token-latency?ms=0');
  await serviceControl('chat', 'reset');
  await script('chat', '/v1/chat/completions', [{ status: 200, body: '{"choices":[]}' }]);
  await serviceControl('chat', 'release');
  await Promise.all(pending);
  const s = stalled.at(-1);
  console.log(
    `round ${round}: quiet median ${quiet.at(-1).median.toFixed(3)} ms, stalled median ${s.median.toFixed(3)} ms (${s.held} chat answers held, ${s.answered} of 38 calls answered meanwhile), load ${load()}`,
  );
}
const quietMedian = median(quiet.map((r) => r.median));
const stalledMedian = median(stalled.map((r) => r.median));
console.log('\nGET /openapi.yaml, one keep-alive connection, sequential requests');
console.log(`${'state'.padEnd(44)}${'median'.padStart(10)}${'90th pct'.padStart(11)}${'requests'.padStart(10)}`);
for (const [name, list] of [
  ['nothing stalled', quiet],
  ['8 chat calls and 30 remote commands stalled', stalled],
]) {
  console.log(
    `${name.padEnd(44)}${`${median(list.map((r) => r.median)).toFixed(3)} ms`.padStart(10)}${`${median(list.map((r) => r.p90)).toFixed(3)} ms`.padStart(11)}${String(
      Math.round(median(list.map((r) => r.count))),
    ).padStart(10)}`,
  );
}
console.log(`ratio (stalled / quiet): ${(stalledMedian / quietMedian).toFixed(2)}x   goal: at most 1.50x`);

// ---- 2. peak memory while a service never stops sending ----

const pid = backend.pid;
const statusOf = () => Object.fromEntries(
  readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .map((l) => /^(Vm\w+):\s+(\d+) kB/.exec(l))
    .filter(Boolean)
    .map((m) => [m[1], Number(m[2]) / 1024]),
);
const cases = [
  ['chat, plain', async () => {
    await serviceControl('chat', 'reset');
    await script('chat', '/v1/chat/completions', [{ status: 200, endless: 'plain' }]);
    return failureOf('vorn_chat_completion', { appDir, prompt: 'p', context: 'c', requireWholeDocument: true });
  }],
  ['chat, chunked', async () => {
    await serviceControl('chat', 'reset');
    await script('chat', '/v1/chat/completions', [{ status: 200, endless: 'chunked' }]);
    return failureOf('vorn_chat_completion', { appDir, prompt: 'p', context: 'c', requireWholeDocument: true });
  }],
  ['Slack users.list, chunked', async () => {
    await script('slack', '/api/users.list', [{ status: 200, endless: 'chunked' }]);
    return failureOf('vorn_slack_list_users', { appDir });
  }],
  ['Airtable bases, plain', async () => {
    await script('airtable', '/v0/meta/bases', [{ status: 200, endless: 'plain' }]);
    return failureOf('vorn_airtable_list_bases', { appDir });
  }],
  ['Graph listing, chunked', async () => {
    await identityHook('POST', '/_fake/graph/fault?op=ListChildren&endless=chunked&times=1');
    return failureOf('vorn_remote_list_items', { appDir, remote, path: '' });
  }],
];
console.log('\nPeak resident memory of the back end while the service sends a body that never ends');
console.log(`${'service'.padEnd(28)}${'idle'.padStart(10)}${'peak'.padStart(10)}${'above idle'.padStart(12)}  answer`);
let worst = 0;
for (const [name, run] of cases) {
  await new Promise((r) => setTimeout(r, 300));
  const idle = statusOf().VmRSS;
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
  const failure = await run();
  const peak = statusOf().VmHWM;
  worst = Math.max(worst, peak - idle);
  console.log(`${name.padEnd(28)}${`${idle.toFixed(0)} MB`.padStart(10)}${`${peak.toFixed(0)} MB`.padStart(10)}${`${(peak - idle).toFixed(0)} MB`.padStart(12)}  ${String(failure).slice(0, 90)}`);
}
console.log(`worst: ${worst.toFixed(0)} MB above idle   goal: under 100 MB; load average: ${load()}`);
rmSync(home, { recursive: true, force: true });
process.exit(0);
