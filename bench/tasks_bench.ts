// The tasks panel against the real back end (`vorn-invoke --listen`, HTTP in place of the window's
// bridge): its first show over 50 registered lists of 2,000 rows (read the registry, prune the
// index, read the 50 schemas, rebuild every list's entries, build the smart views), and the index
// update after one row was ticked (rebuild that list, build the views). The index is kept in the
// page's memory and written behind: each figure is given until the views are built (what the
// panel waits for) and until the file holds the change. First show twice: over an empty index
// file, and over the full index file a page before left (the page's first read of it).
// Floor, measured in the same run: one read and one write of the same index file through the
// same back end, the transfer any single-file index needs.
//
//   node bench/run_tasks.mjs      (VORN_INVOKE, LISTS=50 ROWS=2000 RUNS=5 TASK_SHARE=1)
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { normalizeSchema, type ListRow, type ListSchema } from '../ui/src/lists/model';
import { FileQueues, type InvokeFn, type MetadataRoot } from '../ui/src/tasks/metadataFiles';
import { TaskIndexRepository, TaskListsRepository, type ListRebuild } from '../ui/src/tasks/repositories';
import { SMART_VIEWS, smartView, smartViewSize, updateSmartViews, type BuiltViews } from '../ui/src/tasks/smartViews';

const LISTS = Number(process.env.LISTS ?? 50);
const ROWS = Number(process.env.ROWS ?? 2000);
const RUNS = Number(process.env.RUNS ?? 5);
// The share of rows that carry task data (a date, importance, a tag or completion); the rest are
// plain rows the index leaves out.
const TASK_SHARE = Number(process.env.TASK_SHARE ?? 1);
const invokeBin = process.env.VORN_INVOKE ?? resolve(process.cwd(), '..', 'build', 'bin', 'vorn-invoke');

const schemaJson = {
  $schema: 'http://json-schema.org/draft-07/schema#',
  type: 'object',
  primaryField: 'title',
  properties: {
    id: { type: 'string', title: 'Id' },
    title: { type: 'string', title: 'Title' },
    due: { type: 'date', format: 'date-only', title: 'Due' },
    done: { type: 'boolean', title: 'Done' },
    important: { type: 'boolean', title: 'Important' },
    tags: { type: 'array', format: 'multi-select', title: 'Tags', options: [{ value: 'today', label: 'Today' }, { value: 'home', label: 'Home' }] },
  },
};

const pad = (n: number) => String(n).padStart(2, '0');
const day = (offset: number) => {
  const d = new Date(Date.now() + offset * 86_400_000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

// Task rows: most have a due date, some are important or tagged, a third are done.
function makeRows(list: number): ListRow[] {
  let seed = 1000 + list;
  const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const rows: ListRow[] = [];
  for (let i = 0; i < ROWS; i++) {
    if (rand() >= TASK_SHARE) {
      rows.push({ id: `l${list}r${i}`, title: `Note ${i} of list ${list}`, due: '', done: false, important: false, tags: [] } as ListRow);
      continue;
    }
    const r = rand();
    rows.push({
      id: `l${list}r${i}`,
      title: `Task ${i} of list ${list}`,
      due: r < 0.7 ? day(Math.floor(rand() * 40) - 10) : '',
      done: r > 0.66,
      important: rand() < 0.1,
      tags: rand() < 0.05 ? ['today'] : [],
    } as ListRow);
  }
  return rows;
}

async function startBackEnd(home: string): Promise<{ invoke: InvokeFn; stop(): void }> {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache'), TMPDIR: home };
  const child = spawn(invokeBin, ['--listen', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const line: string = await new Promise((ok, fail) => {
    createInterface({ input: child.stdout! }).once('line', ok);
    child.once('exit', (code) => fail(new Error(`vorn-invoke exited with ${code}`)));
  });
  const match = /^url: (http:\/\/127\.0\.0\.1:\d+\/)#token=([A-Za-z0-9_-]+)$/.exec(line);
  if (!match) throw new Error(`unexpected first line: ${line}`);
  const [, base, token] = match;
  const invoke = (async (cmd: string, args: Record<string, unknown> = {}) => {
    const response = await fetch(new URL('/invoke', base), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token },
      body: JSON.stringify({ cmd, args }),
    });
    const body = (await response.json()) as { ok?: unknown; err?: string };
    if (body.err !== undefined) throw new Error(body.err);
    return body.ok;
  }) as InvokeFn;
  return { invoke, stop: () => child.kill('SIGTERM') };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => `${x.toFixed(1)} ms`;

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'vorn-tasks-bench-'));
  const backEnd = await startBackEnd(home);
  try {
    const lib = join(home, 'Lib');
    mkdirSync(join(lib, '.vorn'), { recursive: true });
    // One page's root: its queues (and the index kept in memory with them) live as long as the page.
    const root = (queues = new FileQueues()): MetadataRoot => ({
      invoke: backEnd.invoke,
      isDesktop: true,
      libraryPath: lib,
      remoteLibraryId: null,
      requireAppDir: async () => join(home, 'app'),
      store: { read: () => null, write: () => {} },
      queues,
    });
    const lists = Array.from({ length: LISTS }, (_, i) => ({ listId: `List ${i}.table.json`, name: `List ${i}`, rows: makeRows(i) }));
    for (const l of lists) await backEnd.invoke('vorn_write_schema', { libraryPath: lib, documentName: l.name, schema: schemaJson });
    const registry = new TaskListsRepository(root());
    for (const l of lists) await registry.add(l.listId, l.name);

    interface Timed {
      shown: number;
      written: number;
    }
    // What the panel draws from the views: every view's count and the tasks of the one shown
    // (today, the view the panel opens on).
    const showViews = (built: BuiltViews) => {
      for (const { id } of SMART_VIEWS) smartViewSize(built, id);
      smartView(built, 'today');
      return built;
    };
    // The page that showed the panel last, and its views: the ticks run in it.
    let page = root();
    let views: BuiltViews | null = null;

    // The first show, as the page runs it when the tasks panel opens in a library: a new page, so
    // the index file is read once. `emptyFile` empties the file before (outside the timing).
    const firstShow = async (emptyFile: boolean): Promise<Timed> => {
      if (emptyFile) await backEnd.invoke('vorn_write_task_index', { libraryPath: lib, index: { version: 1, entries: [] } });
      page = root();
      const index = new TaskIndexRepository(page);
      const start = performance.now();
      const registered = await new TaskListsRepository(page).list();
      const [pruned, batch] = await Promise.all([
        index.pruneToLists(registered.map((l) => l.listId)),
        Promise.all(
          lists.map(async (l): Promise<ListRebuild> => {
            const schema = normalizeSchema((await backEnd.invoke('vorn_read_schema', { libraryPath: lib, documentName: l.name })) as ListSchema);
            return { listId: l.listId, schema, rows: l.rows };
          }),
        ),
      ]);
      const { entries, written } = await index.rebuildForLists(batch);
      views = showViews(updateSmartViews(null, entries, new Date()));
      const shown = performance.now() - start;
      await Promise.all([pruned.written, written]);
      return { shown, written: performance.now() - start };
    };

    // One row ticked and its list saved: that list's entries are rebuilt and the views built again,
    // in the page that showed the panel.
    const schema = normalizeSchema(schemaJson as unknown as ListSchema);
    const tick = async (n: number): Promise<Timed> => {
      const target = lists[n % LISTS];
      const rows = target.rows.map((row, i) => (i === 7 ? { ...row, done: !row.done } : row));
      target.rows = rows;
      const index = new TaskIndexRepository(page);
      const start = performance.now();
      const { entries, written } = await index.rebuildForList(target.listId, schema, rows);
      views = showViews(updateSmartViews(views, entries, new Date()));
      const shown = performance.now() - start;
      await written;
      return { shown, written: performance.now() - start };
    };

    // The floor: reading and writing the same index file through the same back end.
    const reads: number[] = [];
    const floor = async (): Promise<number> => {
      const start = performance.now();
      const index = await backEnd.invoke('vorn_read_task_index', { libraryPath: lib });
      reads.push(performance.now() - start);
      await backEnd.invoke('vorn_write_task_index', { libraryPath: lib, index });
      return performance.now() - start;
    };

    await firstShow(true);
    await tick(0);
    await floor();
    const shows: Timed[] = [];
    const fullShows: Timed[] = [];
    const ticks: Timed[] = [];
    const floors: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      shows.push(await firstShow(true));
      floors.push(await floor());
      ticks.push(await tick(i + 1));
      fullShows.push(await firstShow(false));
      floors.push(await floor());
    }
    const entries = ((await backEnd.invoke('vorn_read_task_index', { libraryPath: lib })) as { entries: unknown[] }).entries.length;
    const f = median(floors);
    console.log(`tasks bench: ${LISTS} lists x ${ROWS} rows, task share ${TASK_SHARE}, ${entries} index entries, median of ${RUNS}, load average ${loadavg()[0].toFixed(1)}`);
    console.log(`floor (read + write of the index through the back end): ${ms(f)}, of which the read ${ms(median(reads))}`);
    const report = (what: string, xs: Timed[], goal: number) => {
      const shown = median(xs.map((x) => x.shown));
      const written = median(xs.map((x) => x.written));
      const range = (ys: number[]) => `${Math.min(...ys).toFixed(1)} - ${Math.max(...ys).toFixed(1)}`;
      console.log(`${what}: shown ${ms(shown)} (${range(xs.map((x) => x.shown))}; goal under ${goal} ms), file written ${ms(written)} (${(written / f).toFixed(2)}x floor)`);
    };
    report('first show, empty index file', shows, 1000);
    report('first show, full index file ', fullShows, 1000);
    report('one tick                    ', ticks, 50);
  } finally {
    backEnd.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

await main();
