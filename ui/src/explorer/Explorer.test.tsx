import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Explorer } from './Explorer';
import type { ExplorerProps } from './Explorer';
import type { ContextMenusState } from './contextMenusState';
import { useContextMenusState } from './contextMenusState';
import { FileOperationsController } from './fileOperations';
import { FileTreeState } from './fileTreeState';
import type { ExplorerRepository } from './repository';

afterEach(cleanup);

function repoWith(counts = { files: 1, folders: 3 }): ExplorerRepository {
  return {
    isRemoteBacked: false,
    list: async () => [],
    listDocumentTitles: async () => [],
    listFolders: async () => [{ path: 'P', name: 'P' }],
    listFolderContents: async () => ({ items: [], subfolders: [] }),
    countFolderChildren: async () => counts,
  } as unknown as ExplorerRepository;
}

function Host(props: { tree: FileTreeState; repo: ExplorerRepository | null; menusOut?: (m: ContextMenusState) => void }) {
  const menus = useContextMenusState();
  props.menusOut?.(menus);
  const ops = new FileOperationsController({
    repository: props.repo!,
    libraryPath: '/lib',
    libraryId: 'L',
    tree: props.tree,
    tabs: { openTabIds: () => [], remapTabIds: vi.fn(), closeTabs: vi.fn(), ensureTabOpen: vi.fn(), saveActiveDocument: async () => {} },
    bookmarks: { onBookmarkTargetMoved: async () => {}, onBookmarkTargetDeleted: async () => {} },
    markStale: () => {},
    closeMenus: menus.closeMenus,
    setLeftMode: () => {},
    alert: () => {},
    invokeCommand: async () => null as never,
    writeClipboard: async () => {},
  });
  const p: ExplorerProps = {
    tree: props.tree,
    operations: ops,
    menus,
    repository: props.repo,
    libraryId: 'L',
    libraryPath: '/lib',
    isDesktopShell: true,
    filesSort: 'name-asc',
    activeTabId: null,
    tabDirty: {},
    openItem: () => {},
    bookmarks: [],
    toggleBookmark: async () => {},
    alert: () => {},
  };
  return <Explorer {...p} />;
}

describe('Explorer', () => {
  it('empty library and empty filter texts', async () => {
    const tree = new FileTreeState(null, null);
    render(<Host tree={tree} repo={null} />);
    expect(screen.getByText('No files yet. Click + to create a note or list.')).toBeTruthy();
    act(() => tree.setFilterText('abc'));
    expect(screen.getByText('No matching files')).toBeTruthy();
  });

  // A library that could not be listed is not shown as an empty one to fill, nor as the one before.
  it('a failed load shows why in place of the files, until the next load', async () => {
    const tree = new FileTreeState(repoWith(), null);
    await act(() => tree.loadLibrary());
    const failing = { ...repoWith(), listFolderContents: async () => Promise.reject(new Error('busy')) } as ExplorerRepository;
    render(<Host tree={tree} repo={failing} />);
    expect(screen.getByText('P')).toBeTruthy();
    tree.setRepository(failing);
    await act(async () => {
      await tree.loadLibrary().catch(() => tree.setLoadError('SharePoint is busy right now.'));
    });
    expect(screen.getByRole('status').textContent).toBe('SharePoint is busy right now.');
    expect(screen.queryByText('P')).toBeNull();
    expect(screen.queryByText('No files yet. Click + to create a note or list.')).toBeNull();
    tree.setRepository(repoWith());
    await act(() => tree.loadLibrary());
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByText('P')).toBeTruthy();
  });

  it('folder delete asks with the counts from the back end', async () => {
    const repo = repoWith();
    const tree = new FileTreeState(repo, null);
    await act(() => tree.loadLibrary());
    render(<Host tree={tree} repo={repo} />);
    fireEvent.contextMenu(screen.getByText('P'), { clientX: 10, clientY: 10 });
    await act(async () => {
      fireEvent.click(screen.getByText('Delete'));
    });
    expect(screen.getByRole('dialog', { name: 'Delete folder?' }).textContent).toContain(
      '"P" and everything inside it will be moved to the Recycle Bin.Contains 1 file and 3 folders.'.replace('.Contains', '.\n\nContains'),
    );
  });
});
