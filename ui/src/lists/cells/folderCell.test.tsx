import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { PlatformContext, browserAdapter, type FolderChooser } from '../../foundation';
import { FolderCell, FolderField } from '.';

afterEach(cleanup);

function withFolders(folders: FolderChooser | undefined, node: React.ReactNode) {
  return render(<PlatformContext.Provider value={{ ...browserAdapter, folders }}>{node}</PlatformContext.Provider>);
}

describe('folder cell', () => {
  it('an existing folder offers to open it, titled with its file count and path', async () => {
    const folders = { pick: vi.fn(), open: vi.fn(() => Promise.resolve()), list: vi.fn(() => Promise.resolve({ exists: true, entries: [{ name: 'a.pdf', isDir: false }, { name: 'sub', isDir: true }], truncated: false })) };
    withFolders(folders, <FolderCell value={' "/data/cell-one" '} editing={false} editor={null} onEndEdit={vi.fn()} onWrite={vi.fn()} />);
    const open = await screen.findByLabelText('Open folder');
    expect(open.getAttribute('title')).toBe('Open folder — 1 document\n/data/cell-one');
    fireEvent.click(open);
    expect(folders.open).toHaveBeenCalledWith('/data/cell-one');
  });

  it('a missing folder offers the chooser at its path and writes the choice; an empty value uses the row default', async () => {
    const onWrite = vi.fn();
    const folders = { pick: vi.fn(() => Promise.resolve('/picked')), open: vi.fn(), list: vi.fn(() => Promise.resolve({ exists: false, entries: [], truncated: false })) };
    withFolders(folders, <FolderCell value="" defaultFolder="/att/Row one" editing={false} editor={null} onEndEdit={vi.fn()} onWrite={onWrite} />);
    const choose = await screen.findByLabelText('Choose folder');
    expect(folders.list).toHaveBeenCalledWith('/att/Row one');
    expect(choose.getAttribute('title')).toBe('Choose folder');
    fireEvent.click(choose);
    await waitFor(() => expect(onWrite).toHaveBeenCalledWith('/picked'));
    expect(folders.pick).toHaveBeenCalledWith('/att/Row one');
  });

  it.each([
    ['no folder service', undefined, '/data/x'],
    ['a web address', { pick: vi.fn(), open: vi.fn(), list: vi.fn() }, 'https://example.com/share'],
  ])('with %s the cell is a link cell', (_name, folders, value) => {
    const { container } = withFolders(folders, <FolderCell value={value} editing={false} editor={null} onEndEdit={vi.fn()} onWrite={vi.fn()} />);
    expect(container.querySelector('.url-cell')).not.toBeNull();
    if (folders) expect(folders.list).not.toHaveBeenCalled();
  });
});

describe('folder field', () => {
  it('lists twelve entries, the rest as a count, and opens the default folder creating it', async () => {
    const entries = Array.from({ length: 14 }, (_, i) => ({ name: `f${i}`, isDir: i === 0 }));
    const folders = { pick: vi.fn(), open: vi.fn(() => Promise.resolve()), list: vi.fn(() => Promise.resolve({ exists: true, entries, truncated: true })) };
    withFolders(folders, <FolderField label="Files" value="" defaultFolder="/att/R" onChange={vi.fn()} plainEditor={<input />} />);
    await screen.findByText('+3 more');
    expect(screen.getByText('Default folder')).toBeTruthy();
    expect(screen.queryByLabelText('Use default')).toBeNull();
    fireEvent.click(screen.getByLabelText('Open folder'));
    expect(folders.open).toHaveBeenCalledWith('/att/R', { create: true });
    fireEvent.click(screen.getByText('f3'));
    expect(folders.open).toHaveBeenLastCalledWith('/att/R/f3');
  });
});
