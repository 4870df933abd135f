import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { LibraryItem } from '../libraries/types';
import { FileTree } from './FileTree';
import type { FileTreeProps } from './FileTree';
import { DeleteConfirmDialog, MoveToDialog } from './dialogs';
import { ImportMenu, NewFromTemplateButton } from './menuParts';
import { FileContextMenu } from './menus';

const item = (id: string, kind = 'note'): LibraryItem => ({
  id,
  name: id.split('/').pop()!.replace('.md', ''),
  kind,
  updatedAt: '',
  document: { rows: [] },
});

function treeProps(over: Partial<FileTreeProps> = {}): FileTreeProps {
  const noop = () => {};
  return {
    items: [item('A/x.md'), item('r.md')],
    folders: [{ path: 'A', name: 'A' }],
    filesSort: 'name-asc',
    activeTabId: null,
    titleById: new Map(),
    tabDirty: {},
    renamingId: null,
    renamingFolderPath: null,
    draggingItemId: null,
    draggingFolderPath: null,
    dragOverFolder: null,
    expandFolderPath: null,
    expandFolderRequestId: 0,
    filterText: '',
    initialExpandedState: {},
    onExpandedStateChange: noop,
    onSelectItem: noop,
    onOpenItem: noop,
    onContextMenu: noop,
    onFolderContextMenu: noop,
    onDragStart: noop,
    onFolderDragStart: noop,
    onDragEnd: noop,
    onDragOver: noop,
    onDragLeave: noop,
    onDrop: noop,
    onRenameSubmit: noop,
    onRenameCancel: noop,
    onFolderRenameSubmit: noop,
    onFolderRenameCancel: noop,
    onStartRename: noop,
    onStartFolderRename: noop,
    onDeleteItem: noop,
    onDeleteFolder: noop,
    ...over,
  };
}

afterEach(cleanup);

const rowIds = (c: HTMLElement) => [...c.querySelectorAll('[data-node-id]')].map((e) => e.getAttribute('data-node-id'));

describe('FileTree', () => {
  it('click toggles a folder and reports the expansion map', () => {
    const onExpandedStateChange = vi.fn();
    const onFolderExpanded = vi.fn();
    const { container } = render(<FileTree {...treeProps({ onExpandedStateChange, onFolderExpanded })} />);
    expect(rowIds(container)).toEqual(['folder:A', 'r.md']);
    fireEvent.click(screen.getByText('A'));
    expect(rowIds(container)).toEqual(['folder:A', 'A/x.md', 'r.md']);
    expect(onExpandedStateChange).toHaveBeenLastCalledWith({ 'folder:A': true });
    expect(onFolderExpanded).toHaveBeenCalledWith('A');
  });

  it('keyboard: arrows move focus, Enter opens, F2 renames, Delete asks', () => {
    const onOpenItem = vi.fn();
    const onStartRename = vi.fn();
    const onDeleteFolder = vi.fn();
    const { container } = render(<FileTree {...treeProps({ onOpenItem, onStartRename, onDeleteFolder })} />);
    const tree = container.querySelector('.file-tree')!;
    fireEvent.keyDown(tree, { key: 'ArrowDown' });
    fireEvent.keyDown(tree, { key: 'ArrowRight' });
    expect(rowIds(container)).toContain('A/x.md');
    fireEvent.keyDown(tree, { key: 'Delete' });
    expect(onDeleteFolder).toHaveBeenCalledWith('A');
    fireEvent.keyDown(tree, { key: 'ArrowDown' });
    fireEvent.keyDown(tree, { key: 'Enter' });
    fireEvent.keyDown(tree, { key: 'F2' });
    expect(onOpenItem).toHaveBeenCalledWith('A/x.md');
    expect(onStartRename).toHaveBeenCalledWith('A/x.md');
    fireEvent.keyDown(tree, { key: 'ArrowLeft' });
    expect(container.querySelector('.focused')?.getAttribute('data-node-id')).toBe('folder:A');
  });

  it('reveals the active document and marks active, dirty and locked rows', () => {
    const { container } = render(
      <FileTree
        {...treeProps({
          activeTabId: 'A/x.md',
          tabDirty: { 'A/x.md': true },
          items: [item('A/x.md'), item('W.vorn', 'workbook')],
          encryptedItemIds: new Set(['W.vorn']),
        })}
      />,
    );
    const active = container.querySelector('[data-node-id="A/x.md"]')!;
    expect(active.className).toContain('active');
    expect(active.textContent).toContain('•');
    expect(screen.getByLabelText('Password protected')).toBeTruthy();
  });

  it('the rename box submits on Enter and cancels on Escape', () => {
    const onRenameSubmit = vi.fn();
    const onRenameCancel = vi.fn();
    const { rerender } = render(<FileTree {...treeProps({ renamingId: 'r.md', onRenameSubmit, onRenameCancel })} />);
    const box = screen.getByLabelText('Rename') as HTMLInputElement;
    expect(box.value).toBe('r');
    fireEvent.change(box, { target: { value: 'Plan' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onRenameSubmit).toHaveBeenCalledWith('Plan');
    rerender(<FileTree {...treeProps({ renamingId: null })} />);
    rerender(<FileTree {...treeProps({ renamingId: 'r.md', onRenameSubmit, onRenameCancel })} />);
    fireEvent.keyDown(screen.getByLabelText('Rename'), { key: 'Escape' });
    expect(onRenameCancel).toHaveBeenCalled();
  });

  it('a filter expands every folder and they stay expanded after clearing it', () => {
    const { container, rerender } = render(<FileTree {...treeProps({ filterText: 'x' })} />);
    expect(rowIds(container)).toEqual(['folder:A', 'A/x.md']);
    rerender(<FileTree {...treeProps({ filterText: '' })} />);
    expect(rowIds(container)).toEqual(['folder:A', 'A/x.md', 'r.md']);
  });
});

describe('menus and dialogs', () => {
  it.each([
    [{ onImportList: () => {} }, ['Import List from spreadsheet…']],
    [
      { onImportList: () => {}, onImportNote: () => {}, onImportFromAirtable: () => {}, onImportFromSlack: () => {} },
      ['Import ▾'],
    ],
    [{}, []],
  ])('ImportMenu %#', (props, labels) => {
    const { container } = render(<ImportMenu {...props} />);
    expect([...container.querySelectorAll('button')].map((b) => b.textContent)).toEqual(labels);
  });

  it('template picker groups by source and shows no headings without sources', () => {
    const onT = vi.fn();
    const t = (name: string, source?: 'personal' | 'library') => ({ source, workbookPath: 'w', doc: { id: name, name } });
    const { container, unmount } = render(
      <NewFromTemplateButton mainLabel="New note" blankLabel="Blank note" templates={[t('a', 'personal'), t('b', 'library')]} onCreateBlank={() => {}} onCreateFromTemplate={onT} />,
    );
    fireEvent.click(screen.getByLabelText('Choose a template for New note'));
    expect([...container.querySelectorAll('.template-picker > *')].map((e) => e.textContent)).toEqual([
      'Blank note',
      'Personal',
      'a',
      'This library',
      'b',
    ]);
    fireEvent.click(screen.getByText('b'));
    expect(onT).toHaveBeenCalledWith(t('b', 'library'));
    unmount();
    const plain = render(<NewFromTemplateButton mainLabel="New note" blankLabel="Blank note" templates={[t('a')]} onCreateBlank={() => {}} onCreateFromTemplate={onT} />);
    fireEvent.click(screen.getByLabelText('Choose a template for New note'));
    expect(plain.container.querySelector('.menu-group-heading')).toBeNull();
  });

  it('file menu labels and disabled entries', () => {
    const noop = () => {};
    render(
      <FileContextMenu
        x={5}
        y={5}
        canShowInExplorer={false}
        isBookmarked
        canCopyExternalPath={false}
        onShowInExplorer={noop}
        onToggleBookmark={noop}
        onCopyExternalPath={noop}
        onRename={noop}
        onMoveTo={noop}
        onCopyTo={noop}
        onDelete={noop}
      />,
    );
    expect(screen.getByText('Remove bookmark')).toBeTruthy();
    const copy = screen.getByText('Copy external path') as HTMLButtonElement;
    expect(copy.disabled).toBe(true);
    expect(copy.title).toBe("Workbook files aren't individually addressable over the external interface");
  });

  it('the move dialog for a folder never lists it or its sub-folders', () => {
    const onMoveFolder = vi.fn();
    const onClose = vi.fn();
    render(
      <MoveToDialog
        state={{ itemId: 'A', itemType: 'folder' }}
        folderInfos={['A', 'A/B', 'C'].map((path) => ({ path, name: path }))}
        onMoveFolder={onMoveFolder}
        onMoveDocument={() => {}}
        onClose={onClose}
      />,
    );
    const labels = [...document.querySelectorAll('.explorer-dialog-target')].map((b) => b.textContent);
    expect(labels).toEqual(['(Root)', 'C']);
    fireEvent.click(screen.getByText('C'));
    expect(onMoveFolder).toHaveBeenCalledWith('A', 'C');
    expect(onClose).toHaveBeenCalled();
  });

  it('delete dialog shows the counts text and closes after deleting', async () => {
    const onDelete = vi.fn(async () => {});
    const onClose = vi.fn();
    render(
      <DeleteConfirmDialog
        confirm={{ kind: 'folder', id: 'P', label: 'P', childCounts: { files: 1, folders: 3 } }}
        onDelete={onDelete}
        onClose={onClose}
      />,
    );
    expect(screen.getByText(/Contains 1 file and 3 folders\./)).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByText('Delete'));
    });
    expect(onDelete).toHaveBeenCalled();
    expect(onClose).toHaveBeenCalled();
  });
});

describe('windowed rows', () => {
  it.each([
    [5000, 0, 0, [0, 5000]], // not laid out: every row
    [5000, 0, 280, [0, 20]],
    [5000, 2800, 280, [90, 120]],
    [15, 0, 280, [0, 15]],
  ])('%d rows, scrollTop %d, viewport %d → %j', async (count, top, height, range) => {
    const { windowRange } = await import('./FileTree');
    expect(windowRange(count, top, height)).toEqual(range);
  });
});
