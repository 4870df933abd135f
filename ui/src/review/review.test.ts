import { describe, expect, it, vi } from 'vitest';
import { stampedAtNow, type RemoteChange, type RowOp } from './api';
import { describeRowOp, hunkLabel, type ReviewList } from './describe';
import { OwnWrites } from './ownWrites';
import { ExternalChangePoller, POLL_INTERVAL_MS, type PollingEnvironment } from './polling';
import { externalChangeTargetFor, remoteChangeAction, reviewTargetFor, type ExternalChangeTarget, type TargetInputs } from './targets';

describe('review texts', () => {
  const list: ReviewList = {
    schema: { primaryField: 'name', properties: { id: { title: 'ID' }, name: { title: 'Name' }, status: { title: 'Status' }, tags: { title: 'Tags' } } },
    rows: [
      { id: 'r1', name: 'First', status: 'todo' },
      { id: 'r2', name: 'Second', status: 'todo' },
    ],
  };
  it.each([
    ['an added row by its primary field, its fields by title', { op: 'add', rowId: 'r9', fields: { name: 'Third', tags: ['a', 'b'] }, source: 'Chat' }, list, 'Add row "Third"', [['Name', 'Third'], ['Tags', 'a, b']]],
    ['an update by the row it changes, only the fields that change', { op: 'update', rowId: 'r1', fields: { id: 'r1', name: 'First', status: 'done' }, source: 'HTTP' }, list, 'Update row "First"', [['Status', 'done']]],
    ['a deleted row by its primary field', { op: 'delete', rowId: 'r2', source: 'HTTP' }, list, 'Delete row "Second"', []],
    ['without the list: ids and keys', { op: 'update', rowId: 'r1', fields: { status: null }, source: 'HTTP' }, undefined, 'Update row r1', [['status', '(empty)']]],
  ] as const)('describes %s', (_what, op, context, label, fields) => {
    expect(describeRowOp(op as RowOp, context)).toEqual({ label, fields: fields.map(([title, value]) => ({ title, value })) });
  });

  it.each([
    ['changed lines', [['unchanged', 1], ['removed', 2], ['removed', 3], ['added', 2]], 'Accept the change to lines 2–3'],
    ['one changed line', [['removed', 15], ['added', 15], ['unchanged', 16]], 'Accept the change to line 15'],
    ['added lines only', [['unchanged', 4], ['added', 5], ['added', 6]], 'Accept the new lines at lines 5–6'],
    ['a reply without numbers', [['removed', undefined]], 'Accept this change'],
  ] as const)('labels a hunk of %s', (_what, changes, label) => {
    expect(hunkLabel({ id: 0, changes: changes.map(([kind, line]) => ({ kind, text: 'x\n', line })) })).toBe(label);
  });

  it.each([
    [new Date(2024, 0, 5, 9, 7, 0), '2024-01-05T09:07'],
    [new Date(2024, 11, 31, 23, 59, 8), '2024-12-31T23:59:08'],
  ])('stamps %s as %s', (date, text) => {
    expect(stampedAtNow(date)).toBe(text);
  });
});

describe('targets', () => {
  const inputs = (tabId: string | null, extra: Partial<TargetInputs> = {}): TargetInputs => ({
    tabId,
    libraryPath: '/lib',
    libraryId: 'L1',
    sessionFolder: (path) => (path === '/lib/Projects/Plan.vorn' || path === '/elsewhere/B.vorn' ? `/tmp/s-${path.length}` : undefined),
    updatedAtOf: (id) => (id === 'Notes/a.md' ? '1700000000' : undefined),
    ...extra,
  });
  it.each([
    ['a library note', inputs('Notes/a.md'), { basePath: '/lib', docId: 'Notes/a.md' }, { kind: 'loose', libraryPath: '/lib', libraryId: 'L1', docId: 'Notes/a.md', updatedAt: '1700000000' }],
    [
      'a workbook inside the library',
      inputs('/lib/Projects/Plan.vorn::doc-1'),
      { basePath: '/tmp/s-23', docId: 'doc-1', adopt: { libraryPath: '/lib', workbookRelativePath: 'Projects/Plan.vorn' } },
      { kind: 'workbook', workbookPath: '/lib/Projects/Plan.vorn' },
    ],
    ['a workbook elsewhere', inputs('/elsewhere/B.vorn::doc-2'), { basePath: '/tmp/s-17', docId: 'doc-2' }, { kind: 'workbook', workbookPath: '/elsewhere/B.vorn' }],
    ['a workbook that is not open', inputs('/lib/Other.vorn::doc-3'), null, null],
    ['a template', inputs('template::personal::Note.md'), null, null],
    ['a remote library', inputs('Notes/a.md', { libraryPath: null }), null, null],
    [
      'a remote note whose save was refused: its review waits in the app\'s folder',
      inputs('Notes/a.md', { libraryPath: null, remoteReviewFolder: (id) => (id === 'Notes/a.md' ? '/app/remote-review/k' : undefined) }),
      { basePath: '/app/remote-review/k', docId: 'Notes/a.md', remote: true },
      null,
    ],
    ['another remote note', inputs('Notes/b.md', { libraryPath: null, remoteReviewFolder: () => undefined }), null, null],
    ['no tab', inputs(null), null, null],
  ])('%s', (_name, given, review, external) => {
    expect(reviewTargetFor(given)).toEqual(review);
    expect(externalChangeTargetFor(given)).toEqual(external);
  });

  const library = { basePath: '/lib', docId: 'Notes/a.md' };
  const workbook = { basePath: '/tmp/s1', docId: 'doc-1', adopt: { libraryPath: '/lib', workbookRelativePath: 'Projects/Plan.vorn' } };
  it.each<[string, RemoteChange, typeof library | typeof workbook, boolean, 'adopt' | 'fetch' | null]>([
    ['the library note', { libraryId: 'L1', docId: 'Notes/a.md' }, library, false, 'fetch'],
    ['the same id in another library', { libraryId: 'L2', docId: 'Notes/a.md' }, library, false, null],
    ['another document', { libraryId: 'L1', docId: 'Notes/b.md' }, library, false, null],
    ['the workbook document through the library', { libraryId: 'L1', docId: 'Projects/Plan.vorn::doc-1' }, workbook, true, 'adopt'],
    ['another workbook through the library', { libraryId: 'L1', docId: 'Other.vorn::doc-1' }, workbook, true, null],
    ['the session of the document', { docId: 'doc-1', contentDir: '/tmp/s1/' }, workbook, true, 'fetch'],
    ['another session', { docId: 'doc-1', contentDir: '/tmp/s2' }, workbook, true, null],
    ['a comment in the session', { docId: 'doc-1', contentDir: '/tmp/s1', change: 'comment' }, workbook, true, 'fetch'],
  ])('an event for %s', (_name, change, target, isWorkbook, action) => {
    expect(remoteChangeAction(change, target, 'L1', isWorkbook)).toBe(action);
  });
});

// Timers and listeners the test fires by hand.
function fakeEnvironment() {
  const timers = new Map<number, () => void>();
  const listeners = new Map<string, Set<() => void>>();
  let next = 1;
  const on = (name: string, fn: () => void) => {
    const set = listeners.get(name) ?? new Set();
    set.add(fn);
    listeners.set(name, set);
  };
  const off = (name: string, fn: () => void) => listeners.get(name)?.delete(fn);
  const env: PollingEnvironment & { visibilityState: string } = {
    visibilityState: 'visible',
    setInterval: (run, ms) => {
      expect(ms).toBe(POLL_INTERVAL_MS);
      timers.set(next, run);
      return next++;
    },
    clearInterval: (h) => timers.delete(h as number),
    document: {
      get visibilityState() {
        return env.visibilityState as DocumentVisibilityState;
      },
      addEventListener: ((name: string, fn: () => void) => on(name, fn)) as Document['addEventListener'],
      removeEventListener: ((name: string, fn: () => void) => off(name, fn)) as Document['removeEventListener'],
    },
    window: {
      addEventListener: ((name: string, fn: () => void) => on(name, fn)) as Window['addEventListener'],
      removeEventListener: ((name: string, fn: () => void) => off(name, fn)) as Window['removeEventListener'],
    },
  };
  return {
    env,
    tick: () => [...timers.values()].forEach((run) => run()),
    fire: (name: string) => [...(listeners.get(name) ?? [])].forEach((fn) => fn()),
    active: () => timers.size + [...listeners.values()].reduce((n, s) => n + s.size, 0),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('the outside-change watch', () => {
  const loose: ExternalChangeTarget = { kind: 'loose', libraryPath: '/lib', libraryId: 'L1', docId: 'a.md', updatedAt: '100' };

  function setUp(answers: (known: string) => string | null = () => null) {
    const fake = fakeEnvironment();
    const ownWrites = new OwnWrites();
    const check = vi.fn(async (_p: string, _l: string, _d: string, known: string) => answers(known));
    const checkWorkbook = vi.fn(async () => {});
    const refreshReview = vi.fn();
    const poller = new ExternalChangePoller({ check, checkWorkbook, refreshReview, ownWrites }, fake.env);
    return { fake, ownWrites, check, checkWorkbook, refreshReview, poller };
  }

  it('checks at once, every minute and when the window comes back, with the last known time', async () => {
    const { fake, check, refreshReview, poller } = setUp((known) => (known === '100' ? '150' : null));
    poller.retarget(loose, true);
    await flush();
    expect(check).toHaveBeenLastCalledWith('/lib', 'L1', 'a.md', '100');
    expect(refreshReview).not.toHaveBeenCalled();
    fake.tick();
    await flush();
    expect(check).toHaveBeenLastCalledWith('/lib', 'L1', 'a.md', '150');
    fake.env.visibilityState = 'hidden';
    fake.fire('focus');
    expect(check).toHaveBeenCalledTimes(2);
    fake.env.visibilityState = 'visible';
    fake.fire('visibilitychange');
    fake.fire('focus');
    await flush();
    expect(check).toHaveBeenCalledTimes(4);
    // Another process may have filed a change: the review is read again too.
    expect(refreshReview).toHaveBeenCalledTimes(3);
    poller.retarget(null, true);
    expect(fake.active()).toBe(0);
  });

  it('runs the session check for a workbook and nothing outside the desktop shell', async () => {
    const { check, checkWorkbook, poller, fake } = setUp();
    poller.retarget({ kind: 'workbook', workbookPath: '/lib/B.vorn' }, true);
    expect(checkWorkbook).toHaveBeenCalledWith('/lib/B.vorn');
    poller.retarget(loose, false);
    await flush();
    expect(check).not.toHaveBeenCalled();
    expect(fake.active()).toBe(0);
  });

  it('never files the page\'s own save: checks wait for it and then use the time it ended with', async () => {
    // The back end's file time: the save moves it from 100 to 200.
    let fileTime = '100';
    const filed: string[] = [];
    const { ownWrites, check, poller, fake } = setUp((known) => {
      if (known === fileTime) return null;
      filed.push(known);
      return fileTime;
    });
    poller.retarget(loose, true);
    await flush();
    let release!: () => void;
    const saved = ownWrites.write('a.md', async () => {
      fileTime = '200';
      await new Promise<void>((r) => (release = r));
      return { result: 'ok', updatedAt: '200' };
    });
    // A poll between the save and the relist: held back.
    fake.tick();
    fake.fire('focus');
    await flush();
    expect(check).toHaveBeenCalledTimes(1);
    release();
    await expect(saved).resolves.toBe('ok');
    expect(poller.knownTime).toBe('200');
    fake.tick();
    await flush();
    expect(check).toHaveBeenLastCalledWith('/lib', 'L1', 'a.md', '200');
    expect(filed).toEqual([]);
  });

  it('lets a write wait for a check already under way', async () => {
    const ownWrites = new OwnWrites();
    const order: string[] = [];
    let answer!: () => void;
    const checking = ownWrites.check('a.md', () => new Promise<string>((r) => (answer = () => r('t')))).then(() => order.push('check'));
    const writing = ownWrites.write('a.md', async () => {
      order.push('write');
      return { result: null, updatedAt: null };
    });
    await flush();
    expect(order).toEqual([]);
    answer();
    await Promise.all([checking, writing]);
    expect(order).toEqual(['check', 'write']);
    expect(await ownWrites.check('b.md', async () => 'other')).toBe('other');
  });
});
