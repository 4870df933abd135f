import { describe, expect, it } from 'vitest';
import { LOCAL_OPTION_SETS_KEY, OptionSetsRepository, optionSetsText, type OptionSet, type OptionSetsStoreOptions } from './optionSets';

const REMOTE = { accountId: 'acc-1', service: 'sharepoint', config: { driveId: 'd1' } };
const PRIORITY: OptionSet = { id: 'p1', name: 'Priority', options: [{ value: 'high', label: 'High' }] };
const APP_SETS: OptionSet = { id: 'app', name: 'Status', options: [{ value: 'open', label: 'Open' }] };

type Call = { command: string; args: Record<string, unknown> };

/** A store over a fake back end: `files` answers reads by command, `failing` makes a command throw. */
function storeWith(kind: 'remote' | 'local' | 'browser', files: Record<string, string | null>, failing: string[] = []) {
  const calls: Call[] = [];
  const logged: string[] = [];
  const storage = new Map<string, string>();
  const options: OptionSetsStoreOptions = {
    invokeCommand: async <T,>(command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      if (failing.includes(command)) throw 'Network unreachable';
      return (files[command] ?? null) as T;
    },
    isDesktop: kind !== 'browser',
    libraryPath: '/home/u/Library',
    remote: kind === 'remote' ? REMOTE : null,
    appDirectory: async () => '/home/u/.vorn-app',
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
    log: (message) => logged.push(message),
  };
  return { repo: new OptionSetsRepository(options), calls, logged, storage };
}

const READ = { remote: 'vorn_remote_read_library_metadata', local: 'vorn_read_option_sets' } as const;
const WRITE = { remote: 'vorn_remote_write_library_metadata', local: 'vorn_write_option_sets' } as const;

describe('option-set store backing', () => {
  it.each([
    ['remote', { appDir: '/home/u/.vorn-app', remote: REMOTE, fileName: 'optionsets.json' }, { appDir: '/home/u/.vorn-app', remote: REMOTE, fileName: 'optionsets.json', contents: optionSetsText([PRIORITY]) }],
    ['local', { libraryPath: '/home/u/Library' }, { libraryPath: '/home/u/Library', data: optionSetsText([PRIORITY]) }],
  ] as const)('a %s library reads and writes its own file', async (kind, readArgs, writeArgs) => {
    const { repo, calls, storage } = storeWith(kind, { [READ[kind]]: optionSetsText([APP_SETS]) });
    expect(await repo.getOptionSets()).toEqual([APP_SETS]);
    await repo.setOptionSets([PRIORITY]);
    expect(calls).toEqual([
      { command: READ[kind], args: readArgs },
      { command: WRITE[kind], args: writeArgs },
    ]);
    expect(storage.size).toBe(0);
  });

  it('without the desktop shell the sets live in local storage', async () => {
    const { repo, calls, storage } = storeWith('browser', {});
    await repo.setOptionSets([PRIORITY]);
    expect(await repo.getOptionSets()).toEqual([PRIORITY]);
    expect(JSON.parse(storage.get(LOCAL_OPTION_SETS_KEY)!)).toEqual({ version: 1, sets: [PRIORITY] });
    expect(calls).toEqual([]);
  });
});

describe('option-set store reading', () => {
  it.each(['remote', 'local'] as const)('a %s read failure is logged and read as an empty stored list', async (kind) => {
    const { repo, calls, logged } = storeWith(kind, { vorn_get_option_sets: optionSetsText([APP_SETS]) }, [READ[kind]]);
    expect(await repo.getOptionSets()).toEqual([]);
    expect(logged).toEqual(['Failed to read option sets:']);
    // Counted as stored: no seeding from the application sets, nothing written over the file.
    expect(calls.map((c) => c.command)).toEqual([READ[kind]]);
  });

  it.each([
    ['remote', optionSetsText([APP_SETS]), [APP_SETS]],
    ['local', optionSetsText([APP_SETS]), [APP_SETS]],
    ['remote', null, []],
  ] as const)('a %s library without a file is seeded from the application sets', async (kind, app, expected) => {
    const { repo, calls } = storeWith(kind, { vorn_get_option_sets: app });
    expect(await repo.getOptionSets()).toEqual(expected);
    const write = calls.find((c) => c.command === WRITE[kind])!;
    expect(write.args[kind === 'remote' ? 'contents' : 'data']).toBe(optionSetsText(expected));
  });

  it('a seed that cannot be written is still returned', async () => {
    const { repo, logged } = storeWith('remote', { vorn_get_option_sets: optionSetsText([APP_SETS]) }, [WRITE.remote]);
    expect(await repo.getOptionSets()).toEqual([APP_SETS]);
    expect(logged).toEqual(['Failed to store the option sets:']);
  });
});
