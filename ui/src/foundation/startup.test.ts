import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ensureAppDir } from './appDir';
import { closeEarlyReplies, invokeCommand, resetEarlyReplies } from './invoke';
import { readBookmarks, readLibraries } from './registry';
import { sendStartupCommands } from './startup';
import { installFakeBridge, removeFakeBridge, type CommandFake } from './testing';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  resetEarlyReplies();
  removeFakeBridge();
});
afterEach(() => {
  resetEarlyReplies();
  removeFakeBridge();
});

const registry =
  (appDir: string | null, libraries: unknown[] = [{ id: 'a', name: 'A', path: '/lib/a' }]): CommandFake =>
  (cmd) => {
    if (cmd === 'vorn_get_app_dir') return appDir;
    if (cmd === 'vorn_read_libraries') return libraries;
    if (cmd === 'vorn_read_bookmarks') return [];
    if (cmd === 'vorn_workspace_exists') return true;
    return null;
  };

describe('start-up commands sent by the entry script', () => {
  it.each([
    [
      'a configured application directory',
      registry('/app'),
      ['vorn_get_app_dir', 'vorn_read_libraries', 'vorn_read_bookmarks', 'vorn_workspace_exists'],
    ],
    ['no application directory yet: nothing read early', registry(null), ['vorn_get_app_dir']],
    [
      'a remote first library: no folder check',
      registry('/app', [{ id: 'r', name: 'R', path: 'x', kind: 'remote' }]),
      ['vorn_get_app_dir', 'vorn_read_libraries', 'vorn_read_bookmarks'],
    ],
  ])('%s', async (_name, commands, expected) => {
    const fake = installFakeBridge(commands);
    sendStartupCommands();
    await settle();
    expect(fake.calls.map((c) => c.cmd)).toEqual(expected);
  });

  it('the start-up load takes the replies instead of asking again, once', async () => {
    const fake = installFakeBridge(registry('/app'));
    sendStartupCommands();
    await settle();
    const sent = fake.calls.length;
    expect(await ensureAppDir()).toBe('/app');
    expect(await invokeCommand('vorn_read_libraries', { appDir: '/app' })).toEqual([{ id: 'a', name: 'A', path: '/lib/a' }]);
    expect(await invokeCommand('vorn_read_bookmarks', { appDir: '/app' })).toEqual([]);
    expect(fake.calls.length).toBe(sent);
    // Taken once: the next call asks the back end.
    await readBookmarks();
    expect(fake.calls.slice(sent).map((c) => c.cmd)).toEqual(['vorn_get_app_dir', 'vorn_read_bookmarks']);
  });

  it('an early error reaches the call that takes it, as the same text', async () => {
    installFakeBridge((cmd) => {
      if (cmd === 'vorn_get_app_dir') return '/app';
      if (cmd === 'vorn_read_libraries') throw new Error('registry unreadable');
      return [];
    });
    sendStartupCommands();
    await settle();
    await ensureAppDir();
    await expect(readLibraries()).rejects.toBe('registry unreadable');
  });

  it('other arguments and calls after the load ask the back end', async () => {
    const fake = installFakeBridge(registry('/app'));
    sendStartupCommands();
    await settle();
    const sent = fake.calls.length;
    await invokeCommand('vorn_read_libraries', { appDir: '/other' });
    closeEarlyReplies();
    await invokeCommand('vorn_read_bookmarks', { appDir: '/app' });
    sendStartupCommands();
    await settle();
    expect(fake.calls.slice(sent)).toEqual([
      { cmd: 'vorn_read_libraries', args: { appDir: '/other' } },
      { cmd: 'vorn_read_bookmarks', args: { appDir: '/app' } },
    ]);
  });

  it('sends nothing in a plain browser', async () => {
    sendStartupCommands();
    await settle();
    expect(await invokeCommand('vorn_get_app_dir').catch((e: unknown) => e)).toBe('Not running in the desktop shell');
  });
});
