import { describe, expect, it, vi } from 'vitest';
import type { LibraryItem } from '../libraries';
import { destinationFromChosen } from './destination';
import { WorkbookBadPasswordError, WorkbookConflictError, WorkbookPasswordRequiredError } from './errors';
import { planNoteImport, resolveInside } from './noteImport';
import { openWorkbookWithPassword } from './openFlows';
import { WorkbookSessionsState } from './sessionsState';
import { manager } from './testing';

describe('importing a note with its images', () => {
  it('flattens climbing links into assets, keeps plain ones, and leaves the rest as links', () => {
    const markdown = [
      '![one](../pics/a.png)',
      '![two](../other/a.png)',
      '![three](img/b.png)',
      '![four](./img/c.png)',
      '![web](https://example.com/x.png)',
      '![anchor](#top)',
      '![doc](../docs/readme.txt)',
      '![out](../../outside.png)',
      '![again](../pics/a.png)',
    ].join('\n');
    const plan = planNoteImport(markdown, 'notes');
    expect(plan.copies).toEqual([
      { target: '../pics/a.png', from: 'pics/a.png', to: 'assets/a.png' },
      { target: '../other/a.png', from: 'other/a.png', to: 'assets/2-a.png' },
      { target: 'img/b.png', from: 'notes/img/b.png', to: 'img/b.png' },
      { target: './img/c.png', from: 'notes/img/c.png', to: 'img/c.png' },
    ]);
    expect(plan.leftAsLinks).toEqual(['../docs/readme.txt', '../../outside.png']);
    expect(plan.markdown.split('\n')).toEqual([
      '![one](assets/a.png)',
      '![two](assets/2-a.png)',
      '![three](img/b.png)',
      '![four](./img/c.png)',
      '![web](https://example.com/x.png)',
      '![anchor](#top)',
      '![doc](../docs/readme.txt)',
      '![out](../../outside.png)',
      '![again](assets/a.png)',
    ]);
  });

  it('encodes the new link and decodes the old one', () => {
    const plan = planNoteImport('![x](../My%20Pics/a%20b.png)', 'notes');
    expect(plan.copies).toEqual([{ target: '../My%20Pics/a%20b.png', from: 'My Pics/a b.png', to: 'assets/a b.png' }]);
    expect(plan.markdown).toBe('![x](assets/a%20b.png)');
  });

  it.each([
    ['notes', '../pics/a.png', 'pics/a.png'],
    ['', '../pics/a.png', null],
    ['notes', '/etc/x.png', null],
    ['notes', 'C:/x.png', null],
    ['a/b', '..\\..\\c.png', 'c.png'],
  ])('in %j, %s resolves to %j', (folder, path, expected) => {
    expect(resolveInside(folder, path)).toBe(expected);
  });
});

describe('the workspace view of open workbooks', () => {
  const item = (id: string, name: string): LibraryItem => ({ id, name, kind: 'note', document: { rows: [], markdown: '' }, updatedAt: '0' });

  it('a relist that started before a document was created does not drop it', async () => {
    let listed = [item('doc-1', 'One')];
    let releaseSlow!: () => void;
    let slow = false;
    const back = manager({
      vorn_save_workbook: () => ({ status: 'saved', newMtime: '2' }),
      vorn_list_workbook_documents: () => {
        const answer = listed;
        return slow ? new Promise((r) => (releaseSlow = () => r(answer))) : answer;
      },
      vorn_update_workbook_document: () => null,
      vorn_create_workbook_document: () => {
        listed = [...listed, item('doc-2', 'Two')];
        return item('doc-2', 'Two');
      },
    });
    const state = new WorkbookSessionsState(back.sessions, back.invoke);
    await state.openWorkbookTabs('/w/Plan.vorn', 'Plan');
    slow = true;
    // The save's relist starts now, with the list of before, and answers late.
    const stale = listed;
    await state.saveWorkbookDocument('/w/Plan.vorn::doc-1', { rows: [], markdown: 'x' });
    slow = false;
    await state.createWorkbookDocument('/w/Plan.vorn', 'note');
    expect(stale).toHaveLength(1);
    releaseSlow();
    await new Promise((r) => setTimeout(r, 0));
    expect(state.getNamespacedItems('/w/Plan.vorn').map((i) => i.id)).toEqual(['/w/Plan.vorn::doc-1', '/w/Plan.vorn::doc-2']);
  });

  it('a save that filed documents for review reports them by name and keeps the workbook changed', async () => {
    const back = manager({
      vorn_list_workbook_documents: () => [item('doc-1', 'One')],
      vorn_update_workbook_document: () => null,
      vorn_save_workbook: () => ({ status: 'conflictStaged', conflictedDocIds: ['doc-1'], newMtime: '5' }),
    });
    const state = new WorkbookSessionsState(back.sessions, back.invoke);
    await state.openWorkbookTabs('/w/Plan.vorn', 'Plan');
    const failure = await state.saveWorkbookDocument('/w/Plan.vorn::doc-1', { rows: [], markdown: 'x' }).catch((e) => e);
    expect(failure).toBeInstanceOf(WorkbookConflictError);
    // The page opens this document's review: it never asks to save again over it.
    expect(failure.message).toBe(
      'Another copy of this workbook changed "One". Those changes are waiting for your review; your own changes are kept.',
    );
    expect(failure.message).not.toMatch(/save again/);
    expect(failure.tabIds).toEqual(['/w/Plan.vorn::doc-1']);
    expect(back.sessions.findSession('/w/Plan.vorn')?.isDirty).toBe(true);
  });

  it('the session remembers comments and accepted reviews it holds until a save writes them', async () => {
    const back = manager({ vorn_save_workbook: () => ({ status: 'saved', newMtime: '6', message: 'Changes another program made were taken into it.' }) });
    const notices: string[] = [];
    back.sessions.listenNotices((n) => notices.push(n.message));
    await back.sessions.getOrOpenSession('/w/Plan.vorn');
    back.sessions.markSessionDirty('/w/Plan.vorn', 'comments');
    back.sessions.markSessionDirty('/w/Plan.vorn', 'review');
    expect(back.sessions.heldChanges('/w/Plan.vorn')).toEqual(['comments', 'review']);
    await back.sessions.saveSession('/w/Plan.vorn');
    expect(back.sessions.heldChanges('/w/Plan.vorn')).toEqual([]);
    expect(notices).toEqual(['Changes another program made were taken into it.']);
  });

  it('a tab id without "::" or an unopened workbook fails with its text', async () => {
    const state = new WorkbookSessionsState(manager({}).sessions, vi.fn());
    await expect(state.saveWorkbookDocument('notes/a.md', { rows: [] })).rejects.toThrow('Not a workbook tab id: notes/a.md');
    await expect(state.createWorkbookDocument('/w/Gone.vorn', 'note')).rejects.toThrow('Workbook session not open: /w/Gone.vorn');
  });
});

describe('the unlock loop', () => {
  it('asks until the password fits, with the error after a wrong one; the workbook is marked encrypted', async () => {
    const attempts: (string | null | undefined)[] = [];
    const asked: unknown[] = [];
    const markEncrypted = vi.fn();
    const answers = ['wrong', 'right'];
    const items = await openWorkbookWithPassword(
      {
        openWorkbookTabs: async (_a, _n, password) => {
          attempts.push(password);
          if (!password) throw new WorkbookPasswordRequiredError();
          if (password !== 'right') throw new WorkbookBadPasswordError();
          return [];
        },
        askPassword: async (request) => (asked.push(request), answers.shift() ?? null),
        markEncrypted,
      },
      '/w/Plan.vorn',
      'Plan',
    );
    expect(items).toEqual([]);
    expect(attempts).toEqual([null, 'wrong', 'right']);
    expect(asked).toEqual([
      { mode: 'unlock', workbookName: 'Plan', error: null },
      { mode: 'unlock', workbookName: 'Plan', error: "That password didn't work.", refused: 'wrong' },
    ]);
    expect(markEncrypted).toHaveBeenCalledWith('/w/Plan.vorn');
  });

  it('a cancelled prompt opens nothing; other errors reach the caller', async () => {
    const deps = {
      openWorkbookTabs: async () => {
        throw new WorkbookPasswordRequiredError();
      },
      askPassword: async () => null,
      markEncrypted: vi.fn(),
    };
    expect(await openWorkbookWithPassword(deps, '/w/Plan.vorn', 'Plan')).toBeNull();
    deps.openWorkbookTabs = async () => {
      throw 'Workbook does not exist';
    };
    await expect(openWorkbookWithPassword(deps, '/w/Plan.vorn', 'Plan')).rejects.toBe('Workbook does not exist');
  });
});

describe('the destination of a new workbook', () => {
  it.each([
    ['/d/Plan', { destPath: '/d/Plan.vorn', name: 'Plan' }],
    ['C:\\d\\Plan.VORN', { destPath: 'C:\\d\\Plan.VORN', name: 'Plan' }],
    ['/d/ .vorn', { destPath: '/d/ .vorn', name: 'Untitled' }],
  ])('%s', (chosen, expected) => {
    expect(destinationFromChosen(chosen)).toEqual(expected);
  });
});
