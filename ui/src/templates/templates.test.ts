import { describe, expect, it, vi } from 'vitest';
import type { Library } from '../foundation';
import { LibraryRepository, type LibraryItem } from '../libraries';
import type { OpenWorkbookSession } from '../workbooks/sessionManager';
import {
  importableTemplateName,
  importedTemplatesMessage,
  nextWorkbookTemplateName,
  parseTemplateTabId,
  relativePathInside,
  templateTabId,
  templateWorkbookOpenPath,
  templatesLocationOf,
  templatesRootedRemote,
} from './locations';
import { TemplatesService, type TemplatesDeps } from './TemplatesService';
import { templateFlows, type TemplateFlowDeps } from './templateFlows';

describe('template locations', () => {
  it.each([
    [undefined, '.vorn/Templates'],
    ['  ', '.vorn/Templates'],
    ['../shared', '.vorn/Templates'],
    ['Team/../../x', '.vorn/Templates'],
    ['/Team/Templates', '.vorn/Templates'],
    ['C:\\Templates', '.vorn/Templates'],
    ['Team/Templates/', 'Team/Templates'],
    ['Team\\Templates', 'Team/Templates'],
  ])('templatesLocation %s is used as %s', (location, expected) => {
    expect(templatesLocationOf({ templatesLocation: location })).toBe(expected);
  });

  it.each([
    ['C:\\Lib', 'c:/lib/Templates', 'Templates'],
    ['C:\\Lib', 'C:\\Lib', ''],
    ['C:\\Lib', 'C:/Lib/', ''],
    ['C:\\Lib', 'C:/Other', null],
    ['/home/me/lib', '/home/me/lib/a/b', 'a/b'],
    ['/home/me/lib', '/home/me/Lib/a', null],
    ['/home/me/lib', '/home/me/library', null],
    ['/home/me/lib', '/home/me/lib/a/../b', null],
  ])('relativePathInside(%s, %s) = %s', (base, path, expected) => {
    expect(relativePathInside(base, path)).toBe(expected);
  });

  it.each([
    ['template::lib:::x.md', { scope: 'library', libraryId: null, itemId: 'x.md' }],
    ['template::personal::Notes/a.md', { scope: 'personal', libraryId: null, itemId: 'Notes/a.md' }],
    ['template::lib:L1::a::b.md', { scope: 'library', libraryId: 'L1', itemId: 'a::b.md' }],
    ['template::team::x.md', null],
    ['template::personal', null],
    ['/lib/a.vorn::doc-1', null],
  ])('template tab id %s', (id, expected) => expect(parseTemplateTabId(id)).toEqual(expected));

  it('tab ids round-trip', () => {
    expect(templateTabId('library', 'L1', 'a.md')).toBe('template::lib:L1::a.md');
    expect(templateTabId('library', null, 'a.md')).toBe('template::lib:::a.md');
    expect(templateTabId('personal', 'L1', 'a.md')).toBe('template::personal::a.md');
  });

  it('template workbook addresses of the three kinds of folder', () => {
    const folders = { personal: '/app/Templates', library: '/lib/.vorn/Templates', remoteLibraryId: null, location: '.vorn/Templates' };
    expect(templateWorkbookOpenPath(folders, 'personal', 'Plan.vorn')).toBe('/app/Templates/Plan.vorn');
    expect(templateWorkbookOpenPath(folders, 'library', 'Plan.vorn')).toBe('/lib/.vorn/Templates/Plan.vorn');
    expect(templateWorkbookOpenPath({ ...folders, library: null, remoteLibraryId: 'R 1' }, 'library', 'Plan.vorn')).toBe(
      'remote://R%201/.vorn%2FTemplates%2FPlan.vorn',
    );
    expect(templatesRootedRemote({ accountId: 'a', service: 's', config: { root: '/Shared/Docs/' } }, 'Team/T').config.root).toBe('/Shared/Docs/Team/T');
    expect(templatesRootedRemote({ accountId: 'a', service: 's', config: {} }, '.vorn/Templates').config.root).toBe('/.vorn/Templates');
  });

  it.each([
    [[], 'New Workbook'],
    [['New Workbook'], 'New Workbook 1'],
    [['New Workbook', 'New Workbook 1'], 'New Workbook 2'],
    [['New Workbook', 'New Workbook 2'], 'New Workbook 1'],
  ])('a new workbook template beside %j is %s', (used, name) => expect(nextWorkbookTemplateName(used)).toBe(name));

  it.each([
    ['/in/a.txt', null],
    ['/in/b.md', 'b.md'],
    ['C:\\in\\Plan.VORN', 'Plan.VORN'],
    ['/in/notes.markdown', null],
  ])('import of %s', (path, name) => expect(importableTemplateName(path)).toBe(name));

  it.each([
    [0, 'Imported 0 templates.'],
    [1, 'Imported 1 template.'],
    [2, 'Imported 2 templates.'],
  ])('message for %i', (n, text) => expect(importedTemplatesMessage(n)).toBe(text));
});

// A template folder on a fake disk: files by path, listed by the library commands.
function fakeDisk(files: Record<string, string>) {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    const root = String(args.libraryPath ?? '');
    if (cmd === 'vorn_list_items' || cmd === 'vorn_list_item_summaries') {
      return Object.keys(files)
        .filter((p) => p.startsWith(`${root}/`))
        .map((p) => {
          const id = p.slice(root.length + 1);
          const kind = id.endsWith('.vorn') ? 'workbook' : id.endsWith('.md') ? 'note' : 'other';
          return { id, name: id.replace(/\.(md|vorn)$/, ''), kind, document: { tags: [], rows: [], markdown: files[p] }, updatedAt: '1' };
        });
    }
    if (cmd === 'vorn_list_folders') return [];
    if (cmd === 'vorn_create_item_in_folder') {
      let n = 1;
      while (files[`${root}/New Note ${n}.md`] !== undefined) n++;
      files[`${root}/New Note ${n}.md`] = '';
      return { id: `New Note ${n}.md`, name: `New Note ${n}`, kind: 'note', document: { tags: [], rows: [], markdown: '' }, updatedAt: '1' };
    }
    if (cmd === 'vorn_copy_file') {
      files[String(args.destination)] = files[String(args.source)] ?? 'copied';
      return null;
    }
    if (cmd === 'vorn_list_workbooks') {
      const folder = String(args.folderPath);
      return Object.keys(files)
        .filter((p) => p.startsWith(`${folder}/`) && p.endsWith('.vorn'))
        .map((path) => ({ path, name: path, isWorkbook: true, updatedAt: '1' }));
    }
    throw new Error(`unexpected ${cmd}`);
  });
  return { files, calls, invoke };
}

function serviceOver(disk: ReturnType<typeof fakeDisk>, manifests: Record<string, { id: string; name: string; kind: string }[]> = {}) {
  const open = new Set<string>();
  const created: string[] = [];
  const deps: TemplatesDeps = {
    invoke: disk.invoke as never,
    requireAppDir: async () => '/app',
    sessions: {
      isSessionOpen: (a) => open.has(a),
      getOrOpenSession: async (address) => {
        const documents = manifests[address];
        if (!documents) throw new Error('Password required');
        open.add(address);
        return { workbookPath: address, contentDir: '/tmp/s', manifest: { version: 1, id: 'w', documents }, isDirty: false } as OpenWorkbookSession;
      },
      closeSession: async (a) => void open.delete(a),
    },
    createTemplateWorkbook: async (address) => {
      created.push(address);
      disk.files[address] = 'workbook';
      return address;
    },
    makeRepository: ({ libraryPath, remote }) =>
      new LibraryRepository({ adapter: { read: () => null, write: () => {} }, libraryPath, remote, isTemplates: true, desktop: true, invoke: disk.invoke as never }),
    warn: () => {},
  };
  return { service: new TemplatesService(deps), open, created };
}

const lib: Library = { id: 'L1', name: 'Team', path: '/lib' };

describe('templates service', () => {
  it('lists both scopes and offers notes, workbooks and the lists inside workbooks, personal first', async () => {
    const disk = fakeDisk({
      '/app/Templates/Meeting.md': '# Meeting',
      '/app/Templates/Plan.vorn': '',
      '/app/Templates/readme.txt': '',
      '/lib/.vorn/Templates/Brief.md': '',
      '/lib/.vorn/Templates/Locked.vorn': '',
    });
    const { service, open } = serviceOver(disk, {
      '/app/Templates/Plan.vorn': [
        { id: 'doc-a', name: 'Intro', kind: 'note' },
        { id: 'doc-b', name: 'Steps', kind: 'list' },
      ],
    });
    open.add('/app/Templates/Plan.vorn');
    await service.setInputs({ desktop: true, appDir: '/app', activeLibrary: lib, libraries: [lib] });
    const s = service.getSnapshot();
    expect(s.personal.items.map((i) => i.id)).toEqual(['Meeting.md', 'Plan.vorn']);
    expect(s.noteTemplateChoices.map((c) => [c.doc.name, c.source, c.sourceLibraryId])).toEqual([
      ['Meeting', 'personal', 'personal'],
      ['Brief', 'library', 'L1'],
    ]);
    expect(s.workbookTemplateChoices.map((c) => c.workbook.path)).toEqual(['/app/Templates/Plan.vorn', '/lib/.vorn/Templates/Locked.vorn']);
    // The encrypted one offers no lists; the one the user had open stays open.
    expect(s.listDocTemplateChoices).toEqual([{ workbookPath: '/app/Templates/Plan.vorn', doc: { id: 'doc-b', name: 'Steps (Plan)' }, source: 'personal' }]);
    expect(open.has('/app/Templates/Plan.vorn')).toBe(true);
    expect(service.libraryScopeLabel).toBe('Team templates');
    // Template folders are listed without the starter documents of a new library.
    expect(disk.calls.filter(([c]) => c === 'vorn_list_items').every(([, a]) => a.seedIfEmpty === false)).toBe(true);
  });

  it('offers each source\'s workbooks by name, numbers in order', async () => {
    const disk = fakeDisk({ '/app/Templates/New Workbook 1.vorn': '', '/app/Templates/New Workbook.vorn': '', '/app/Templates/New Workbook 10.vorn': '', '/app/Templates/New Workbook 2.vorn': '' });
    const { service } = serviceOver(disk);
    await service.setInputs({ desktop: true, appDir: '/app', activeLibrary: null, libraries: [] });
    expect(service.getSnapshot().workbookTemplateChoices.map((c) => c.workbook.name)).toEqual(['New Workbook', 'New Workbook 1', 'New Workbook 2', 'New Workbook 10']);
  });

  it('a new workbook template next to New Workbook and New Workbook 1 is New Workbook 2.vorn', async () => {
    const disk = fakeDisk({ '/app/Templates/New Workbook.vorn': '', '/app/Templates/New Workbook 1.vorn': '' });
    const { service, created } = serviceOver(disk);
    await service.setInputs({ desktop: true, appDir: '/app', activeLibrary: null, libraries: [] });
    expect(await service.createWorkbook('personal')).toBe('/app/Templates/New Workbook 2.vorn');
    expect(created).toEqual(['/app/Templates/New Workbook 2.vorn']);
    expect(service.getSnapshot().personal.items.map((i) => i.name)).toContain('New Workbook 2');
  });

  it('imports only Markdown and workbook files and counts them', async () => {
    const disk = fakeDisk({ '/in/a.txt': 'a', '/in/b.md': 'b', '/in/c.md': 'c' });
    const { service } = serviceOver(disk);
    await service.setInputs({ desktop: true, appDir: '/app', activeLibrary: null, libraries: [] });
    expect(await service.importTemplates('personal', ['/in/a.txt', '/in/b.md', '/in/c.md'])).toEqual({ copied: 2, renamed: [] });
    expect(Object.keys(disk.files).filter((p) => p.startsWith('/app/Templates/'))).toEqual(['/app/Templates/b.md', '/app/Templates/c.md']);
    await expect(service.importTemplates('library', ['/in/b.md'])).rejects.toThrow('The template library is unavailable.');
  });

  it('imports a template whose name is taken under the next free name, keeping both, and says so', async () => {
    const disk = fakeDisk({ '/app/Templates/Meeting notes.md': 'edited', '/app/Templates/meeting notes 1.md': 'older', '/in/Meeting notes.md': 'new' });
    const { service } = serviceOver(disk);
    await service.setInputs({ desktop: true, appDir: '/app', activeLibrary: null, libraries: [] });
    const result = await service.importTemplates('personal', ['/in/Meeting notes.md']);
    expect(result).toEqual({ copied: 1, renamed: [{ from: 'Meeting notes.md', to: 'Meeting notes 2.md' }] });
    expect([disk.files['/app/Templates/Meeting notes.md'], disk.files['/app/Templates/Meeting notes 2.md']]).toEqual(['edited', 'new']);
    expect(importedTemplatesMessage(result.copied, result.renamed)).toBe(
      'Imported 1 template. "Meeting notes" was already a template, so both are kept: the imported one is "Meeting notes 2".',
    );
  });

  it('a new note template in an empty folder is the only file made there', async () => {
    const disk = fakeDisk({});
    const { service } = serviceOver(disk);
    await service.setInputs({ desktop: true, appDir: '/app', activeLibrary: null, libraries: [] });
    expect((await service.createNote('personal')).name).toBe('New Note 1');
    expect(disk.calls.map(([cmd]) => cmd)).not.toContain('vorn_create_item');
    expect(Object.keys(disk.files)).toEqual(['/app/Templates/New Note 1.md']);
  });

  it('a template note opens under its tab id with its text, and saves back into its folder', async () => {
    const disk = fakeDisk({ '/lib/.vorn/Templates/Brief.md': '# Brief' });
    const { service } = serviceOver(disk);
    await service.setInputs({ desktop: true, appDir: null, activeLibrary: lib, libraries: [lib] });
    const id = service.tabIdFor('library', 'Brief.md');
    expect(id).toBe('template::lib:L1::Brief.md');
    expect(service.resolveTemplateItem(id)).toMatchObject({ id, name: 'Brief', kind: 'note' });
    expect(service.personalEnabled).toBe(false);
    expect(service.getNamespacedTemplateItems(id).map((i) => i.id)).toEqual([id]);
    await expect(service.saveTemplateDocument('Brief.md', { tags: [], rows: [], markdown: '' })).rejects.toThrow('Not a template tab id: Brief.md');
  });

  it('outside the desktop shell nothing is listed', async () => {
    const disk = fakeDisk({ '/app/Templates/Meeting.md': '' });
    const { service } = serviceOver(disk);
    await service.setInputs({ desktop: false, appDir: '/app', activeLibrary: lib, libraries: [lib] });
    expect([service.enabled, service.getSnapshot().personal.items.length, disk.calls.length]).toEqual([false, 0, 0]);
  });
});

describe('a workbook from a template', () => {
  const choice = { workbook: { path: '/app/Templates/Plan.vorn', name: 'Plan', isWorkbook: true as const, updatedAt: '1' }, source: 'personal' as const, sourceLibraryId: 'personal' };
  function flows(disk: ReturnType<typeof fakeDisk>, chosen: string | null) {
    const alerts: string[] = [];
    const created: string[] = [];
    const deps: TemplateFlowDeps = {
      invoke: disk.invoke as never,
      requireAppDir: async () => '/app',
      alert: (t) => void alerts.push(t),
      loadNoteMarkdown: async () => '',
      createLibraryNote: async () => {},
      importWorkbookNote: async () => ({}) as LibraryItem,
      copyDocumentFromTemplateWorkbook: async () => ({}) as LibraryItem,
      openTab: () => {},
      nameNewList: async () => {},
      library: () => lib,
      libraries: () => [lib],
      destination: { libraryFolder: '/lib', documentsDir: async () => null, saveDialog: async () => chosen },
      afterWorkbookCreated: async () => void created.push('done'),
    };
    return { run: templateFlows(deps), alerts, created };
  }

  it('refuses a destination that already holds the workbook (any case)', async () => {
    const disk = fakeDisk({ '/app/Templates/Plan.vorn': 'T', '/lib/plan.vorn': 'old' });
    const f = flows(disk, '/lib/Plan.vorn');
    await f.run.workbookFromTemplate(choice);
    expect(f.alerts).toEqual(['Failed to create workbook from template: Workbook already exists']);
    expect(disk.files['/lib/plan.vorn']).toBe('old');
  });

  it('copies the template to the chosen place', async () => {
    const disk = fakeDisk({ '/app/Templates/Plan.vorn': 'T' });
    const f = flows(disk, '/lib/Q3 plan');
    await f.run.workbookFromTemplate(choice);
    expect([disk.files['/lib/Q3 plan.vorn'], f.created, f.alerts]).toEqual(['T', ['done'], []]);
  });
});
