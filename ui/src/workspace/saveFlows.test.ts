import { describe, expect, it, vi } from 'vitest';
import {
  CONFLICT_STAGED_TEXT,
  autosaveFailedText,
  autosaveTick,
  closeTabNow,
  closeWorkbookNow,
  continueUnsaved,
  discardAlsoDropsText,
  isSaveChord,
  noWorkbookSessions,
  quit,
  quitAnywayText,
  requestCloseTab,
  saveDocumentForTab,
  saveFailedText,
  unableToSaveText,
  type ContinueDeps,
} from './saveFlows';
import type { WorkbookSessions } from '../workbooks';

interface Item {
  id: string;
  kind: string;
}

function saveDeps(overrides: Partial<Parameters<typeof saveDocumentForTab<Item>>[0]> = {}) {
  const events: string[] = [];
  const deps = {
    draftOf: (id: string) => (id === 'none' ? undefined : { rows: [{ id: 'r1' }], markdown: 'x' }),
    resolveItem: (id: string) => (id === 'unknown' ? undefined : { id, kind: id.endsWith('.json') ? 'list' : 'note' }),
    isList: (item: Item) => item.kind === 'list',
    validateRows: async () => ({ valid: true, errors: [] }),
    route: async (id: string) => {
      events.push(`route ${id}`);
    },
    markSaved: (id: string) => events.push(`saved ${id}`),
    alert: (text: string) => events.push(`alert ${text}`),
    ...overrides,
  };
  return { deps, events };
}

describe('saving one document', () => {
  it.each([
    ['a note', 'n.md', true, ['route n.md', 'saved n.md']],
    ['a tab without a draft', 'none', false, []],
    ['an unresolved tab', 'unknown', false, []],
  ])('%s', async (_what, id, result, events) => {
    const { deps, events: seen } = saveDeps();
    expect(await saveDocumentForTab(deps, id)).toBe(result);
    expect(seen).toEqual(events);
  });

  it('an invalid list is not written and says why, one error per line', async () => {
    const { deps, events } = saveDeps({ validateRows: async () => ({ valid: false, errors: ['Row 1: /n bad', 'Row 2: /n bad'] }) });
    expect(await saveDocumentForTab(deps, 'l.json')).toBe(false);
    expect(events).toEqual(['alert Cannot save list:\nRow 1: /n bad\nRow 2: /n bad']);
  });

  it('a storage failure propagates and leaves the tab dirty', async () => {
    const { deps, events } = saveDeps({ route: async () => Promise.reject('Permission denied') });
    await expect(saveDocumentForTab(deps, 'n.md')).rejects.toBe('Permission denied');
    expect(events).toEqual([]);
  });
});

describe('alert texts begin with what failed, then the error text', () => {
  it.each([
    [saveFailedText('Disk full'), 'Failed to save: Disk full'],
    [unableToSaveText(new Error('Locked')), 'Unable to save changes: Locked'],
    [
      autosaveFailedText('Locked'),
      'Autosave could not save your changes: Locked\n\nIf the file is syncing with OneDrive, it may be locked. Your changes are still open in Vorn and autosave will keep trying.',
    ],
    [
      quitAnywayText(['C:\\a\\One.vorn', '/b/Two.vorn']),
      'Changes to One.vorn, Two.vorn could not be saved. The file may be locked (a sync client such as OneDrive can do this) or have changed on disk and be waiting for review.\n\nQuit anyway and lose those changes?',
    ],
  ])('%j', (actual, expected) => {
    expect(actual).toBe(expected);
  });
});

function closeSetup(open: string[], dirty: string[], sessions: Partial<WorkbookSessions> = {}) {
  const state = { open: [...open] };
  const alerts: string[] = [];
  const dialogs: unknown[] = [];
  const deps = {
    openTabIds: () => state.open,
    isDirty: (id: string) => dirty.includes(id),
    sessions: { ...noWorkbookSessions, ...sessions },
    closeTab: (id: string) => {
      state.open = state.open.filter((t) => t !== id);
    },
    alert: (t: string) => alerts.push(t),
    openDialog: (r: unknown) => dialogs.push(r),
  };
  return { deps, state, alerts, dialogs };
}

describe('closing tabs and workbooks', () => {
  it('a clean tab closes, a dirty one asks', async () => {
    const { deps, state, dialogs } = closeSetup(['a', 'b'], ['b']);
    await requestCloseTab(deps, 'a');
    await requestCloseTab(deps, 'b');
    expect(state.open).toEqual(['b']);
    expect(dialogs).toEqual([{ kind: 'tab', tabIds: ['b'] }]);
  });

  it('closing the second-to-last tab of a workbook keeps its session; the last one closes it', async () => {
    const close = vi.fn(async () => 'closed' as const);
    const { deps, state } = closeSetup(['/w.vorn::1', '/w.vorn::2'], [], { closeWorkbookSession: close });
    await closeTabNow(deps, '/w.vorn::1');
    expect(close).not.toHaveBeenCalled();
    await closeTabNow(deps, '/w.vorn::2');
    expect(close).toHaveBeenCalledWith('/w.vorn');
    expect(state.open).toEqual([]);
  });

  it.each([
    ['a locked workbook', async () => Promise.reject('The file is locked'), 'The file is locked'],
    ['a conflicted save', async () => 'conflictStaged' as const, CONFLICT_STAGED_TEXT],
  ])('%s keeps the last tab open', async (_what, closeWorkbookSession, reason) => {
    const { deps, state, alerts } = closeSetup(['/w.vorn::1'], [], { closeWorkbookSession });
    expect(await closeTabNow(deps, '/w.vorn::1')).toBe(false);
    expect(state.open).toEqual(['/w.vorn::1']);
    expect(alerts).toEqual([`Couldn't save "/w.vorn" while closing it: ${reason}\n\nThe tab will stay open so you can try again.`]);
  });

  it('a conflicted save never closes a workbook or its tabs', async () => {
    const { deps, state, alerts } = closeSetup(['/w.vorn::1', 'n.md', '/w.vorn::2'], [], {
      closeWorkbookSession: async () => 'conflictStaged',
    });
    expect(await closeWorkbookNow(deps, '/w.vorn')).toBe(false);
    expect(state.open).toEqual(['/w.vorn::1', 'n.md', '/w.vorn::2']);
    expect(alerts[0]).toMatch(/^Couldn't save "\/w.vorn" while closing it: .*\n\nIts tabs will stay open so you can try again\.$/s);
  });
});

function quitSetup(sessions: Partial<WorkbookSessions>, answers: boolean[]) {
  const events: string[] = [];
  let permission: boolean | null = null;
  const deps = {
    sessions: { ...noWorkbookSessions, ...sessions },
    confirm: async (m: string) => {
      events.push(`ask ${m.split('\n')[0]}`);
      return answers.shift() ?? false;
    },
    log: (event: string, detail: Record<string, unknown>) => events.push(`${event} ${JSON.stringify(detail)}`),
    setClosePermission: (allowed: boolean) => {
      permission = allowed;
    },
    destroyWindow: async () => {
      events.push('destroy');
    },
  };
  return { deps, events, permission: () => permission };
}

describe('quitting', () => {
  it('with every workbook saved the window closes without a question', async () => {
    const { deps, events } = quitSetup({}, []);
    expect(await quit(deps)).toBe(true);
    expect(events).toEqual(['destroy']);
  });

  it.each([
    [false, false, ['ask Changes to a.vorn could not be saved. The file may be locked (a sync client such as OneDrive can do this) or have changed on disk and be waiting for review.', 'quit.unsaved-prompt {"unsaved":["/x/a.vorn"],"quitAnyway":false}']],
    [true, true, ['ask Changes to a.vorn could not be saved. The file may be locked (a sync client such as OneDrive can do this) or have changed on disk and be waiting for review.', 'quit.unsaved-prompt {"unsaved":["/x/a.vorn"],"quitAnyway":true}', 'destroy']],
  ])('an unsaved workbook asks; answer %s quits: %s', async (answer, quits, events) => {
    const { deps, events: seen, permission } = quitSetup({ saveAllWorkbookSessions: async () => ['/x/a.vorn'] }, [answer]);
    expect(await quit(deps)).toBe(quits);
    expect(seen).toEqual(events);
    if (!quits) expect(permission()).toBe(false);
  });

  it('a failed save check asks instead of discarding', async () => {
    const closeAll = vi.fn(async () => {});
    const { deps, events } = quitSetup(
      { saveAllWorkbookSessions: async () => Promise.reject('Session folder unreadable'), closeAllWorkbookSessions: closeAll },
      [false],
    );
    expect(await quit(deps)).toBe(false);
    expect(events[0]).toBe('ask Vorn could not check whether your workbooks were saved: Session folder unreadable');
    expect(closeAll).not.toHaveBeenCalled();
    expect(events).not.toContain('destroy');
  });
});

describe('the unsaved-changes dialog', () => {
  it.each([
    [[], null],
    [['comments'], 'Discard also drops the new comments in this workbook: they are not saved yet.'],
    [
      ['comments', 'review'],
      'Discard also drops the new comments and the review changes you accepted in this workbook: they are not saved yet.',
    ],
    [['review'], 'Discard also drops the review changes you accepted in this workbook: they are not saved yet.'],
  ] as const)('says what Discard also drops of the session (%j)', (held, text) => {
    expect(discardAlsoDropsText(held)).toBe(text);
  });

  function continueSetup(saveResults: Record<string, boolean | string>) {
    const c = closeSetup(['a', 'b'], ['a', 'b']);
    const q = quitSetup({}, []);
    let dismissed = false;
    const saved: string[] = [];
    const deps: ContinueDeps = {
      ...c.deps,
      ...q.deps,
      save: async (id) => {
        const r = saveResults[id] ?? true;
        if (typeof r === 'string') throw r;
        saved.push(id);
        return r;
      },
      dismiss: () => {
        dismissed = true;
      },
    };
    return { deps, c, q, saved, dismissed: () => dismissed };
  }

  it('discarding all and continuing quits without saving those tabs', async () => {
    const t = continueSetup({});
    expect(await continueUnsaved(t.deps, { kind: 'application', tabIds: ['a', 'b'] }, { a: 'discard', b: 'discard' })).toBe(true);
    expect(t.saved).toEqual([]);
    expect(t.q.events).toEqual([
      'close.decisions {"kind":"application","tabs":["a","b"],"decisions":{"a":"discard","b":"discard"}}',
      'destroy',
    ]);
  });

  it('an invalid list marked "save" keeps the dialog open and closes nothing', async () => {
    const t = continueSetup({ a: false });
    expect(await continueUnsaved(t.deps, { kind: 'tab', tabIds: ['a'] }, { a: 'save' })).toBe(false);
    expect(t.c.state.open).toEqual(['a', 'b']);
    expect(t.dismissed()).toBe(false);
  });

  it('a failing save shows "Unable to save changes: " and the dialog stays', async () => {
    const t = continueSetup({ a: 'Disk full' });
    expect(await continueUnsaved(t.deps, { kind: 'tab', tabIds: ['a'] }, { a: 'save' })).toBe(false);
    expect(t.c.alerts).toEqual(['Unable to save changes: Disk full']);
    expect(t.dismissed()).toBe(false);
  });

  it('saving then closing a tab', async () => {
    const t = continueSetup({});
    expect(await continueUnsaved(t.deps, { kind: 'tab', tabIds: ['a'] }, { a: 'save' })).toBe(true);
    expect(t.saved).toEqual(['a']);
    expect(t.c.state.open).toEqual(['b']);
  });
});

describe('autosave tick and the save chord', () => {
  it.each([
    ['the active dirty tab is saved', 'a', ['a'], 1],
    ['a clean active tab is not', 'a', ['b'], 0],
    ['no active tab', null, ['b'], 0],
  ])('%s', async (_what, active, dirty, saves) => {
    const saveActive = vi.fn(async () => true);
    const flush = vi.fn();
    await autosaveTick({ flush, activeTabId: () => active, isDirty: (id) => dirty.includes(id), saveActive, alert: () => {} });
    expect(flush).toHaveBeenCalledOnce();
    expect(saveActive).toHaveBeenCalledTimes(saves);
  });

  it('a failed autosave alerts and leaves the next tick to try again', async () => {
    const alerts: string[] = [];
    await autosaveTick({
      flush: () => {},
      activeTabId: () => 'a',
      isDirty: () => true,
      saveActive: async () => Promise.reject('Locked'),
      alert: (t) => alerts.push(t),
    });
    expect(alerts).toEqual([autosaveFailedText('Locked')]);
  });

  it.each([
    [{ ctrlKey: true, metaKey: false, shiftKey: false, altKey: false, key: 's' }, true],
    [{ ctrlKey: false, metaKey: true, shiftKey: false, altKey: false, key: 'S' }, true],
    [{ ctrlKey: true, metaKey: false, shiftKey: true, altKey: false, key: 'S' }, false],
    [{ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, key: 's' }, false],
  ])('%j saves: %s', (event, expected) => {
    expect(isSaveChord(event)).toBe(expected);
  });
});
