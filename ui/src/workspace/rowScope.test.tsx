import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { ListChatPanel, type DocumentChatHost } from '../chat';
import { TableEditor } from '../lists/editor';
import type { ListRow, ListSchema } from '../lists/model';
import { useRowScope, useSelectedIds } from './rowScope';

const schema: ListSchema = { properties: { title: { type: 'string', title: 'Title' } }, primaryField: 'title' };
const rows: ListRow[] = [
  { id: 'r1', title: 'a' },
  { id: 'r2', title: 'b' },
  { id: 'r3', title: 'c' },
];

// The grid and the chat glued as the list surface glues them.
function Surface({ onList }: { onList: (ids: readonly string[]) => void }) {
  const scope = useRowScope();
  const host: DocumentChatHost = {
    open: true,
    toggle: () => {},
    close: () => {},
    ensureSaved: async () => true,
    submitNote: async () => {},
    submitList: async () => {},
  };
  onList(useSelectedIds(scope));
  return (
    <>
      <TableEditor
        schema={schema}
        rows={rows}
        onRowsChange={() => {}}
        documentName="Tasks"
        onLoadViews={() => Promise.resolve(null)}
        printMode
        confirm={() => Promise.resolve(true)}
        onSelectedRowIdsChange={scope.onSelectedRowIdsChange}
        clearSelectionSignal={scope.clearSelectionSignal}
      />
      <ListChatPanel host={host} name="Tasks" list={() => ({ schema, rows, selectedIds: scope.selectedIds() })} onClearScope={scope.clear} />
    </>
  );
}

describe('rows selected in the grid scope the list chat', () => {
  afterEach(cleanup);

  it('shows the selected rows on the chip and clears them from its button', async () => {
    const seen = vi.fn();
    const { container } = render(<Surface onList={seen} />, { wrapper: MantineProvider });
    await waitFor(() => expect(container.querySelector('.table-grid-row')).not.toBeNull());
    const cell = (r: number) => container.querySelector<HTMLElement>(`[data-row-index="${r}"][data-col-index="2"]`)!;
    expect(container.querySelector('.chat-scope-chip')).toBeNull();

    fireEvent.mouseDown(cell(0), { button: 0 });
    await waitFor(() => expect(screen.getByText('1 row selected')).toBeTruthy());
    fireEvent.mouseDown(cell(2), { button: 0, shiftKey: true });
    await waitFor(() => expect(screen.getByText('3 rows selected')).toBeTruthy());
    expect(seen).toHaveBeenLastCalledWith(['r1', 'r2', 'r3']);

    fireEvent.click(screen.getByRole('button', { name: 'Use the whole document instead' }));
    await waitFor(() => expect(container.querySelector('.chat-scope-chip')).toBeNull());
    expect(seen).toHaveBeenLastCalledWith([]);
    // The grid dropped its selection too, so the next click scopes afresh.
    expect(container.querySelector('.cell-range-selected')).toBeNull();
    fireEvent.mouseDown(cell(1), { button: 0 });
    await waitFor(() => expect(screen.getByText('1 row selected')).toBeTruthy());
    expect(seen).toHaveBeenLastCalledWith(['r2']);
  });

  it('drops the grid selection in the same task that removes the chip', async () => {
    const { container } = render(<Surface onList={() => {}} />, { wrapper: MantineProvider });
    await waitFor(() => expect(container.querySelector('.table-grid-row')).not.toBeNull());
    fireEvent.mouseDown(container.querySelector<HTMLElement>('[data-row-index="0"][data-col-index="2"]')!, { button: 0 });
    await waitFor(() => expect(screen.getByText('1 row selected')).toBeTruthy());

    // Clicked as a browser clicks, outside the test renderer's flushing: the first look at the page
    // after the chip leaves must not show the row still selected.
    const reactEnv = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    const was = reactEnv.IS_REACT_ACT_ENVIRONMENT;
    reactEnv.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      const firstLook = new Promise<number>((resolve) => {
        const observer = new MutationObserver(() => {
          if (container.querySelector('.chat-scope-chip')) return;
          observer.disconnect();
          resolve(container.querySelectorAll('.cell-active, .cell-range-selected').length);
        });
        observer.observe(container, { subtree: true, childList: true, attributes: true });
      });
      screen.getByRole('button', { name: 'Use the whole document instead' }).click();
      expect(await firstLook).toBe(0);
    } finally {
      reactEnv.IS_REACT_ACT_ENVIRONMENT = was;
    }
  });
});
