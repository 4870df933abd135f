// Tool-call latency of read_document through vorn_mcp, against a direct HTTP GET of the same
// document with curl in the same run. Runs vorn-invoke --http on a temporary library holding a
// 5 KB note; builds nothing.
//
//   node bench/mcp_bench.mjs [--build DIR] [--reps N]      (DIR defaults to <repo>/build)
//
// Measured, each as the median of N sequential calls after a warm-up:
//   connector (raw): a tools/call line written to vorn_mcp's standard input until its answer line
//                    is read back, timed in this process;
//   connector (SDK): the same call through the official MCP SDK client (@modelcontextprotocol/sdk
//                    from mcp/e2e/node_modules, stdio transport);
//   curl:            one curl process fetching the document URL N times over one kept-alive
//                    connection, each transfer's %{time_total}.
// The connector's overhead is connector (raw) minus curl.
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { freePort, waitForPort } from '../mcp/e2e/ports.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');
const argValue = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const buildDir = path.resolve(argValue('--build', path.join(repo, 'build')));
const reps = Number(argValue('--reps', '500'));
const warmup = 50;
const connector = path.join(buildDir, 'bin', 'vorn_mcp');
const invoke = path.join(buildDir, 'bin', 'vorn-invoke');
for (const bin of [connector, invoke]) {
  if (!fs.existsSync(bin)) {
    console.error(`missing ${bin}: build the targets vorn_mcp and vorn-invoke first`);
    process.exit(1);
  }
}
const sdkRequire = createRequire(path.join(repo, 'mcp', 'e2e', 'package.json'));
let sdk;
try {
  sdk = {
    client: await import(sdkRequire.resolve('@modelcontextprotocol/sdk/client/index.js')),
    stdio: await import(sdkRequire.resolve('@modelcontextprotocol/sdk/client/stdio.js')),
  };
} catch {
  console.error('missing the MCP SDK: run npm ci --prefix mcp/e2e');
  process.exit(1);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x) => x.toFixed(3);

// A line-oriented child: requests go in one per line, answers come back in order.
function lineChild(command, args, env, isAnswer) {
  const proc = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  readline.createInterface({ input: proc.stdout }).on('line', (line) => {
    let msg;
    try { msg = JSON.parse(line); } catch { return; }
    if (isAnswer(msg)) waiting.shift()?.(msg);
  });
  return {
    proc,
    send(obj) {
      return new Promise((resolve) => {
        waiting.push(resolve);
        proc.stdin.write(`${JSON.stringify(obj)}\n`);
      });
    },
  };
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-mcp-bench-'));
const appDir = path.join(tmp, 'app');
const lib = path.join(tmp, 'library');
fs.mkdirSync(appDir, { recursive: true });
fs.mkdirSync(lib, { recursive: true });
const env = {
  ...process.env,
  HOME: tmp,
  XDG_DATA_HOME: path.join(tmp, 'data'),
  XDG_CONFIG_HOME: path.join(tmp, 'config'),
};
const port = await freePort();
const app = lineChild(invoke, ['--http', String(port)], env, (m) => !('event' in m));
const procs = [app.proc];
try {
  if (!(await waitForPort(port, 10000))) throw new Error('vorn-invoke --http did not listen');
  const call = async (cmd, args) => {
    const r = await app.send({ cmd, args });
    if (!('ok' in r)) throw new Error(`${cmd}: ${r.err}`);
    return r.ok;
  };
  // A 5 KB note: markdown paragraphs of plain text.
  let body = '# Bench note\n\n';
  for (let i = 0; Buffer.byteLength(body) < 5120 - 80; i += 1) {
    body += `Paragraph ${i}: the quick brown fox jumps over the lazy dog, again and again.\n\n`;
  }
  body = body.padEnd(5120, '.');
  fs.writeFileSync(path.join(lib, 'Bench.md'), body);
  const libraryId = 'bench-lib';
  await call('vorn_set_app_dir', { path: appDir });
  await call('vorn_write_libraries', { appDir, libraries: [{ id: libraryId, name: 'Bench', path: lib }] });
  const items = await call('vorn_list_items', { libraryPath: lib, seedIfEmpty: false });
  const note = items.find((i) => i.kind === 'note' && i.name === 'Bench');
  if (!note) throw new Error(`no Bench note among ${JSON.stringify(items.map((i) => i.id))}`);
  const base = `http://127.0.0.1:${port}`;
  const docUrl = `${base}/libraries/${libraryId}/documents/${encodeURIComponent(note.id)}`;

  // curl: one process, one connection, N transfers.
  const curlArgs = ['-s', '-H', 'X-Vorn-Source: External Agent', '-w', '%{http_code} %{size_download} %{time_total}\\n'];
  const curlOnce = (n) => {
    const args = [...curlArgs];
    for (let i = 0; i < n; i += 1) args.push('-o', '/dev/null', docUrl);
    return execFileSync('curl', args, { encoding: 'utf8', maxBuffer: 1 << 24 })
      .trim().split('\n').map((l) => l.split(' '));
  };
  curlOnce(warmup);
  const curlRows = curlOnce(reps);
  if (curlRows.some((r) => r[0] !== '200')) throw new Error(`curl got ${curlRows.find((r) => r[0] !== '200')[0]}`);
  const curlMs = curlRows.map((r) => Number(r[2]) * 1000);
  const docBytes = Number(curlRows[0][1]);

  // Connector, raw JSON-RPC lines.
  const connEnv = { ...env, VORN_LIBRARY_ID: libraryId, VORN_BASE_URL: base };
  const mcp = lineChild(connector, [], connEnv, (m) => 'id' in m);
  procs.push(mcp.proc);
  await mcp.send({
    jsonrpc: '2.0', id: 0, method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } },
  });
  mcp.proc.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' })}\n`);
  let id = 1;
  const rawCall = async () => {
    const t0 = process.hrtime.bigint();
    const r = await mcp.send({
      jsonrpc: '2.0', id: id++, method: 'tools/call',
      params: { name: 'read_document', arguments: { docId: note.id } },
    });
    const t = Number(process.hrtime.bigint() - t0) / 1e6;
    if (r.error || r.result.isError || !r.result.content[0].text.includes('Bench note')) {
      throw new Error(`read_document failed: ${JSON.stringify(r).slice(0, 300)}`);
    }
    return t;
  };
  for (let i = 0; i < warmup; i += 1) await rawCall();
  const rawMs = [];
  for (let i = 0; i < reps; i += 1) rawMs.push(await rawCall());
  mcp.proc.stdin.end();

  // Connector through the SDK client.
  const transport = new sdk.stdio.StdioClientTransport({ command: connector, args: [], env: connEnv, stderr: 'inherit' });
  const client = new sdk.client.Client({ name: 'vorn-bench', version: '1.0.0' });
  await client.connect(transport);
  const sdkCall = async () => {
    const t0 = process.hrtime.bigint();
    const r = await client.callTool({ name: 'read_document', arguments: { docId: note.id } });
    const t = Number(process.hrtime.bigint() - t0) / 1e6;
    if (r.isError) throw new Error(`read_document failed: ${r.content[0].text}`);
    return t;
  };
  for (let i = 0; i < warmup; i += 1) await sdkCall();
  const sdkMs = [];
  for (let i = 0; i < reps; i += 1) sdkMs.push(await sdkCall());
  await client.close();

  console.log(`${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC, ${os.cpus().length} cores, load average: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`);
  console.log(`read_document of a ${Buffer.byteLength(body)}-byte note (HTTP body ${docBytes} bytes), ${reps} calls each after ${warmup} warm-up`);
  console.log('                      median ms   p90 ms');
  console.log(`curl GET              ${ms(median(curlMs)).padStart(9)}  ${ms(pct(curlMs, 0.9)).padStart(7)}`);
  console.log(`connector (raw)       ${ms(median(rawMs)).padStart(9)}  ${ms(pct(rawMs, 0.9)).padStart(7)}`);
  console.log(`connector (SDK)       ${ms(median(sdkMs)).padStart(9)}  ${ms(pct(sdkMs, 0.9)).padStart(7)}`);
  const overhead = median(rawMs) - median(curlMs);
  console.log(`connector overhead: ${ms(overhead)} ms per call (goal: under 2 ms) ${overhead < 2 ? 'met' : 'NOT met'}`);
} finally {
  for (const p of procs) {
    p.stdin.end();
    setTimeout(() => p.kill('SIGTERM'), 2000).unref();
  }
  await Promise.all(procs.map((p) => (p.exitCode !== null ? null : new Promise((r) => p.once('exit', r)))));
  fs.rmSync(tmp, { recursive: true, force: true });
}
