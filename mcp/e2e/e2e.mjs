// End-to-end check of build/bin/vorn_mcp driven by the official MCP SDK client over stdio.
//
// The first half runs the connector against a small stand-in HTTP interface served by this
// script, so the protocol side is checked on any build. The second half runs it against
// `vorn-invoke --http PORT` on a temporary library, and is skipped (with a line saying so)
// when vorn-invoke is not built or cannot serve HTTP.
//
//   node mcp/e2e/e2e.mjs [--build DIR]      (DIR defaults to <repo>/build)
//
// The last line is "N passed, N failed"; the exit status is 1 when anything failed.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { freePort, waitForPort } from './ports.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
const buildArg = process.argv.indexOf('--build');
const buildDir = buildArg > 0 ? path.resolve(process.argv[buildArg + 1]) : path.join(repo, 'build');
const connector = path.join(buildDir, 'bin', 'vorn_mcp');
const invoke = path.join(buildDir, 'bin', 'vorn-invoke');

const STAGED =
  'Staged for review in Vorn (HTTP 202). The change is not applied until the user accepts it ' +
  'in the app; reading the document now still returns the previous content.';
const TOOL_NAMES = [
  'add_row', 'add_row_comment', 'delete_row', 'get_list_info', 'get_list_schema',
  'get_list_views', 'list_documents', 'read_document', 'update_document', 'update_row',
];

let passed = 0;
let failed = 0;
async function check(name, fn) {
  try {
    await fn();
    passed += 1;
    console.log(`ok   ${name}`);
  } catch (e) {
    failed += 1;
    console.log(`FAIL ${name}: ${e && e.stack ? e.stack.split('\n').slice(0, 3).join(' | ') : e}`);
  }
}
function assert(cond, message) {
  if (!cond) throw new Error(message);
}
function eq(actual, expected, what) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}
const textOf = (result) => result.content?.[0]?.text;

async function connect(baseUrl, libraryId) {
  const transport = new StdioClientTransport({
    command: connector,
    args: [],
    env: { VORN_LIBRARY_ID: libraryId, VORN_BASE_URL: baseUrl },
    stderr: 'inherit',
  });
  const client = new Client({ name: 'vorn-e2e', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

// The checks both halves share: identity, the listing and the argument errors.
async function protocolChecks(client, label, docId) {
  await check(`${label}: initialise`, async () => {
    eq(client.getServerVersion(), { name: 'vorn', version: '0.1.0' }, 'serverInfo');
    eq(client.getServerCapabilities(), { tools: {} }, 'capabilities');
    eq(Buffer.byteLength(client.getInstructions() ?? ''), 809, 'instructions bytes');
  });
  await check(`${label}: tools/list gives the ten tools with schemas`, async () => {
    const { tools } = await client.listTools();
    eq(tools.map((t) => t.name), TOOL_NAMES, 'tool names');
    const read = tools.find((t) => t.name === 'read_document');
    eq(read.inputSchema.required, ['docId'], 'read_document required');
    eq(read.inputSchema.properties.docId.type, 'string', 'docId type');
    eq(read.annotations, { title: 'Read document', readOnlyHint: true }, 'annotations');
    const add = tools.find((t) => t.name === 'add_row');
    eq(add.inputSchema.required, ['docId', 'fields'], 'add_row required');
  });
  await check(`${label}: ill-typed argument is an error result`, async () => {
    const r = await client.callTool({ name: 'read_document', arguments: { docId: 5 } });
    eq(r.isError, true, 'isError');
    eq(textOf(r), 'failed to deserialize parameters: invalid type: integer `5`, expected a string', 'text');
  });
  await check(`${label}: update_document without changes is -32602`, async () => {
    let code;
    try {
      await client.callTool({ name: 'update_document', arguments: { docId } });
    } catch (e) {
      code = e.code;
    }
    eq(code, -32602, 'error code');
  });
  await check(`${label}: unknown tool is -32602`, async () => {
    let code;
    try {
      await client.callTool({ name: 'Read_document', arguments: { docId } });
    } catch (e) {
      code = e.code;
    }
    eq(code, -32602, 'error code');
  });
}

// ---- First half: against a stand-in interface ----

async function partFake() {
  const seen = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      const reply = (status, text, type = 'application/json') => {
        res.writeHead(status, { 'Content-Type': type });
        res.end(text);
      };
      if (req.url === '/libraries/lib-fake/documents/Welcome.md' && req.method === 'GET') {
        return reply(200, JSON.stringify({ markdown: '# Welcome', tags: ['a'], rows: [] }));
      }
      if (req.url.startsWith('/libraries/lib-fake/documents/Missing.md')) {
        return reply(404, 'Document not found', 'text/plain; charset=utf-8');
      }
      if (req.method === 'POST' && req.url.endsWith('/comments')) {
        return reply(201, JSON.stringify({ id: 'c1', content: JSON.parse(body).content }));
      }
      if (req.method !== 'GET') return reply(202, '');
      return reply(200, '[]');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const client = await connect(base, 'lib-fake');
  try {
    await protocolChecks(client, 'stand-in', 'Welcome.md');
    await check('stand-in: read_document', async () => {
      const r = await client.callTool({ name: 'read_document', arguments: { docId: 'Welcome.md' } });
      eq(r.isError, false, 'isError');
      eq(textOf(r), '{\n  "markdown": "# Welcome",\n  "rows": [],\n  "tags": [\n    "a"\n  ]\n}', 'text');
      const last = seen[seen.length - 1];
      eq(last.headers['x-vorn-source'], 'External Agent', 'X-Vorn-Source');
      eq(last.headers['user-agent'], 'vorn-mcp/0.1.0', 'User-Agent');
    });
    await check('stand-in: update_document merges and is staged', async () => {
      const r = await client.callTool({
        name: 'update_document', arguments: { docId: 'Welcome.md', markdown: '# New' },
      });
      eq(textOf(r), STAGED, 'text');
      const put = seen[seen.length - 1];
      eq(put.method, 'PUT', 'method');
      eq(put.body, '{"markdown":"# New","rows":[],"tags":["a"]}', 'body');
    });
    await check('stand-in: add_row_comment', async () => {
      const r = await client.callTool({
        name: 'add_row_comment', arguments: { docId: 'B.vorn::doc-1', rowId: 'r1', content: 'hi' },
      });
      eq(r.isError, false, 'isError');
      eq(seen[seen.length - 1].url, '/libraries/lib-fake/documents/B.vorn::doc-1/rows/r1/comments', 'url');
    });
    await check('stand-in: missing document', async () => {
      const r = await client.callTool({ name: 'read_document', arguments: { docId: 'Missing.md' } });
      eq(r.isError, true, 'isError');
      eq(textOf(r), 'Vorn returned HTTP 404 Not Found: Document not found', 'text');
    });
    await check('stand-in: 200 concurrent read_document calls', async () => {
      const results = await Promise.all(Array.from({ length: 200 }, () =>
        client.callTool({ name: 'read_document', arguments: { docId: 'Welcome.md' } })));
      assert(results.every((r) => !r.isError && textOf(r).includes('# Welcome')), 'a wrong answer');
    });
  } finally {
    await client.close();
    server.close();
  }
}

// ---- Second half: against vorn-invoke --http on a temporary library ----

class Invoke {
  constructor(port, env) {
    this.proc = spawn(invoke, ['--http', String(port)], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.events = [];
    this.waiting = [];
    this.stderr = '';
    this.exited = new Promise((resolve) => this.proc.once('exit', (code) => resolve(code)));
    this.proc.stderr.on('data', (d) => { this.stderr += d; });
    readline.createInterface({ input: this.proc.stdout }).on('line', (line) => {
      let msg;
      try { msg = JSON.parse(line); } catch { return; }
      if ('event' in msg) this.events.push(msg);
      else this.waiting.shift()?.(msg);
    });
  }
  call(cmd, args) {
    return new Promise((resolve, reject) => {
      this.waiting.push((msg) => ('ok' in msg ? resolve(msg.ok) : reject(new Error(`${cmd}: ${msg.err}`))));
      this.proc.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
    });
  }
  stop() {
    this.proc.stdin.end();
    setTimeout(() => this.proc.kill('SIGTERM'), 2000).unref();
    return this.exited;
  }
}

async function partReal() {
  if (!fs.existsSync(invoke)) {
    console.log(`skip vorn-invoke --http: ${invoke} is not built`);
    return;
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-mcp-e2e-'));
  const appDir = path.join(tmp, 'app');
  const lib = path.join(tmp, 'library');
  fs.mkdirSync(appDir, { recursive: true });
  fs.mkdirSync(lib, { recursive: true });
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: tmp,
    XDG_DATA_HOME: path.join(tmp, 'data'),
    XDG_CONFIG_HOME: path.join(tmp, 'config'),
  };
  const app = new Invoke(port, env);
  const early = await Promise.race([app.exited.then((c) => ({ code: c })), waitForPort(port, 10000)]);
  if (early !== true) {
    const why = (app.stderr.trim().split('\n')[0] || `exit status ${early?.code}`).trim();
    console.log(`skip vorn-invoke --http is not supported by this build yet (${why})`);
    await app.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
    return;
  }

  const libraryId = 'e2e-lib';
  let client;
  try {
    await app.call('vorn_set_app_dir', { path: appDir });
    await app.call('vorn_write_libraries', {
      appDir, libraries: [{ id: libraryId, name: 'E2E', path: lib }],
    });
    const items = await app.call('vorn_list_items', { libraryPath: lib });
    const note = items.find((i) => i.kind === 'note');
    const list = items.find((i) => i.kind === 'list');
    assert(note && list, 'the seeded library has no note or no list');

    // Written with its keys already in the ascending order that the connector prints.
    const listSchema = { properties: { name: { type: 'string' } }, type: 'object' };
    await app.call('vorn_write_schema', { libraryPath: lib, documentName: list.name, schema: listSchema });
    const bookPath = path.join(lib, 'Book.vorn');
    await app.call('vorn_create_workbook', { path: bookPath, name: 'Book' });
    const contentDir = await app.call('vorn_open_workbook', { path: bookPath, password: null });
    const doc = await app.call('vorn_create_workbook_document', { contentDir, kind: 'list', name: 'Tasks' });
    await app.call('vorn_update_workbook_document', {
      contentDir, docId: doc.id,
      document: { tags: [], markdown: '', rows: [{ id: 'r1', title: 'First' }] },
    });
    await app.call('vorn_save_workbook', { tempPath: contentDir, destPath: bookPath, knownMtime: null });
    const bookDoc = `Book.vorn::${doc.id}`;

    client = await connect(`http://127.0.0.1:${port}`, libraryId);
    await protocolChecks(client, 'vorn-invoke', note.id);

    await check('vorn-invoke: read_document of a note', async () => {
      const r = await client.callTool({ name: 'read_document', arguments: { docId: note.id } });
      eq(r.isError, false, 'isError');
      assert('markdown' in JSON.parse(textOf(r)), 'no markdown in the note');
    });
    await check('vorn-invoke: add_row is staged, filed and announced', async () => {
      const before = app.events.length;
      const r = await client.callTool({
        name: 'add_row', arguments: { docId: list.id, fields: { title: 'From the agent' } },
      });
      eq(r.isError, false, 'isError');
      eq(textOf(r), STAGED, 'text');
      const flat = list.id.replace(/[/:\\]/g, '__');
      const staging = path.join(lib, '.vorn', 'Staging', `${flat}.jsonl`);
      assert(fs.existsSync(staging), `no staging file ${staging}`);
      const ops = fs.readFileSync(staging, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
      assert(ops.some((op) => JSON.stringify(op).includes('"External Agent"')),
        'no operation with source "External Agent"');
      const deadline = Date.now() + 3000;
      while (Date.now() < deadline && !app.events.slice(before).some((e) => e.event === 'vorn://remote-change')) {
        await new Promise((res) => setTimeout(res, 50));
      }
      const ev = app.events.slice(before).find((e) => e.event === 'vorn://remote-change');
      assert(ev, 'no vorn://remote-change event');
      eq(ev.payload, { docId: list.id, libraryId }, 'event payload');
    });
    await check('vorn-invoke: update_document is staged', async () => {
      const r = await client.callTool({
        name: 'update_document', arguments: { docId: note.id, markdown: '# Changed by the agent' },
      });
      eq(r.isError, false, 'isError');
      eq(textOf(r), STAGED, 'text');
      const flat = note.id.replace(/[/:\\]/g, '__');
      const pending = JSON.parse(fs.readFileSync(path.join(lib, '.vorn', 'Pending', `${flat}.json`), 'utf8'));
      eq(pending.source, 'External Agent', 'pending source');
      eq(pending.content.markdown, '# Changed by the agent', 'pending markdown');
      eq(pending.content.tags, note.document.tags, 'tags kept by the merge');
    });
    await check('vorn-invoke: add_row_comment on a workbook row', async () => {
      const r = await client.callTool({
        name: 'add_row_comment', arguments: { docId: bookDoc, rowId: 'r1', content: 'Progress: done' },
      });
      eq(r.isError, false, `isError (${textOf(r)})`);
      assert(textOf(r).includes('Progress: done'), 'the comment is not in the answer');
    });
    await check('vorn-invoke: list_documents names the workbook document', async () => {
      const r = await client.callTool({ name: 'list_documents', arguments: {} });
      eq(r.isError, false, 'isError');
      const ids = JSON.parse(textOf(r)).map((d) => d.id);
      for (const id of [note.id, list.id, 'Book.vorn', bookDoc]) assert(ids.includes(id), `no ${id} in ${ids}`);
    });
    await check('vorn-invoke: schema, views and info of a list', async () => {
      const answers = {};
      for (const name of ['get_list_schema', 'get_list_views', 'get_list_info']) {
        const r = await client.callTool({ name, arguments: { docId: list.id } });
        eq(r.isError, false, `${name} isError (${textOf(r)})`);
        answers[name] = JSON.parse(textOf(r));
      }
      eq(answers.get_list_schema, listSchema, 'schema');
      eq(answers.get_list_info.name, list.name, 'info name');
    });
    await check('vorn-invoke: update_row and delete_row are staged', async () => {
      const rowId = list.document.rows[0].id;
      const flat = list.id.replace(/[/:\\]/g, '__');
      const staging = path.join(lib, '.vorn', 'Staging', `${flat}.jsonl`);
      const before = fs.readFileSync(staging, 'utf8').trim().split('\n').length;
      for (const [name, args] of [['update_row', { fields: { status: 'done' } }], ['delete_row', {}]]) {
        const r = await client.callTool({ name, arguments: { docId: list.id, rowId, ...args } });
        eq(textOf(r), STAGED, `${name} text`);
      }
      const ops = fs.readFileSync(staging, 'utf8').trim().split('\n').slice(before).map((l) => JSON.parse(l));
      eq(ops.map((op) => [op.op, op.rowId, op.source]),
        [['update', rowId, 'External Agent'], ['delete', rowId, 'External Agent']], 'staged ops');
    });
    await check('vorn-invoke: blank comment is -32602', async () => {
      let code;
      try {
        await client.callTool({ name: 'add_row_comment', arguments: { docId: bookDoc, rowId: 'r1', content: ' \n' } });
      } catch (e) {
        code = e.code;
      }
      eq(code, -32602, 'error code');
    });
    await check('vorn-invoke: 200 concurrent read_document calls of two documents', async () => {
      const ids = Array.from({ length: 200 }, (_, i) => (i % 2 ? list.id : note.id));
      const results = await Promise.all(ids.map((docId) =>
        client.callTool({ name: 'read_document', arguments: { docId } })));
      results.forEach((r, i) => {
        eq(r.isError, false, `isError of call ${i}`);
        const doc = JSON.parse(textOf(r));
        eq(doc.rows.length > 0, ids[i] === list.id, `document of call ${i}`);
      });
    });
    await check('vorn-invoke: missing document', async () => {
      const r = await client.callTool({
        name: 'read_document', arguments: { docId: 'Book.vorn::doc-missing' },
      });
      eq(r.isError, true, 'isError');
      eq(textOf(r), 'Vorn returned HTTP 404 Not Found: Document doc-missing not found in this workbook',
        'text');
    });
    await check('vorn-invoke: a file that is no document', async () => {
      const r = await client.callTool({ name: 'read_document', arguments: { docId: 'Missing.txt' } });
      eq(r.isError, true, 'isError');
      eq(textOf(r), 'Vorn returned HTTP 404 Not Found: Document not found', 'text');
    });
    await check('vorn-invoke: a note path that names no file reads as an empty note', async () => {
      const r = await client.callTool({ name: 'read_document', arguments: { docId: 'Missing.md' } });
      eq(r.isError, false, 'isError');
      eq(JSON.parse(textOf(r)), { markdown: '', rows: [], tags: [] }, 'document');
    });
  } catch (e) {
    failed += 1;
    console.log(`FAIL vorn-invoke: setting up the temporary library: ${e.message}`);
  } finally {
    if (client) await client.close();
    await app.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

async function main() {
  if (!fs.existsSync(connector)) {
    console.log(`FAIL ${connector} is not built`);
    failed += 1;
  } else {
    await partFake();
    await partReal();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main();
