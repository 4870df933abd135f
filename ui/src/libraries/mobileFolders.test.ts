import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  StoragePermissionWatcher,
  defaultPhoneFolder,
  folderLabel,
  isAtRoot,
  joinFolder,
  parentWithin,
  startFolder,
  subfolderNames,
} from './mobileFolders';

afterEach(() => vi.useRealTimers());

describe('phone folder browsing', () => {
  it('lists only visible sub-folders, in locale order', () => {
    const entries = [
      { name: 'zeta', isDirectory: true },
      { name: '.hidden', isDirectory: true },
      { name: 'Alpha', isDirectory: true },
      { name: 'notes.md', isDirectory: false },
      { name: 'émile', isDirectory: true },
    ];
    expect(subfolderNames(entries)).toEqual(['Alpha', 'émile', 'zeta']);
  });

  it.each([
    ['one level up', '/sd/Documents/Work', '/sd', '/sd/Documents'],
    ['never above the root', '/sd', '/sd', '/sd'],
    ['a trailing separator at the root', '/sd/', '/sd', '/sd'],
    ['the root is a prefix of a sibling name', '/sdcard', '/sd', '/sd'],
  ])('parent: %s', (_what, path, root, expected) => {
    expect(parentWithin(path, root)).toBe(expected);
  });

  it.each([
    ['inside the root', '/sd', '/sd/Documents', '/sd/Documents'],
    ['outside the root', '/sd', '/data/app/Documents', '/sd'],
    ['a sibling sharing the prefix', '/sd', '/sdcard/Documents', '/sd'],
    ['none', '/sd/', null, '/sd'],
  ])('start folder: %s', (_what, root, initial, expected) => {
    expect(startFolder(root, initial)).toBe(expected);
  });

  it.each([
    ['/sd', 'New', '/sd/New', 'New'],
    ['/sd/', 'A b', '/sd/A b', 'A b'],
    ['C:\\Data', 'x', 'C:/Data/x', 'x'],
  ])('joining %s and %s', (parent, name, joined, label) => {
    expect(joinFolder(parent, name)).toBe(joined);
    expect(folderLabel(joined)).toBe(label);
    expect(isAtRoot(joined, joined + '/')).toBe(true);
  });

  it('the default phone folder is Documents in the application directory, with forward slashes', () => {
    expect(defaultPhoneFolder('C:\\Users\\u\\Vorn')).toBe('C:/Users/u/Vorn/Documents');
  });
});

describe('storage permission', () => {
  function watcher(answers: boolean[], request: () => Promise<unknown> = async () => null) {
    const alerts: string[] = [];
    const has = vi.fn(async () => answers.shift() ?? false);
    const w = new StoragePermissionWatcher({ has, request, alert: (t) => alerts.push(t), errorText: String });
    return { w, has, alerts };
  }

  it('asks every second after a request and calls back once when granted', async () => {
    vi.useFakeTimers();
    const { w, has } = watcher([false, false, true, true]);
    const granted = vi.fn();
    await w.request(granted);
    expect(w.waiting).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(granted).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(granted).toHaveBeenCalledTimes(1);
    expect(w).toMatchObject({ granted: true, waiting: false });
    const calls = has.mock.calls.length;
    await vi.advanceTimersByTimeAsync(5000);
    expect(has.mock.calls.length).toBe(calls);
  });

  it('a failed request stops waiting and shows its text', async () => {
    vi.useFakeTimers();
    const { w, alerts } = watcher([], async () => {
      throw 'No settings screen';
    });
    const granted = vi.fn();
    await w.request(granted);
    expect(w.waiting).toBe(false);
    expect(alerts).toEqual(['No settings screen']);
    await vi.advanceTimersByTimeAsync(3000);
    expect(granted).not.toHaveBeenCalled();
  });

  it('a failing check counts as not granted', async () => {
    const w = new StoragePermissionWatcher({
      has: async () => {
        throw 'gone';
      },
      request: async () => null,
      alert: () => {},
      errorText: String,
    });
    await expect(w.check()).resolves.toBe(false);
  });
});
