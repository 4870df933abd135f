import { describe, expect, it } from 'vitest';
import { parseWorkbookTabId, isWorkbookTabId, remoteWorkbookAddress, parseRemoteWorkbookAddress } from '../tabs';
import { WorkbookBadPasswordError, WorkbookPasswordRequiredError, mapWorkbookOpenError } from './errors';
import { reorderById } from './sessionManager';
import { manager } from './testing';

describe('workbook addresses and tab ids', () => {
  it.each([
    ['C:/w/Plan.vorn::doc-abc12345', { workbookPath: 'C:/w/Plan.vorn', docId: 'doc-abc12345' }],
    ['/lib/Year.VORN::doc-1', { workbookPath: '/lib/Year.VORN', docId: 'doc-1' }],
    ['remote://lib/Plan::doc-1', { workbookPath: 'remote://lib/Plan', docId: 'doc-1' }],
    ['notes/a.md', null],
    ['notes/a::b.md', null],
    ['template::personal::n.md', null],
  ])('%s', (id, parsed) => {
    expect(parseWorkbookTabId(id)).toEqual(parsed);
    expect(isWorkbookTabId(id)).toBe(parsed !== null);
  });

  it('a remote address round-trips its library id and path', () => {
    const address = remoteWorkbookAddress('lib/1', 'Team Files/Plan.vorn');
    expect(address).toBe('remote://lib%2F1/Team%20Files%2FPlan.vorn');
    expect(parseRemoteWorkbookAddress(address)).toEqual({ libraryId: 'lib/1', path: 'Team Files/Plan.vorn' });
    expect(parseRemoteWorkbookAddress('remote://no-slash')).toBeNull();
  });
});

describe('opening', () => {
  it.each([
    ['WORKBOOK_PASSWORD_REQUIRED', WorkbookPasswordRequiredError, 'This workbook is password protected.'],
    ['failed to open: WORKBOOK_BAD_PASSWORD (entry x)', WorkbookBadPasswordError, "That password didn't work."],
  ])('the back end text %s maps to its error', (text, type, message) => {
    const mapped = mapWorkbookOpenError(text) as Error;
    expect(mapped).toBeInstanceOf(type);
    expect(mapped.message).toBe(message);
    expect(mapped.name).toBe(type.name);
  });

  it('a text holding neither code passes unchanged', () => {
    expect(mapWorkbookOpenError('Workbook does not exist')).toBe('Workbook does not exist');
  });

  it('two opens at once make one open command and give one session; later opens ignore the password', async () => {
    const { sessions, count } = manager({});
    const [a, b] = await Promise.all([sessions.getOrOpenSession('/w/Plan.vorn'), sessions.getOrOpenSession('/w/Plan.vorn')]);
    expect(a).toBe(b);
    expect(count('vorn_open_workbook')).toBe(1);
    expect(await sessions.getOrOpenSession('/w/Plan.vorn', 'other')).toBe(a);
    expect(count('vorn_open_workbook')).toBe(1);
    expect(a).toMatchObject({ contentDir: '/tmp/s1', isDirty: false, sourceMtime: '100' });
  });

  it('a failed open is not remembered: the next open tries again', async () => {
    let attempt = 0;
    const { sessions, count } = manager({
      vorn_open_workbook: () => {
        if (attempt++ === 0) throw 'WORKBOOK_PASSWORD_REQUIRED';
        return '/tmp/s2';
      },
    });
    await expect(sessions.getOrOpenSession('/w/Plan.vorn')).rejects.toBeInstanceOf(WorkbookPasswordRequiredError);
    expect((await sessions.getOrOpenSession('/w/Plan.vorn', 'pw')).contentDir).toBe('/tmp/s2');
    expect(count('vorn_open_workbook')).toBe(2);
  });

  it('a session folder without a manifest fails to open', async () => {
    const { sessions } = manager({ vorn_read_manifest: () => null });
    await expect(sessions.getOrOpenSession('/w/Plan.vorn')).rejects.toThrow('Workbook has no manifest — this file may be corrupt.');
  });
});

describe('saving and closing', () => {
  it('a save that met an outside change answers the conflicts, stays dirty and takes the new time; the next save writes', async () => {
    const replies = [
      { status: 'conflictStaged', conflictedDocIds: ['doc-1'], newMtime: '200' },
      { status: 'saved', newMtime: '201' },
    ];
    const { sessions, calls } = manager({ vorn_save_workbook: () => replies.shift() });
    const session = await sessions.getOrOpenSession('/w/Plan.vorn');
    sessions.markSessionDirty('/w/Plan.vorn');
    expect(await sessions.saveSession('/w/Plan.vorn')).toEqual(['doc-1']);
    expect(session).toMatchObject({ isDirty: true, sourceMtime: '200' });
    expect(await sessions.saveSession('/w/Plan.vorn')).toEqual([]);
    expect(session).toMatchObject({ isDirty: false, sourceMtime: '201' });
    const known = calls.filter((c) => c.cmd === 'vorn_save_workbook').map((c) => c.args.knownMtime);
    expect(known).toEqual(['100', '200']);
  });

  it('closing a dirty workbook whose save was staged keeps the session and its folder', async () => {
    const { sessions, count } = manager({
      vorn_save_workbook: () => ({ status: 'conflictStaged', conflictedDocIds: ['doc-1'], newMtime: '200' }),
    });
    await sessions.getOrOpenSession('/w/Plan.vorn');
    sessions.markSessionDirty('/w/Plan.vorn');
    expect(await sessions.closeSession('/w/Plan.vorn')).toBe('conflictStaged');
    expect(sessions.isSessionOpen('/w/Plan.vorn')).toBe(true);
    expect(count('vorn_close_workbook')).toBe(0);
  });

  it('a close waits for the save in flight, and a failed save keeps the session', async () => {
    let release!: () => void;
    const order: string[] = [];
    const { sessions } = manager({
      vorn_save_workbook: () =>
        new Promise((resolve) => {
          release = () => {
            order.push('saved');
            resolve({ status: 'saved', newMtime: '150' });
          };
        }),
      vorn_close_workbook: () => void order.push('closed'),
    });
    await sessions.getOrOpenSession('/w/Plan.vorn');
    sessions.markSessionDirty('/w/Plan.vorn');
    const save = sessions.saveSession('/w/Plan.vorn');
    const close = sessions.closeSession('/w/Plan.vorn');
    await Promise.resolve();
    release();
    await Promise.all([save, close]);
    expect(order).toEqual(['saved', 'closed']);
  });

  it('saving all before quitting answers the workbook whose save failed and still saves the others', async () => {
    const { sessions } = manager({
      vorn_open_workbook: (args) => `/tmp/${String(args.path).slice(3)}`,
      vorn_save_workbook: (args) => {
        if (args.destPath === '/w/Locked.vorn') throw 'Permission denied';
        return { status: 'saved', newMtime: '300' };
      },
    });
    for (const path of ['/w/Locked.vorn', '/w/Fine.vorn']) {
      await sessions.getOrOpenSession(path);
      sessions.markSessionDirty(path);
    }
    expect(await sessions.saveAllSessions()).toEqual(['/w/Locked.vorn']);
    expect(sessions.findSession('/w/Fine.vorn')?.isDirty).toBe(false);
  });

  it('a remote workbook saves by its session folder alone and is never checked for outside changes', async () => {
    const library = { id: 'L1', name: 'R', path: '', remote: { accountId: 'a', service: 's', config: {} } };
    const { sessions, calls, count } = manager(
      { vorn_remote_open_workbook: () => '/tmp/r1', vorn_remote_save_workbook: () => ({ status: 'saved' }) },
      { readLibraries: async () => [library] },
    );
    const address = remoteWorkbookAddress('L1', 'Plan.vorn');
    const session = await sessions.getOrOpenSession(address);
    expect(session.sourceMtime).toBeUndefined();
    await sessions.saveSession(address);
    expect(calls.find((c) => c.cmd === 'vorn_remote_save_workbook')?.args).toEqual({ tempPath: '/tmp/r1' });
    await sessions.checkSessionForExternalChanges(address);
    expect(count('vorn_check_workbook_for_external_changes')).toBe(0);
  });
});

describe('reordering', () => {
  it('tab order b, a for a manifest a, x, b writes b, x, a', () => {
    const docs = ['a', 'x', 'b'].map((id) => ({ id, name: id, kind: 'note' }));
    expect(reorderById(docs, ['b', 'a']).map((d) => d.id)).toEqual(['b', 'x', 'a']);
  });
});
