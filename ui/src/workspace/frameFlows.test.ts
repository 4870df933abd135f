import { describe, expect, it, vi } from 'vitest';
import { openHandedPath, watchHandedPaths, type OpenPathDeps } from './openPath';
import { workbookFileName } from '../tabs';
import { ListUndoSlot, shouldUndoList } from './listUndo';
import { createNoteFromLink, type NoteFromLinkDeps } from './noteFromLink';
import { settingsBody } from './settings';
import type { LibraryItem } from '../libraries';

const flush = () => new Promise((r) => setTimeout(r, 0));

function pathDeps(pending: unknown, open: (path: string) => Promise<void> = async () => {}) {
  let handler: ((payload: unknown) => void) | null = null;
  const log: string[] = [];
  const deps: OpenPathDeps = {
    takePendingPath: async () => pending,
    listen: async (h) => {
      handler = h;
      return () => {
        handler = null;
        log.push('unlisten');
      };
    },
    openWorkbookFile: async (path) => {
      log.push(`open ${path}`);
      await open(path);
    },
    showFiles: () => log.push('files'),
    warn: () => log.push('warn'),
  };
  return { deps, log, emit: (payload: unknown) => handler?.(payload) };
}

describe('workbook paths handed over by the program', () => {
  it.each([
    ['a pending path opens, then the Files mode shows', '/d/Budget.vorn', ['open /d/Budget.vorn', 'files']],
    ['no pending path does nothing', null, []],
    ['a payload that is not a text is not opened', 42, ['warn']],
  ])('%s', async (_what, pending, expected) => {
    const { deps, log } = pathDeps(pending);
    watchHandedPaths(deps);
    await flush();
    expect(log).toEqual(expected);
  });

  it('the Files mode follows a failed opening too', async () => {
    const { deps, log } = pathDeps(null, async () => Promise.reject('locked'));
    await openHandedPath(deps, '/d/A.vorn');
    expect(log).toEqual(['open /d/A.vorn', 'warn', 'files']);
  });

  it('each event opens its path while watched, none after stopping', async () => {
    const { deps, log, emit } = pathDeps(null);
    const stop = watchHandedPaths(deps);
    await flush();
    emit('/d/One.vorn');
    await flush();
    emit('/d/Two.vorn');
    await flush();
    stop();
    emit('/d/Three.vorn');
    await flush();
    expect(log).toEqual(['open /d/One.vorn', 'files', 'open /d/Two.vorn', 'files', 'unlisten']);
  });

  it('a pending path taken while the watch stopped is still opened, never lost', async () => {
    const { deps, log } = pathDeps('/d/Late.vorn');
    watchHandedPaths(deps)();
    await flush();
    expect(log).toContain('open /d/Late.vorn');
  });

  it.each([
    ['C:\\Books\\Q3 Plan.VORN', 'Q3 Plan'],
    ['/home/u/.vorn', 'Workbook'],
    ['remote://lib/x%20y.vorn', 'x%20y'],
  ])('%s is named %s', (path, name) => {
    expect(workbookFileName(path)).toBe(name);
  });
});

describe('Ctrl+Z for the active list', () => {
  const key = (over: { key?: string; ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean; altKey?: boolean; defaultPrevented?: boolean; target?: EventTarget | null } = {}) => ({
    key: 'z',
    ctrlKey: true,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    defaultPrevented: false,
    target: document.body as EventTarget | null,
    ...over,
  });
  const input = document.createElement('input');
  const dialog = document.createElement('div');
  dialog.setAttribute('role', 'dialog');
  const inDialog = document.createElement('button');
  dialog.appendChild(inDialog);
  const cell = document.createElement('div');

  it.each([
    ['Ctrl+Z on a grid cell', key({ target: cell }), true, true],
    ['Cmd+Z', key({ ctrlKey: false, metaKey: true }), true, true],
    ['Ctrl+Shift+Z', key({ shiftKey: true }), true, false],
    ['Ctrl+Alt+Z', key({ altKey: true }), true, false],
    ['Ctrl+Z inside a text field', key({ target: input }), true, false],
    ['Ctrl+Z inside a dialog', key({ target: inDialog }), true, false],
    ['Ctrl+Z already handled', key({ defaultPrevented: true }), true, false],
    ['Ctrl+Z with nothing to undo', key(), false, false],
    ['Ctrl+Y', key({ key: 'y' }), true, false],
  ])('%s', (_what, event, canUndo, expected) => {
    const slot = new ListUndoSlot();
    slot.hold({ canUndo: () => canUndo, undo: () => {} });
    expect(shouldUndoList(event, slot)).toBe(expected);
  });

  it('without a mounted list nothing is undone; an earlier holder does not clear a later one', () => {
    const slot = new ListUndoSlot();
    expect(shouldUndoList(key(), slot)).toBe(false);
    const first = { canUndo: () => true, undo: vi.fn() };
    const second = { canUndo: () => true, undo: vi.fn() };
    const releaseFirst = slot.hold(first);
    const releaseSecond = slot.hold(second);
    releaseFirst();
    expect(slot.current).toBe(second);
    releaseSecond();
    expect(slot.current).toBeNull();
  });
});

describe('a note from a wiki link to a missing note', () => {
  const item = (id: string, name: string): LibraryItem => ({ id, name, kind: 'note', document: { markdown: '' } as never, updatedAt: '' });
  function deps(over: Partial<NoteFromLinkDeps> = {}) {
    const calls: string[] = [];
    const d: NoteFromLinkDeps = {
      create: async (folder) => (calls.push(`create "${folder}"`), item(folder ? `${folder}/New Note 1.md` : 'New Note 1.md', 'New Note 1')),
      rename: async (id, name) => {
        calls.push(`rename ${id} ${name}`);
        const folder = id.includes('/') ? id.slice(0, id.lastIndexOf('/') + 1) : '';
        return [item('Other/Ideas.md', name), item(`${folder}${name}.md`, name)];
      },
      setItems: () => calls.push('items'),
      refreshMetadata: () => calls.push('titles'),
      markStale: () => calls.push('stale'),
      openTab: (id) => calls.push(`open ${id}`),
      alert: (t) => calls.push(`alert ${t}`),
      errorText: String,
      ...over,
    };
    return { d, calls };
  }

  it.each([
    ['beside the active note', 'Plans/Week.md', 'Plans/Ideas.md', 'create "Plans"'],
    ['at the root without an active document', null, 'Ideas.md', 'create ""'],
  ])('is created %s, named by the link and opened', async (_what, active, expectedId, created) => {
    const { d, calls } = deps();
    await expect(createNoteFromLink(d, '  Ideas ', active)).resolves.toBe(expectedId);
    expect(calls).toEqual([created, expect.stringContaining('rename'), 'items', 'titles', 'stale', `open ${expectedId}`]);
  });

  it('a blank title creates nothing; a failure says what failed', async () => {
    const blank = deps();
    await expect(createNoteFromLink(blank.d, '   ', null)).resolves.toBeNull();
    expect(blank.calls).toEqual([]);
    const failing = deps({ create: async () => Promise.reject('Disk full') });
    await expect(createNoteFromLink(failing.d, 'Ideas', null)).resolves.toBeNull();
    expect(failing.calls).toEqual(['alert Failed to create note: Disk full']);
  });
});

describe('settings page bodies', () => {
  it.each([
    [{ scope: 'app', category: 'templates' }, { kind: 'templates' }],
    [{ scope: 'app', category: 'slack' }, { kind: 'integration', category: 'slack' }],
    [{ scope: 'app', category: 'plugins' }, { kind: 'integration', category: 'plugins' }],
    [{ scope: 'app', category: 'assistant' }, { kind: 'assistant' }],
    [{ scope: 'library', libraryId: 'a', section: 'optionSets' }, { kind: 'optionSets', libraryId: 'a' }],
    [{ scope: 'library', libraryId: 'a', section: 'participants' }, { kind: 'library', libraryId: 'a', section: 'participants' }],
  ] as const)('%j shows %j', (selection, body) => {
    expect(settingsBody(selection)).toEqual(body);
  });
});
