import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { DeleteConfirmDialog, type DeleteConfirm } from '../explorer';
import type { LibraryItem } from '../libraries';
import { TabMenu, type TabMenuProps, type TabMenuState } from './TabMenu';

const note: LibraryItem = { id: 'Projects/Plan.md', name: 'Plan', kind: 'note', updatedAt: '', document: { rows: [] } };
const book: LibraryItem = { id: 'Books/Year.vorn', name: 'Year', kind: 'workbook', updatedAt: '', document: { rows: [] } };

function setup(menu: TabMenuState, over: Partial<TabMenuProps> = {}) {
  const calls = {
    onNewNote: vi.fn(),
    onRenameItem: vi.fn(),
    onAskDelete: vi.fn(),
    onClose: vi.fn(),
  };
  render(
    <TabMenu
      menu={menu}
      resolveItem={(id) => (id === note.id ? note : undefined)}
      workbookItem={(path) => (path === '/lib/Books/Year.vorn' ? book : undefined)}
      {...calls}
      {...over}
    />,
  );
  const entries = () => offered();
  return { calls, entries };
}

// Every button of the open menu, in order (the New note split button is a plain button).
const offered = () =>
  [...(screen.queryByRole('menu')?.querySelectorAll('button') ?? [])].map((b) => b.textContent);

afterEach(cleanup);

describe('TabMenu', () => {
  it('offers a standalone tab New note, Rename and Delete, and nothing of a workbook', () => {
    const { calls, entries } = setup({ scope: 'standalone', tabId: note.id, x: 5, y: 5 });
    expect(entries()).toEqual(['New note', 'Rename', 'Delete']);
    fireEvent.click(screen.getByRole('button', { name: 'New note' }));
    expect(calls.onNewNote).toHaveBeenCalledWith('Projects');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    expect(calls.onRenameItem).toHaveBeenCalledWith(note.id);
    expect(calls.onClose).toHaveBeenCalledTimes(2);
  });

  it('asks before deleting a tab, with the tab confirmation and its exact text', () => {
    const { calls } = setup({ scope: 'standalone', tabId: note.id, x: 5, y: 5 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    const confirm: DeleteConfirm = { kind: 'tab', id: note.id, label: 'Plan' };
    expect(calls.onAskDelete).toHaveBeenCalledWith(confirm);
    cleanup();
    const onDelete = vi.fn(async () => {});
    render(<DeleteConfirmDialog confirm={confirm} onDelete={onDelete} onClose={() => {}} />);
    screen.getByText('Delete?');
    screen.getByText('"Plan" will be moved to the Recycle Bin.');
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(onDelete).toHaveBeenCalledWith(confirm);
  });

  it.each([
    ['a workbook group of a listed workbook', { scope: 'workbook', workbookPath: '/lib/Books/Year.vorn', x: 1, y: 1 }, ['Collapse workbook', 'Rename', 'Delete']],
    ['a workbook group not in the library', { scope: 'workbook', workbookPath: '/elsewhere/Other.vorn', x: 1, y: 1 }, ['Collapse workbook']],
    ['a workbook document tab', { scope: 'standalone', tabId: '/lib/Books/Year.vorn::notes/a', x: 1, y: 1 }, []],
  ] as const)('leaves unbuilt entries out for %s', (_, menu, expected) => {
    setup(menu as TabMenuState, { workbookExpanded: true, onToggleWorkbookCollapse: vi.fn() });
    expect(offered()).toEqual(expected);
  });

  it('a workbook list tab offers documents of its workbook, its naming and Delete', () => {
    const list: LibraryItem = { id: '/lib/Books/Year.vorn::doc-1', name: 'Budget', kind: 'list', updatedAt: '', document: { rows: [] } };
    const workbook = { newNote: vi.fn(), newList: vi.fn(), newForm: vi.fn(), importList: vi.fn(), importNote: vi.fn(), renameDocument: vi.fn() };
    const { calls } = setup({ scope: 'standalone', tabId: list.id, x: 1, y: 1 }, { resolveItem: () => list, workbook });
    expect(offered()).toEqual(['New note', 'New list', 'Edit name & description…', 'Delete']);
    fireEvent.click(screen.getByRole('button', { name: 'New list' }));
    expect(workbook.newList).toHaveBeenCalledWith('/lib/Books/Year.vorn');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Edit name & description…' }));
    expect(workbook.renameDocument).toHaveBeenCalledWith(list.id);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    expect(calls.onAskDelete).toHaveBeenCalledWith({ kind: 'tab', id: list.id, label: 'Budget' });
  });

  it('asks to delete the workbook item itself from its group', () => {
    const { calls } = setup({ scope: 'workbook', workbookPath: '/lib/Books/Year.vorn', x: 1, y: 1 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    expect(calls.onAskDelete).toHaveBeenCalledWith({ kind: 'item', id: book.id, label: 'Year' });
  });
});
