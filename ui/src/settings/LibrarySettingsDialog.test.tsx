import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { MantineProvider } from '@mantine/core';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { installFakeBridge, removeFakeBridge } from '../foundation/testing';
import type { Library } from '../foundation';
import { LibrarySettingsDialog } from './LibrarySettingsDialog';

const wrap = (node: ReactNode) => render(<MantineProvider>{node}</MantineProvider>);

const remoteLibrary: Library = {
  id: 'lib-r',
  name: 'Team',
  path: 'sharepoint://Team',
  kind: 'remote',
  remote: { accountId: 'acc', service: 'sharepoint', config: { driveId: 'd1' } },
} as Library;

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

describe('storage locations of a remote library', () => {
  it('chooses the templates folder by browsing the library, not the local disk', async () => {
    const fake = installFakeBridge((cmd, args) => {
      if (cmd === 'vorn_get_app_dir') return '/home/u/.vorn';
      if (cmd === 'vorn_remote_list_items') {
        const { path } = args as { path: string };
        return path === '' ? [{ id: '/Shared', name: 'Shared', kind: 'folder' }, { id: '/a.md', name: 'a.md', kind: 'note' }] : [];
      }
      return null;
    });
    const onTemplatesLocationChange = vi.fn();
    wrap(
      <LibrarySettingsDialog
        library={remoteLibrary}
        section="location"
        onParticipantsChanged={() => {}}
        onTemplatesLocationChange={onTemplatesLocationChange}
        onLibraryFolderChange={() => {}}
        currentUser={null}
        onCurrentUserChange={() => {}}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Choose templates folder…' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Shared' }));
    await screen.findByText('No subfolders here.');
    fireEvent.click(screen.getByRole('button', { name: 'Use this folder' }));
    await vi.waitFor(() => expect(onTemplatesLocationChange).toHaveBeenCalledWith('Shared'));
    expect(fake.calls.some((c) => c.cmd === 'vorn_remote_list_items')).toBe(true);
  });
});
