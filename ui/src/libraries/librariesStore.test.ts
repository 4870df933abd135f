import { describe, expect, it, vi } from 'vitest';
import type { Library } from '../foundation';
import { LibrariesStore, NO_MICROSOFT_ACCOUNT, SELECTED_NOT_SAVED, type LibrariesDeps } from './librariesStore';

interface Fake {
  registry: Library[] | null;
  existing: Set<string>;
  picks: (string | null)[];
  writeError?: string;
  ensureError?: string;
  calls: string[];
  alerts: string[];
}

function setup(initial: Library[], existing: string[] = [], options: Partial<Fake> = {}, isMobile = false) {
  const fake: Fake = { registry: null, existing: new Set(existing), picks: [], calls: [], alerts: [], ...options };
  let next = 0;
  const deps: LibrariesDeps = {
    desktopShell: true,
    isMobile,
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      fake.calls.push(`${cmd} ${String(args.libraryPath ?? '')}`.trim());
      if (cmd === 'vorn_workspace_exists') return fake.existing.has(String(args.libraryPath));
      if (cmd === 'vorn_get_documents_dir') return '/home/u/Documents';
      if (cmd === 'vorn_ensure_workspace' && fake.ensureError) throw fake.ensureError;
      if (cmd === 'vorn_ensure_workspace') fake.existing.add(String(args.libraryPath));
      return null;
    }) as LibrariesDeps['invoke'],
    ensureAppDir: async () => 'C:\\Users\\u\\Vorn',
    readLibraries: async () => initial.map((l) => ({ ...l })),
    writeLibraries: async (libraries) => {
      if (fake.writeError) throw fake.writeError;
      fake.registry = libraries;
    },
    readBookmarks: async () => [],
    pickFolder: async () => fake.picks.shift() ?? null,
    newId: () => `id${++next}`,
    alert: (text) => fake.alerts.push(text),
  };
  const store = new LibrariesStore(deps);
  return { store, fake, state: () => store.getState() };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

const A: Library = { id: 'a', name: 'Alpha', path: '/lib/alpha' };
const B: Library = { id: 'b', name: 'Beta', path: '/lib/beta' };

describe('library registry', () => {
  it('a first start with no library has none active and shows the first-run screen', async () => {
    const { store, state } = setup([]);
    expect(state().libraryPathLoaded).toBe(false);
    await store.load();
    await flush();
    expect(state()).toMatchObject({ libraryPathLoaded: true, activeLibraryId: null, libraryChecked: true });
  });

  it('choosing a folder registers it under its folder name, active, and writes the registry', async () => {
    const { store, fake, state } = setup([], [], { picks: ['/home/u/My Notes'] });
    await store.load();
    await store.selectLibraryFolder();
    expect(fake.registry).toEqual([{ id: 'id1', name: 'My Notes', path: '/home/u/My Notes' }]);
    expect(state()).toMatchObject({ activeLibraryId: 'id1', libraryName: 'My Notes', libraryChecked: true, libraryMissing: false });
    expect(fake.calls).toContain('vorn_ensure_workspace /home/u/My Notes');
    // The chosen folder is listed once so that an empty one receives its starter documents.
    expect(fake.calls.some((c) => c.startsWith('vorn_list_item_summaries'))).toBe(true);
  });

  it('a missing folder is reported; choosing another keeps the id and takes the new path and name', async () => {
    const { store, fake, state } = setup([A, B], [B.path], { picks: ['C:\\Users\\u\\Moved'] });
    await store.load();
    await flush();
    expect(state()).toMatchObject({ activeLibraryId: 'a', libraryMissing: true, libraryChecked: true });
    await store.selectLibraryFolder();
    expect(fake.registry?.[0]).toEqual({ id: 'a', name: 'Moved', path: 'C:\\Users\\u\\Moved' });
    expect(state().libraryMissing).toBe(false);
  });

  it('a failed write when choosing a folder keeps the choice for this run and says so', async () => {
    const { store, fake, state } = setup([], [], { picks: ['/x/Docs'], writeError: 'Access denied' });
    await store.load();
    await store.selectLibraryFolder();
    expect(fake.alerts).toEqual([SELECTED_NOT_SAVED + 'Access denied']);
    expect(state().libraryPath).toBe('/x/Docs');
  });

  it('cancelling the folder dialog changes nothing', async () => {
    const { store, fake } = setup([]);
    await store.load();
    await store.selectLibraryFolder();
    expect(fake.registry).toBeNull();
  });

  it('switching to the active library does not check its folder again', async () => {
    const { store, fake } = setup([A, B], [A.path, B.path]);
    await store.load();
    await flush();
    const checks = () => fake.calls.filter((c) => c.startsWith('vorn_workspace_exists')).length;
    expect(checks()).toBe(1);
    store.switchLibrary('a');
    await flush();
    expect(checks()).toBe(1);
    store.switchLibrary('b');
    expect(store.getState().libraryChecked).toBe(false);
    await flush();
    expect(checks()).toBe(2);
    expect(store.getState()).toMatchObject({ activeLibraryId: 'b', libraryChecked: true });
  });

  it('lists the library beside the check of its folder, for the workspace to take once', async () => {
    const { store, fake } = setup([A, B], [A.path]);
    await store.load();
    // The listing is asked for before the check has answered, and only reads.
    expect(fake.calls.slice(-2)).toEqual([`vorn_workspace_exists ${A.path}`, `vorn_list_item_summaries ${A.path}`]);
    expect(store.takeListing(B.path)).toBeNull();
    expect(store.takeListing(A.path)).not.toBeNull();
    expect(store.takeListing(A.path)).toBeNull();
    // A folder found missing leaves nothing to take.
    store.switchLibrary('b');
    await flush();
    expect(store.getState().libraryMissing).toBe(true);
    expect(store.takeListing(B.path)).toBeNull();
  });

  it.each([
    ['the active library', 'a', ['b'], 'b'],
    ['another library', 'b', ['a'], 'a'],
    ['an unknown id', 'zz', null, 'a'],
  ])('unlinking %s', async (_what, id, left, active) => {
    const { store, fake, state } = setup([A, B], [A.path, B.path]);
    await store.load();
    await store.unlinkLibrary(id);
    expect(fake.registry?.map((l) => l.id) ?? null).toEqual(left);
    expect(state().activeLibraryId).toBe(active);
    expect(fake.existing.has(A.path)).toBe(true);
  });

  it('unlinking the last library brings back the first-run screen', async () => {
    const { store, state } = setup([A], [A.path]);
    await store.load();
    await store.unlinkLibrary();
    expect(state()).toMatchObject({ libraries: [], activeLibraryId: null, libraryChecked: true, libraryMissing: false });
  });

  it.each([
    ['   ', null, 'Alpha'],
    ['  Work ', ['Work', 'Beta'], 'Work'],
  ])('renaming to %j', async (name, names, activeName) => {
    const { store, fake, state } = setup([A, B], [A.path]);
    await store.load();
    await store.renameLibrary('a', name);
    expect(fake.registry?.map((l) => l.name) ?? null).toEqual(names);
    expect(state().libraryName).toBe(activeName);
  });

  it('a failed registry write rejects and keeps the list as it was', async () => {
    const { store, fake, state } = setup([A, B], [A.path]);
    await store.load();
    fake.writeError = 'Disk full';
    await expect(store.renameLibrary('a', 'New')).rejects.toBe('Disk full');
    expect(state().libraries.map((l) => l.name)).toEqual(['Alpha', 'Beta']);
  });

  it('relocating a remote library changes nothing; a local one takes the new path', async () => {
    const R: Library = { id: 'r', name: 'Team', path: 'https://x', kind: 'remote', remote: { accountId: 'q', service: 's', config: {} } };
    const { store, fake, state } = setup([A, R], [A.path]);
    await store.load();
    await store.relocateLibrary('r', '/elsewhere');
    expect(fake.registry).toBeNull();
    await store.relocateLibrary('a', '/elsewhere');
    expect(fake.registry?.[0]).toEqual({ ...A, path: '/elsewhere' });
    expect(state().libraryPath).toBe('/elsewhere');
  });

  it('templates location is stored, and removed when empty', async () => {
    const { store, fake } = setup([A], [A.path]);
    await store.load();
    await store.setLibraryTemplatesLocation('a', 'lib:Templates');
    expect(fake.registry?.[0].templatesLocation).toBe('lib:Templates');
    await store.setLibraryTemplatesLocation('a', '');
    expect('templatesLocation' in (fake.registry?.[0] ?? {})).toBe(false);
  });

  it('a SharePoint library needs a signed-in account', async () => {
    const { store } = setup([A], [A.path]);
    await store.load();
    await expect(store.addNewSharePointLibrary('https://x/sites/y')).rejects.toBe(NO_MICROSOFT_ACCOUNT);
  });

  it('the same SharePoint folder connected again is the library already there', async () => {
    const { store, fake, state } = setup([A], [A.path]);
    const invoke = store['deps'].invoke;
    store['deps'].invoke = (async (cmd: string, args: Record<string, unknown> = {}) => {
      if (cmd === 'vorn_sharepoint_get_account') return { accountId: 'acc1' };
      if (cmd === 'vorn_sharepoint_resolve_url') return { name: 'Projects', service: 'sharepoint', config: { folder_url: String(args.url).trim() } };
      return invoke(cmd, args);
    }) as LibrariesDeps['invoke'];
    await store.load();
    await store.addNewSharePointLibrary('https://x.sharepoint.com/sites/y/Shared%20Documents/Projects');
    store.switchLibrary('a');
    await store.addNewSharePointLibrary(' https://x.sharepoint.com/sites/y/Shared Documents/projects/ ');
    expect(fake.registry?.map((l) => l.name)).toEqual(['Alpha', 'Projects']);
    expect(state().activeLibraryId).toBe(fake.registry?.[1].id);
  });

  it('restarting makes the first library active, whichever was active before', async () => {
    const first = setup([A, B], [A.path, B.path]);
    await first.store.load();
    first.store.switchLibrary('b');
    const again = setup([A, B], [A.path, B.path]);
    await again.store.load();
    expect(again.state().activeLibraryId).toBe('a');
  });

  it('outside the shell nothing is checked on disk', async () => {
    const fakeInvoke = vi.fn();
    const store = new LibrariesStore({
      desktopShell: false,
      invoke: fakeInvoke as never,
      ensureAppDir: async () => '/app',
      readLibraries: async () => [A],
      writeLibraries: async () => {},
      readBookmarks: async () => [],
      pickFolder: async () => 'Documents',
      newId: () => 'x',
      alert: () => {},
    });
    expect(store.getState().libraryPathLoaded).toBe(true);
    await store.load();
    expect(store.getState()).toMatchObject({ activeLibraryId: 'a', libraryChecked: true, libraryMissing: false });
    expect(fakeInvoke).not.toHaveBeenCalled();
  });
});

describe('phone libraries', () => {
  it.each([
    ['an empty registry on a phone asks where files live', [], true, { needsMobileStorageChoice: true, activeLibraryId: null }],
    ['an empty registry on the desktop shows the first-run screen', [], false, { needsMobileStorageChoice: false, activeLibraryId: null }],
    ['a registered library on a phone is simply active', [A], true, { needsMobileStorageChoice: false, activeLibraryId: 'a' }],
  ] as const)('%s', async (_what, initial, mobile, expected) => {
    const { store, state } = setup([...initial], ['/lib/alpha'], {}, mobile);
    await store.load();
    expect(state()).toMatchObject(expected);
  });

  it.each([
    ['inside the app: the Documents folder of the application directory', null, 'C:/Users/u/Vorn/Documents', 'Documents'],
    ['a chosen folder of the device, named after it', '/storage/emulated/0/Notes', '/storage/emulated/0/Notes', 'Notes'],
  ])('%s', async (_what, chosen, path, name) => {
    const { store, fake, state } = setup([], [], {}, true);
    await store.load();
    await store.createMobileLibrary(chosen);
    expect(fake.registry).toEqual([{ id: 'id1', name, path }]);
    expect(fake.calls).toEqual(expect.arrayContaining([`vorn_ensure_workspace ${path}`, `vorn_list_item_summaries ${path}`]));
    expect(state()).toMatchObject({ activeLibraryId: 'id1', needsMobileStorageChoice: false, libraryChecked: true });
  });

  it('a folder that cannot be prepared creates nothing and keeps asking', async () => {
    const { store, fake, state } = setup([], [], { ensureError: 'Permission denied' }, true);
    await store.load();
    await expect(store.createMobileLibrary('/storage/x')).rejects.toBe('Permission denied');
    expect(fake.registry).toBeNull();
    expect(state().needsMobileStorageChoice).toBe(true);
  });
});
