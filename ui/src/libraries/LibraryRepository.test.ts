import { describe, expect, it, vi } from 'vitest';
import { FOLDERS_KEY, LIBRARY_KEY, LibraryRepository, READ_ITEMS_BATCH, REMOTE_LIST_CACHE_MS, RemoteNoteChangedError } from './LibraryRepository';
import type { JsonStore, LibraryItem } from './types';

vi.mock('../foundation', async (original) => ({
  ...(await original<typeof import('../foundation')>()),
  requireAppDir: async () => '/app',
}));

function memoryStore(initial: Record<string, unknown> = {}): JsonStore & { data: Record<string, unknown> } {
  const data: Record<string, unknown> = { ...initial };
  return {
    data,
    read: (key) => (key in data ? JSON.parse(JSON.stringify(data[key])) : null),
    write: (key, value) => {
      data[key] = JSON.parse(JSON.stringify(value));
    },
  };
}

const item = (id: string, name: string, kind = 'note'): LibraryItem => ({
  id,
  name,
  kind,
  document: { rows: [], markdown: kind === 'note' ? `# ${name}` : '' },
  updatedAt: '2026-01-01T00:00:00.000Z',
});

function browserRepo(initial: Record<string, unknown> = {}) {
  const adapter = memoryStore(initial);
  return { adapter, repo: new LibraryRepository({ adapter, desktop: false }) };
}

describe('LibraryRepository in local storage', () => {
  it('seeds a first visit with "Welcome" and "My Tasks" and writes them back', async () => {
    const { adapter, repo } = browserRepo();
    const items = await repo.list();
    expect(items.map((i) => [i.name, i.kind])).toEqual([
      ['Welcome', 'note'],
      ['My Tasks', 'list'],
    ]);
    expect(items[0].document?.markdown).toBe('# Welcome\n\nStart writing your note here.');
    expect(items[1].document?.rows.map((r) => r.name)).toEqual(['First task', 'Second task']);
    expect((adapter.data[LIBRARY_KEY] as { items: unknown[] }).items).toHaveLength(2);
  });

  it('carries an older single note over as "Imported Note"', async () => {
    const { repo } = browserRepo({ 'vorn.document.v1': { rows: [], markdown: 'old text' } });
    const items = await repo.list();
    expect(items.map((i) => [i.name, i.document?.markdown])).toEqual([['Imported Note', 'old text']]);
  });

  it('deleting the only item leaves a single "New Note 1"', async () => {
    const { repo } = browserRepo({ [LIBRARY_KEY]: { version: 1, items: [item('a', 'Only')] } });
    const items = await repo.delete('a');
    expect(items.map((i) => i.name)).toEqual(['New Note 1']);
  });

  it('updateDocument replaces the document and gives list rows their ids', async () => {
    const { repo } = browserRepo({ [LIBRARY_KEY]: { version: 1, items: [item('l', 'Tasks', 'list')] } });
    const saved = await repo.updateDocument('l', { rows: [{ id: '', name: 'x', subRows: [{ name: 'y' } as never] }] });
    const row = saved.document.rows[0];
    expect((await repo.list())[0].document?.rows[0].id).toBe(row.id);
    expect(row.id).toMatch(/^[A-Za-z0-9_-]{8}$/);
    expect((row.subRows ?? [])[0].id).toMatch(/^[A-Za-z0-9_-]{8}$/);
  });

  it.each([
    ['Plans', ['Plans', 'Plans 2'], 'Plans 3'],
    ['///', [], '___'],
    ['  ', [], null],
    ['a:b', [], 'a_b'],
  ])('createFolder(%j) beside %j gives %j', async (name, existing, expected) => {
    const { repo } = browserRepo({
      [LIBRARY_KEY]: { version: 1, items: [item('a', 'A')] },
      [FOLDERS_KEY]: { version: 1, folders: existing },
    });
    expect(await repo.createFolder(name)).toBe(expected);
  });

  it('renaming a folder moves its items and sub-folders', async () => {
    const { repo } = browserRepo({
      [LIBRARY_KEY]: { version: 1, items: [item('Documents/Plans/Q1/a.md', 'a'), item('b', 'b')] },
      [FOLDERS_KEY]: { version: 1, folders: ['Plans/Empty'] },
    });
    expect(await repo.renameFolder('Plans', 'Goals')).toBe('Goals');
    expect((await repo.list()).map((i) => i.id).sort()).toEqual(['Documents/Goals/Q1/a.md', 'b']);
    expect((await repo.listFolders()).map((f) => f.path)).toEqual(['Goals', 'Goals/Empty', 'Goals/Q1']);
  });

  it('copies take " copy", then " copy 2"', async () => {
    const { repo } = browserRepo({ [LIBRARY_KEY]: { version: 1, items: [item('a', 'Note')] } });
    expect((await repo.copyDocument('a', '')).name).toBe('Note copy');
    expect((await repo.copyDocument('a', 'F')).id).toBe('Documents/F/Note copy 2.md');
  });
});

function diskRepo(answers: Record<string, unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    if (cmd in answers) return answers[cmd] as never;
    return [] as never;
  });
  const repo = new LibraryRepository({ adapter: memoryStore(), libraryPath: '/lib', desktop: true, invoke });
  return { repo, calls };
}

describe('LibraryRepository on disk', () => {
  it('lists with seeding, and a template repository without', async () => {
    const { repo, calls } = diskRepo();
    await repo.list();
    expect(calls).toEqual([['vorn_list_items', { libraryPath: '/lib', seedIfEmpty: true }]]);
    const templates = new LibraryRepository({
      adapter: memoryStore(),
      libraryPath: '/t',
      desktop: true,
      isTemplates: true,
      invoke: (async (cmd: string, args: unknown) => {
        calls.push([cmd, args as Record<string, unknown>]);
        return [];
      }) as never,
    });
    await templates.list();
    expect(calls[1]).toEqual(['vorn_list_items', { libraryPath: '/t', seedIfEmpty: false }]);
  });

  it.each<[string, (r: LibraryRepository) => Promise<unknown>, string]>([
    ['renameFolder to its own name', (r: LibraryRepository) => r.renameFolder('a/Plans', 'Plans'), 'a/Plans'],
    ['moveFolder into its own parent', (r: LibraryRepository) => r.moveFolder('a/Plans', 'a'), 'a/Plans'],
    ['rename to blanks', (r: LibraryRepository) => r.rename('x.md', '   ').then(() => 'listed'), 'listed'],
  ])('%s makes no changing command call', async (_what, run, expected) => {
    const { repo, calls } = diskRepo();
    expect(await run(repo)).toBe(expected);
    expect(calls.filter(([cmd]) => cmd !== 'vorn_list_item_summaries')).toEqual([]);
  });

  it("updateDocument writes one document and answers it with the file's new time, listing nothing", async () => {
    const { repo, calls } = diskRepo({ vorn_get_file_mtime: '1700000001' });
    expect(await repo.updateDocument('Projects/a.md', { rows: [], markdown: 'x' })).toEqual({
      id: 'Projects/a.md',
      document: { rows: [], markdown: 'x' },
      updatedAt: '1700000001',
    });
    expect(calls).toEqual([
      ['vorn_update_document', { libraryPath: '/lib', id: 'Projects/a.md', document: { rows: [], markdown: 'x' } }],
      ['vorn_get_file_mtime', { path: '/lib/Projects/a.md' }],
    ]);
    const failing = new LibraryRepository({
      adapter: memoryStore(),
      libraryPath: '/lib',
      desktop: true,
      invoke: (async () => Promise.reject('Disk full')) as never,
    });
    await expect(failing.updateDocument('a.md', { rows: [] })).rejects.toBe('Disk full');
  });
});

describe('LibraryRepository on disk, documents on demand', () => {
  const summary = (id: string, kind = 'note'): LibraryItem => ({ id, name: id, kind, updatedAt: '1' });

  it('lists the items, titles and file operations without documents', async () => {
    const { repo, calls } = diskRepo({ vorn_list_item_summaries: [summary('b.md'), summary('A/a.md')] });
    expect(await repo.listItems()).toEqual([summary('b.md'), summary('A/a.md')]);
    expect((await repo.listDocumentTitles()).map((t) => [t.title, t.folderPath])).toEqual([
      ['A/a.md', 'A'],
      ['b.md', ''],
    ]);
    await repo.rename('b.md', 'c');
    await repo.moveDocument('b.md', 'A');
    await repo.delete('b.md');
    expect(calls.map(([cmd]) => cmd)).toEqual([
      'vorn_list_item_summaries',
      'vorn_list_item_summaries',
      'vorn_rename_item',
      'vorn_list_item_summaries',
      'vorn_move_item',
      'vorn_list_item_summaries',
      'vorn_delete_item',
      'vorn_list_item_summaries',
    ]);
    expect(calls[0][1]).toEqual({ libraryPath: '/lib', seedIfEmpty: false });
  });

  it.each([
    { case: 'taken when nothing may have written since', writesSince: 0, answer: 'early', listings: 0 },
    { case: 'asked again after a command that may write', writesSince: 1, answer: 'asked', listings: 1 },
    { case: 'asked again when it failed', writesSince: 0, answer: 'asked', listings: 1, fails: true },
  ])('the listing asked for beside the folder check is $case', async ({ writesSince, answer, listings, fails }) => {
    let writes = 4;
    const calls: string[] = [];
    const invoke = (async (cmd: string) => {
      calls.push(cmd);
      return [summary('asked.md')];
    }) as never;
    const items = fails ? Promise.reject('gone') : Promise.resolve([summary('early.md')]);
    const taken: string[] = [];
    const earlyListing = (path: string) => (taken.push(path), { writes: 4, items });
    const repo = new LibraryRepository({ adapter: memoryStore(), libraryPath: '/lib', desktop: true, invoke, writesSent: () => writes, earlyListing });
    writes += writesSince;
    expect((await repo.listItems()).map((i) => i.id)).toEqual([`${answer}.md`]);
    expect([taken, calls.length]).toEqual([['/lib'], listings]);
  });

  it('reads documents in batches and loads an item without one when it opens', async () => {
    const asked: string[][] = [];
    const invoke = (async (cmd: string, args: { ids?: string[] }) => {
      if (cmd !== 'vorn_read_items') return [];
      asked.push(args.ids ?? []);
      return (args.ids ?? []).filter((id) => id !== 'gone.md').map((id) => item(id, id));
    }) as never;
    const repo = new LibraryRepository({ adapter: memoryStore(), libraryPath: '/lib', desktop: true, invoke });
    const ids = Array.from({ length: READ_ITEMS_BATCH + 3 }, (_, i) => `n${i}.md`);
    expect(await repo.readItems(ids)).toHaveLength(ids.length);
    expect(asked.map((batch) => batch.length)).toEqual([READ_ITEMS_BATCH, 3]);
    const loaded = await repo.ensureContentLoaded(summary('a.md'));
    expect(loaded.document?.markdown).toBe('# a.md');
    const withDocument = item('b.md', 'b');
    expect(await repo.ensureContentLoaded(withDocument)).toBe(withDocument);
    await expect(repo.ensureContentLoaded(summary('gone.md'))).rejects.toBe('Document not found: gone.md');
  });

  it('reads a document asked for again while it is being read once, and again after a write', async () => {
    const asked: string[][] = [];
    let version = 1;
    const pending: Array<() => void> = [];
    let writes = 0;
    const invoke = (async (cmd: string, args: { ids?: string[] }) => {
      if (cmd !== 'vorn_read_items') {
        version += 1;
        writes += 1;
        return null;
      }
      asked.push(args.ids ?? []);
      const seen = version;
      await new Promise<void>((go) => pending.push(go));
      return (args.ids ?? []).map((id) => item(id, `${id} v${seen}`));
    }) as never;
    const repo = new LibraryRepository({ adapter: memoryStore(), libraryPath: '/lib', desktop: true, invoke, writesSent: () => writes });
    const index = repo.readItems(['big.table.json', 'a.md']);
    const open = repo.ensureContentLoaded(summary('big.table.json'));
    await Promise.resolve();
    expect(asked).toEqual([['big.table.json', 'a.md']]);
    pending.splice(0).forEach((go) => go());
    expect((await open).document?.markdown).toBe('# big.table.json v1');
    expect((await index).map((i) => i.id)).toEqual(['big.table.json', 'a.md']);

    // A read in flight is not joined once a command that may write was sent meanwhile, by this
    // repository or elsewhere in the page.
    const before = repo.readItems(['a.md']);
    await repo.updateDocument('a.md', { tags: [], markdown: 'new', rows: [] });
    const after = repo.readItems(['a.md']);
    writes += 1;
    const later = repo.readItems(['a.md']);
    await Promise.resolve();
    expect(asked.slice(1)).toEqual([['a.md'], ['a.md'], ['a.md']]);
    pending.splice(0).forEach((go) => go());
    expect((await after)[0].document?.markdown).toBe('# a.md v3');
    await Promise.all([before, later]);
  });

  it('passes a failed read to every reader that waited for it', async () => {
    let fail: (reason: string) => void = () => {};
    const invoke = (async () => new Promise((_, reject) => (fail = reject))) as never;
    const repo = new LibraryRepository({ adapter: memoryStore(), libraryPath: '/lib', desktop: true, invoke });
    const first = repo.readItems(['a.md']);
    const second = repo.readItems(['a.md']);
    fail('Invalid file path');
    await expect(first).rejects.toBe('Invalid file path');
    await expect(second).rejects.toBe('Invalid file path');
  });
});

describe('LibraryRepository on a remote library', () => {
  const remote = { accountId: 'acc', service: 'sharepoint', config: {} };
  function remoteRepo(rootItems: LibraryItem[], answer?: (cmd: string) => unknown) {
    let now = 1000;
    const calls: string[] = [];
    const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push(cmd);
      if (answer) return (await answer(cmd)) as never;
      if (cmd === 'vorn_remote_list_items') return rootItems as never;
      if (cmd === 'vorn_remote_create_note') return item(`${args.name}.md`, String(args.name)) as never;
      if (cmd === 'vorn_remote_read_note') return 'remote text' as never;
      return null as never;
    });
    const repo = new LibraryRepository({
      adapter: memoryStore(),
      libraryPath: 'https://x/y',
      remote,
      desktop: true,
      invoke,
      now: () => now,
    });
    return { repo, calls, invoke, advance: (ms: number) => (now += ms) };
  }

  it.each<[string, (r: LibraryRepository) => Promise<unknown>, string]>([
    ['updateDocument', (r: LibraryRepository) => r.updateDocument('a', { rows: [] }), 'Updating a document'],
    ['moveDocument', (r: LibraryRepository) => r.moveDocument('a', 'b'), 'Moving a document'],
    ['createFolder', (r: LibraryRepository) => r.createFolder('F'), 'Creating a folder'],
  ])('%s is refused', async (_name, run, action) => {
    const { repo, calls } = remoteRepo([]);
    await expect(Promise.resolve().then(() => run(repo))).rejects.toBe(`${action} isn't supported for remote libraries yet.`);
    expect(calls).toEqual([]);
  });

  it('shares one root listing within 4 seconds; a create in between asks again', async () => {
    const { repo, calls, advance } = remoteRepo([item('New Note 1.md', 'new note 1')]);
    await repo.list();
    advance(REMOTE_LIST_CACHE_MS - 1);
    await repo.list();
    expect(calls).toEqual(['vorn_remote_list_items']);
    const created = await repo.create('note');
    expect(created.name).toBe('New Note 2');
    await repo.list();
    expect(calls.filter((c) => c === 'vorn_remote_list_items')).toHaveLength(2);
    advance(REMOTE_LIST_CACHE_MS);
    await repo.list();
    expect(calls.filter((c) => c === 'vorn_remote_list_items')).toHaveLength(3);
  });

  it.each([
    ['changed on the server', 'This note was changed on SharePoint since it was opened here. Nothing was overwritten: the other version waits for review.', '/app/remote-review/k', false],
    ['saved while their changes wait', "A colleague's changes to this note on SharePoint wait for your review. Nothing was saved: review them first.", '/app/remote-review/k', true],
    ['refused with nothing waiting', 'This note was changed on SharePoint since it was opened here.', null, false],
  ])('a save refused as %s names where the colleague\'s changes wait for review', async (_what, refusal, folder, stillWaiting) => {
    const { repo } = remoteRepo([], (cmd) => {
      if (cmd === 'vorn_remote_save_note') throw refusal;
      return cmd === 'vorn_remote_note_proposal' ? folder : null;
    });
    const saving = repo.saveNoteContent('n.md', { rows: [], markdown: 'mine' });
    await expect(saving).rejects.toBeInstanceOf(RemoteNoteChangedError);
    await expect(saving).rejects.toMatchObject({ id: 'n.md', reviewFolder: folder, stillWaiting });
  });

  it('a save refused for another reason fails with its own text', async () => {
    const { repo } = remoteRepo([], () => {
      throw 'SharePoint is busy.';
    });
    await expect(repo.saveNoteContent('n.md', { rows: [], markdown: 'mine' })).rejects.toBe('SharePoint is busy.');
  });

  it('reads a remote note once, when its text is still empty', async () => {
    const { repo, calls } = remoteRepo([]);
    const empty = { ...item('n.md', 'n'), document: { rows: [], markdown: '' } };
    const loaded = await repo.ensureContentLoaded(empty);
    expect(loaded.document?.markdown).toBe('remote text');
    expect(await repo.ensureContentLoaded(loaded)).toBe(loaded);
    expect(calls).toEqual(['vorn_remote_read_note']);
  });
});
