import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { APP_DIR_MISSING, ensureAppDir, getDefaultAppDir, requireAppDir } from './appDir';
import { formatDiagnosticDetail, logDiagnostic } from './diagnostics';
import { ID_ALPHABET, randomId, stableId } from './ids';
import { invokeCommand, writesSent } from './invoke';
import { fileUrlToPath, normalizeLinkTarget, openExternalUrl } from './links';
import { confirmAction } from './platform';
import {
  type Bookmark,
  findBookmark,
  readBookmarks,
  readLibraries,
  writeBookmarks,
  writeLibraries,
} from './registry';
import { installFakeBridge, removeFakeBridge } from './testing';
import { getAppInfo } from './appInfo';
import { harnessToken, isDesktopShell, NOT_IN_SHELL } from './transport';
import { hasStoragePermission, listFiles, listWorkbooks, getExternalStorageRoot } from './wrappers';

beforeEach(() => {
  localStorage.clear();
  removeFakeBridge();
});
afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('identifiers', () => {
  // Reference values: SHA-256 of the trimmed, lower-cased UTF-8 text, first 48 bits.
  it.each([
    ['alice@example.com', '_usO6VmE'],
    ['  ALICE@Example.COM \n', '_usO6VmE'],
    ['bob@x.org', 'jrAffFUu'],
    ['Zoë@Example.com', 'L1Y9dtgh'],
    ['', 'ux34GfZy'],
  ])('stableId(%j) is %s', async (text, expected) => {
    expect(await stableId(text)).toBe(expected);
  });

  it.each([
    [undefined, 8],
    [32, 32],
    [1, 1],
  ])('randomId(%s) has %i characters of the alphabet', (length, expected) => {
    const id = randomId(length);
    expect(id).toHaveLength(expected);
    for (const ch of id) expect(ID_ALPHABET).toContain(ch);
  });

  it('maps each byte modulo 64', () => {
    const fill = (a: Uint8Array) => (a.set([0, 63, 64, 255]), a);
    vi.spyOn(globalThis.crypto, 'getRandomValues').mockImplementation(fill as typeof crypto.getRandomValues);
    expect(randomId(4)).toBe('0_0_');
  });
});

describe('shell detection', () => {
  it.each([
    ['#token=abc_DEF-1', 'abc_DEF-1'],
    ['#x=1&token=t0k', 't0k'],
    ['#token=', null],
    ['#tokens=abc', null],
    ['', null],
  ])('harnessToken(%j) is %j', (hash, expected) => {
    expect(harnessToken(hash)).toBe(expected);
  });

  it('is checked on every call, not cached', () => {
    expect(isDesktopShell()).toBe(false);
    installFakeBridge();
    expect(isDesktopShell()).toBe(true);
    removeFakeBridge();
    expect(isDesktopShell()).toBe(false);
  });
});

describe('invokeCommand', () => {
  it('sends an absent record as an empty one and answers the reply', async () => {
    const fake = installFakeBridge((cmd) => (cmd === 'vorn_get_documents_dir' ? '/home/u/Documents' : undefined));
    await expect(invokeCommand('vorn_get_documents_dir')).resolves.toBe('/home/u/Documents');
    await expect(invokeCommand('vorn_diag_log', { event: 'x', detail: '' })).resolves.toBeNull();
    expect(fake.calls[0]).toEqual({ cmd: 'vorn_get_documents_dir', args: {} });
  });

  it.each([
    ['a plain text', 'Command vorn_nope not found', 'Command vorn_nope not found'],
    ['an Error', new Error('boom'), 'boom'],
  ])('rejects with the text of %s unchanged', async (_label, thrown, expected) => {
    installFakeBridge(() => {
      throw thrown;
    });
    await expect(invokeCommand('vorn_nope')).rejects.toBe(expected);
  });

  it('counts the commands that may write a file, not the reads', async () => {
    installFakeBridge(() => null);
    const before = writesSent();
    await invokeCommand('vorn_read_items', { libraryPath: '/l', ids: [] });
    await invokeCommand('vorn_list_item_summaries', { libraryPath: '/l' });
    expect(writesSent()).toBe(before);
    await invokeCommand('vorn_update_document', { libraryPath: '/l', id: 'a.md', document: {} });
    await invokeCommand('vorn_convert_column', {});
    expect(writesSent()).toBe(before + 2);
  });

  it('rejects outside the shell', async () => {
    await expect(invokeCommand('vorn_get_app_dir')).rejects.toBe(NOT_IN_SHELL);
  });
});

describe('application directory', () => {
  it('requireAppDir fails with the fixed text when none is stored (browser and shell)', async () => {
    await expect(requireAppDir()).rejects.toBe(APP_DIR_MISSING);
    installFakeBridge((cmd) => (cmd === 'vorn_get_app_dir' ? null : undefined));
    await expect(requireAppDir()).rejects.toBe(APP_DIR_MISSING);
  });

  it('browser: ensureAppDir stores the placeholder once and requireAppDir answers it', async () => {
    expect(await getDefaultAppDir()).toBe('vorn-app-dir');
    expect(await ensureAppDir()).toBe('vorn-app-dir');
    expect(localStorage.getItem('vorn.appDir')).toBe('vorn-app-dir');
    expect(await requireAppDir()).toBe('vorn-app-dir');
  });

  it.each([
    ['', 'vorn-app-dir'],
    [null, 'vorn-app-dir'],
    ['/home/u/.local/share/Vorn', '/home/u/.local/share/Vorn'],
  ])('shell: default directory %j answers %j', async (reply, expected) => {
    installFakeBridge((cmd) => (cmd === 'vorn_get_default_app_dir' ? reply : null));
    expect(await getDefaultAppDir()).toBe(expected);
  });

  it('shell without a directory: reads answer empty lists, writes fail', async () => {
    const fake = installFakeBridge((cmd) => (cmd === 'vorn_get_app_dir' ? null : undefined));
    expect(await readLibraries()).toEqual([]);
    expect(await readBookmarks()).toEqual([]);
    await expect(writeLibraries([])).rejects.toBe(APP_DIR_MISSING);
    await expect(writeBookmarks([])).rejects.toBe(APP_DIR_MISSING);
    expect(fake.calls.map((c) => c.cmd)).not.toContain('vorn_write_libraries');
  });
});

describe('diagnostics', () => {
  it.each<[string | Record<string, unknown>, string]>([
    ['plain text', 'plain text'],
    [{ tab: 'a.md', dirty: true, n: 2 }, 'tab="a.md" dirty=true n=2'],
    [{ f: () => 1, u: undefined, o: { a: [1] } }, 'f=undefined u=undefined o={"a":[1]}'],
    [{}, ''],
  ])('formats %j as %j', (detail, expected) => {
    expect(formatDiagnosticDetail(detail)).toBe(expected);
  });

  it('sends vorn_diag_log inside the shell and swallows its failure', async () => {
    const fake = installFakeBridge(() => {
      throw 'disk full';
    });
    expect(() => logDiagnostic('save.start', { tab: 'x' })).not.toThrow();
    await Promise.resolve();
    expect(fake.calls).toEqual([{ cmd: 'vorn_diag_log', args: { event: 'save.start', detail: 'tab="x"' } }]);
  });

  it('does nothing in a plain browser', () => {
    expect(() => logDiagnostic('x')).not.toThrow();
  });
});

describe('links', () => {
  it.each([
    ['www.Example.com/a', 'https://www.Example.com/a'],
    ['WWW.x.org', 'https://WWW.x.org'],
    ['  alice@example.com ', 'mailto:alice@example.com'],
    ['https://x.org/a b', 'https://x.org/a b'],
    ['a@b@c.com', null],
    ['alice@localhost', null],
    ['not a link', null],
    ['   ', null],
    ['', null],
    ['file:///C:/My%20Docs/a.txt', 'file:///C:/My%20Docs/a.txt'],
  ])('normalizeLinkTarget(%j) is %j', (text, expected) => {
    expect(normalizeLinkTarget(text)).toBe(expected);
  });

  it.each([
    ['file:///C:/My%20Docs/a.txt', 'C:/My Docs/a.txt'],
    ['file:///home/u/a%25b.md', '/home/u/a%b.md'],
    ['file://server/share/x%20y', '//server/share/x y'],
  ])('fileUrlToPath(%j) is %j', (url, expected) => {
    expect(fileUrlToPath(url)).toBe(expected);
  });

  it.each([
    ['   ', "This link can't be opened: (empty link)"],
    [' not a link ', "This link can't be opened: not a link"],
  ])('alerts for %j', async (text, alertText) => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    await openExternalUrl(text);
    expect(alert).toHaveBeenCalledWith(alertText);
  });

  it('inside the shell opens file: URLs as paths and others as URLs', async () => {
    const fake = installFakeBridge();
    await openExternalUrl('file:///C:/A%20B/x.md');
    await openExternalUrl('www.example.com');
    expect(fake.opened).toEqual([
      { kind: 'path', target: 'C:/A B/x.md' },
      { kind: 'url', target: 'https://www.example.com' },
    ]);
  });

  it.each([
    ['file:///etc/passwd', 'Access denied: the file or folder could not be opened.'],
    ['ftp://x.org/f', 'Could not open the link: ftp://x.org/f'],
  ])('a refused opening of %j alerts %j and does not reject', async (link, alertText) => {
    installFakeBridge(() => null, { refuseOpen: true });
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    await expect(openExternalUrl(link)).resolves.toBeUndefined();
    expect(alert).toHaveBeenCalledWith(alertText);
  });

  it('in the browser opens other links in a new context without opener', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    await openExternalUrl('https://example.com');
    expect(open).toHaveBeenCalledWith('https://example.com', '_blank', 'noopener,noreferrer');
  });
});

describe('confirmation', () => {
  it.each([
    ['Delete?', undefined, { title: undefined, kind: undefined, buttons: 'okCancel' }],
    ['Delete?', 'Vorn', { title: 'Vorn', kind: undefined, buttons: 'okCancel' }],
    [
      'Discard?',
      { title: 'T', kind: 'warning' as const, okLabel: 'Discard' },
      { title: 'T', kind: 'warning', buttons: 'okCancel', okLabel: 'Discard', cancelLabel: 'Cancel' },
    ],
    ['Go?', { cancelLabel: 'Stay' }, { title: undefined, kind: undefined, buttons: 'okCancel', okLabel: 'Ok', cancelLabel: 'Stay' }],
  ])('shell dialog for %j %j', async (message, options, expected) => {
    const fake = installFakeBridge(() => null, { messageAnswer: false });
    expect(await confirmAction(message, options)).toBe(false);
    expect(fake.messages).toEqual([{ message, options: expected }]);
  });

  it('browser uses the page confirmation with the message alone', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockImplementation(() => true);
    expect(await confirmAction('Sure?', 'Title')).toBe(true);
    expect(confirm).toHaveBeenCalledWith('Sure?');
  });
});

describe('plain-browser fallbacks', () => {
  it('shell-only wrappers answer their fallback without a call', async () => {
    expect(await hasStoragePermission()).toBe(false);
    expect(await getExternalStorageRoot()).toBeNull();
    expect(await listWorkbooks('/x')).toEqual([]);
    expect(await listFiles('/x')).toEqual([]);
  });

  it.each([
    ['missing', null, []],
    ['unparsable', '{nope', []],
    ['not a list', '{"a":1}', []],
    ['a list', '[{"id":"b1"}]', [{ id: 'b1' }]],
  ])('bookmarks %s', async (_label, stored, expected) => {
    if (stored !== null) localStorage.setItem('vorn.bookmarks', stored);
    expect(await readBookmarks()).toEqual(expected);
  });

  it('migrates the older workspaces record from its shortcuts', async () => {
    localStorage.setItem(
      'vorn.workspaces',
      JSON.stringify({
        Default: {
          shortcuts: [{ id: 'L1', name: 'Notes', targetPath: '/n' }],
          bookmarks: [{ id: 'b', name: 'B', targetPath: 'a.md', targetKind: null, libraryId: null }],
        },
      }),
    );
    expect(await readLibraries()).toEqual([{ id: 'L1', name: 'Notes', path: '/n' }]);
    expect(JSON.parse(localStorage.getItem('vorn.libraries')!)).toEqual([{ id: 'L1', name: 'Notes', path: '/n' }]);
    expect(JSON.parse(localStorage.getItem('vorn.bookmarks')!)).toHaveLength(1);
  });

  it('without any record stores an empty registry and no bookmarks', async () => {
    expect(await readLibraries()).toEqual([]);
    expect(localStorage.getItem('vorn.libraries')).toBe('[]');
    expect(localStorage.getItem('vorn.bookmarks')).toBeNull();
  });

  it('an unparsable registry reads as empty and is not migrated over', async () => {
    localStorage.setItem('vorn.libraries', 'oops');
    localStorage.setItem('vorn.workspaces', JSON.stringify({ Default: { libraries: [{ id: 'x' }] } }));
    expect(await readLibraries()).toEqual([]);
    expect(localStorage.getItem('vorn.libraries')).toBe('oops');
  });
});

describe('findBookmark', () => {
  const list: Bookmark[] = [
    { id: '1', name: 'a', targetPath: 'a.md', targetKind: null, libraryId: 'L1' },
    { id: '2', name: 'f', targetPath: 'docs', targetKind: 'folder', libraryId: null },
  ];
  it.each([
    ['a.md', 'document', 'L1', '1'],
    ['a.md', 'document', 'L2', undefined],
    ['a.md', 'folder', 'L1', undefined],
    ['docs', 'folder', 'anything', '2'],
    ['docs', 'document', 'L1', undefined],
  ])('(%j, %j, %j) finds %j', (path, kind, lib, expected) => {
    expect(findBookmark(list, path, kind, lib)?.id).toBe(expected);
  });
});

describe('application information for reports', () => {
  const bridge = (os: unknown, getVersion: () => Promise<unknown>) =>
    ({ os, app: { getVersion } }) as unknown as Parameters<typeof getAppInfo>[0];
  it.each([
    ['outside the shell', null, { version: 'dev', platform: 'browser' }],
    ['in the shell', bridge({ platform: 'windows', version: '10.0.22631' }, async () => '0.5.0'), { version: '0.5.0', platform: 'windows 10.0.22631' }],
    ['without an OS version', bridge({ platform: 'linux', version: '' }, async () => '0.5.0'), { version: '0.5.0', platform: 'linux' }],
    ['an unreadable version', bridge({ platform: 'macos', version: '14' }, async () => Promise.reject('no')), { version: 'unknown', platform: 'macos 14' }],
    ['no OS record', bridge(undefined, async () => ' '), { version: 'unknown', platform: 'unknown' }],
  ])('%s', async (_what, b, expected) => {
    await expect(getAppInfo(b)).resolves.toEqual(expected);
  });
});
