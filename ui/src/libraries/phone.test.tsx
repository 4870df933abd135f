import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import type { ReactNode } from 'react';
import { MobileFolderBrowser, MobileStorageChoice } from './phone';

afterEach(cleanup);

const wrap = (node: ReactNode) => render(<MantineProvider>{node}</MantineProvider>);

describe('phone screens', () => {
  it('the first start asks where files live', () => {
    const onInApp = vi.fn();
    const onDeviceFolder = vi.fn();
    wrap(<MobileStorageChoice onInApp={onInApp} onDeviceFolder={onDeviceFolder} waiting={false} />);
    expect(screen.getByText('Where should Vorn keep your files?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Inside the app' }));
    fireEvent.click(screen.getByRole('button', { name: 'A folder on this device' }));
    expect([onInApp.mock.calls.length, onDeviceFolder.mock.calls.length]).toEqual([1, 1]);
  });

  it.each([
    ['sub-folders in order, with a way up', async () => [{ name: 'b', isDirectory: true }, { name: 'A', isDirectory: true }], ['..', 'A', 'b']],
    ['an empty folder', async () => [{ name: '.git', isDirectory: true }], ['..', 'No subfolders here.']],
    ['a listing that fails', async () => Promise.reject('Permission denied'), ['..', 'Permission denied']],
  ])('the folder browser shows %s', async (_what, list, expected) => {
    wrap(<MobileFolderBrowser rootPath="/sd" initialPath="/sd/Documents" onCancel={() => {}} onSelect={() => {}} list={list} />);
    expect(screen.getByText('Loading…')).toBeTruthy();
    await screen.findByText(expected[expected.length - 1]);
    const shown = screen.getByRole('list').textContent ?? '';
    let at = -1;
    for (const text of expected) {
      const next = shown.indexOf(text, at + 1);
      expect(next, `${text} in ${shown}`).toBeGreaterThan(at);
      at = next;
    }
  });

  it('chooses the current folder, a new folder inside it, or goes up to the root only', async () => {
    const onSelect = vi.fn();
    const list = async () => [{ name: 'Notes', isDirectory: true }];
    wrap(<MobileFolderBrowser rootPath="/sd" initialPath="/sd/Documents" onCancel={() => {}} onSelect={onSelect} list={list} />);
    fireEvent.click(await screen.findByText('Notes'));
    fireEvent.click(await screen.findByRole('button', { name: 'Use "Notes"' }));
    fireEvent.click(screen.getByRole('button', { name: 'New folder here' }));
    const create = screen.getByRole('button', { name: 'Create & use' }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText('Folder name'), { target: { value: '   ' } });
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Folder name'), { target: { value: ' Work ' } });
    fireEvent.click(create);
    expect(onSelect.mock.calls).toEqual([['/sd/Documents/Notes'], ['/sd/Documents/Notes/Work']]);
    fireEvent.click(screen.getByText('..'));
    fireEvent.click(await screen.findByText('..'));
    await screen.findByRole('button', { name: 'Use "sd"' });
    expect(screen.queryByText('..')).toBeNull();
  });
});
