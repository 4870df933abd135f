import { describe, expect, it } from 'vitest';
import type { ListSchema } from '../lists/model';
import { FileQueues } from './metadataFiles';
import { TaskIndexRepository, TaskListsRepository, type TaskIndex } from './repositories';
import { diskRoot, fakeMetadataBackend } from './testing';

const tasks: ListSchema = {
  type: 'object',
  properties: { id: { type: 'string' }, name: { type: 'string', title: 'Name' }, due: { type: 'date', title: 'Due' } },
};
const NOW = new Date(2024, 4, 20, 10, 0);

describe('task lists registry', () => {
  it('two overlapping registrations both land', async () => {
    const backend = fakeMetadataBackend();
    const root = diskRoot(backend.invoke);
    // Two repositories over the same file, as after a library's services were built again.
    const a = new TaskListsRepository(root);
    const b = new TaskListsRepository(root);
    await Promise.all([a.add('A.table.json', 'A'), b.add('B.table.json', 'B'), a.add('C.table.json', 'C')]);
    expect((await a.list()).map((e) => e.listId)).toEqual(['A.table.json', 'B.table.json', 'C.table.json']);
  });

  it('adding a registered list writes nothing and answers the existing entry', async () => {
    const backend = fakeMetadataBackend();
    const repo = new TaskListsRepository(diskRoot(backend.invoke));
    const first = await repo.add('A.table.json', 'A');
    backend.calls.length = 0;
    expect(await repo.add('A.table.json', 'Other')).toEqual(first);
    expect(backend.calls).toEqual(['vorn_read_task_lists']);
    expect(first.id).toMatch(/^[0-9A-Za-z_-]{8}$/);
  });

  it('renames and removals', async () => {
    const repo = new TaskListsRepository(diskRoot(fakeMetadataBackend().invoke));
    await repo.add('/w/a.vorn::d1', 'One');
    await repo.add('/w/a.vorn::d2', 'Two');
    await repo.add('Keep.table.json', 'Keep');
    await repo.syncTarget('Keep.table.json', 'Kept.table.json', 'Kept');
    await repo.removeByPrefix('/w/a.vorn::');
    expect((await repo.list()).map(({ listId, name }) => [listId, name])).toEqual([['Kept.table.json', 'Kept']]);
  });

  it('outside the desktop shell the registry lives in local storage', async () => {
    const backend = fakeMetadataBackend();
    const root = { ...diskRoot(backend.invoke), isDesktop: false };
    const repo = new TaskListsRepository(root);
    await repo.add('A', 'A');
    expect(backend.calls).toEqual([]);
    expect(root.store.read('vorn.workspace.default..Vorn.Metadata.tasklists.v1')).toMatchObject({ version: 1, lists: [{ listId: 'A' }] });
  });

  it('a remote library keeps its files in the cache folder of the application directory', async () => {
    const backend = fakeMetadataBackend();
    const repo = new TaskListsRepository({ ...diskRoot(backend.invoke), libraryPath: null, remoteLibraryId: 'R1' });
    await repo.add('A', 'A');
    expect([...backend.files.keys()]).toEqual(['/app/RemoteLibraryCache/R1/.vorn/tasklists.json']);
  });
});

describe('task index', () => {
  it('two overlapping list saves keep both lists\' entries', async () => {
    const backend = fakeMetadataBackend();
    const queues = new FileQueues();
    const a = new TaskIndexRepository(diskRoot(backend.invoke, '/lib', queues), () => NOW);
    const b = new TaskIndexRepository(diskRoot(backend.invoke, '/lib', queues), () => NOW);
    await Promise.all([
      a.rebuildForList('A', tasks, [{ id: 'a1', name: 'x', due: '2024-05-01' }]),
      b.rebuildForList('B', tasks, [{ id: 'b1', name: 'y', due: '2024-05-02' }]),
    ]);
    expect((await a.read()).map((e) => `${e.listId}/${e.rowId}`)).toEqual(['A/a1', 'B/b1']);
  });

  it('a rebuild replaces one list\'s entries and leaves the others in their order', async () => {
    const repo = new TaskIndexRepository(diskRoot(fakeMetadataBackend().invoke), () => NOW);
    await repo.rebuildForLists([
      { listId: 'A', schema: tasks, rows: [{ id: 'a1', name: 'x', due: '2024-05-01' }] },
      { listId: 'B', schema: tasks, rows: [{ id: 'b1', name: 'y', due: '2024-05-02' }] },
      { listId: 'C', schema: tasks, rows: [{ id: 'c1', name: 'z', due: '2024-05-03' }] },
    ]);
    await repo.rebuildForList('A', tasks, [{ id: 'a2', name: 'x2', due: '2024-05-09' }]);
    expect((await repo.read()).map((e) => `${e.listId}/${e.rowId}`)).toEqual(['B/b1', 'C/c1', 'A/a2']);
    await repo.pruneToLists(['C', 'A']);
    await repo.renameListId('C', 'D');
    await repo.removeForList('A');
    expect((await repo.read()).map((e) => `${e.listId}/${e.rowId}`)).toEqual(['D/c1']);
  });

  it('a rebuild keeps the entry objects of unchanged rows, so views see what changed', async () => {
    const repo = new TaskIndexRepository(diskRoot(fakeMetadataBackend().invoke), () => NOW);
    const rows = [
      { id: 'a1', name: 'x', due: '2024-05-01' },
      { id: 'a2', name: 'y', due: '2024-05-02' },
    ];
    const before = (await repo.rebuildForList('A', tasks, rows)).entries;
    const after = (await repo.rebuildForList('A', tasks, [rows[0], { ...rows[1], due: '2024-05-03' }])).entries;
    expect(after[0]).toBe(before[0]);
    expect(after[1]).not.toBe(before[1]);
    expect(after[1]).toEqual({ listId: 'A', rowId: 'a2', title: 'y', due: '2024-05-03' });
  });

  it('a failed write keeps the change in memory and the next write carries it', async () => {
    const backend = fakeMetadataBackend();
    let fail = true;
    const invoke = async <T,>(cmd: string, args?: Record<string, unknown>) => {
      if (cmd === 'vorn_write_task_index' && fail) {
        fail = false;
        throw 'Disk full';
      }
      return backend.invoke<T>(cmd, args);
    };
    const repo = new TaskIndexRepository(diskRoot(invoke), () => NOW);
    const first = await repo.rebuildForList('A', tasks, [{ id: 'a1', name: 'x', due: '2024-05-01' }]);
    await expect(first.written).rejects.toBe('Disk full');
    expect(backend.files.has('/lib/.vorn/taskindex.json')).toBe(false);
    const second = await repo.rebuildForList('B', tasks, [{ id: 'b1', name: 'y', due: '2024-05-01' }]);
    await second.written;
    expect((await repo.read()).map((e) => e.listId)).toEqual(['A', 'B']);
    expect((backend.files.get('/lib/.vorn/taskindex.json') as TaskIndex).entries.map((e) => e.listId)).toEqual(['A', 'B']);
  });

  it('is read once and answers changes before the file is written', async () => {
    const backend = fakeMetadataBackend();
    const queues = new FileQueues();
    const repo = new TaskIndexRepository(diskRoot(backend.invoke, '/lib', queues), () => NOW);
    const change = await repo.rebuildForList('A', tasks, [{ id: 'a1', name: 'x', due: '2024-05-01' }]);
    expect(change.entries.map((e) => e.rowId)).toEqual(['a1']);
    expect(backend.files.has('/lib/.vorn/taskindex.json')).toBe(false);
    await change.written;
    // A repository made again for the same library (as after a switch back) reads no file.
    const again = new TaskIndexRepository(diskRoot(backend.invoke, '/lib', queues), () => NOW);
    expect((await again.read()).map((e) => e.rowId)).toEqual(['a1']);
    expect(backend.calls).toEqual(['vorn_read_task_index', 'vorn_write_task_index']);
    // Another library has its own index.
    const other = new TaskIndexRepository(diskRoot(backend.invoke, '/other', queues), () => NOW);
    expect(await other.read()).toEqual([]);
  });

  it('changes made while a write runs are written together after it, the last state whole', async () => {
    const backend = fakeMetadataBackend();
    // The first write is held until the later changes are made.
    let release = () => {};
    const held = new Promise<void>((resume) => (release = resume));
    let started = () => {};
    const writing = new Promise<void>((resume) => (started = resume));
    const invoke = async <T,>(cmd: string, args?: Record<string, unknown>) => {
      if (cmd === 'vorn_write_task_index' && !backend.calls.includes(cmd)) {
        started();
        await held;
      }
      return backend.invoke<T>(cmd, args);
    };
    const repo = new TaskIndexRepository(diskRoot(invoke), () => NOW);
    const first = await repo.rebuildForList('A', tasks, [{ id: 'a1', name: 'x', due: '2024-05-01' }]);
    await writing;
    const later = [];
    for (const [list, row] of [['B', 'b1'], ['C', 'c1'], ['A', 'a2']]) {
      later.push(await repo.rebuildForList(list, tasks, [{ id: row, name: row, due: '2024-05-02' }]));
    }
    release();
    await Promise.all([first.written, ...later.map((c) => c.written)]);
    expect(backend.calls).toEqual(['vorn_read_task_index', 'vorn_write_task_index', 'vorn_write_task_index']);
    expect(backend.files.get('/lib/.vorn/taskindex.json')).toEqual({
      version: 1,
      entries: [
        { listId: 'B', rowId: 'b1', title: 'b1', due: '2024-05-02' },
        { listId: 'C', rowId: 'c1', title: 'c1', due: '2024-05-02' },
        { listId: 'A', rowId: 'a2', title: 'a2', due: '2024-05-02' },
      ],
    });
  });
});
