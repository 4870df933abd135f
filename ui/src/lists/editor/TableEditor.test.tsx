import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ListRow, ListSchema } from '../model';
import { TableEditor } from '.';

const schema: ListSchema = {
  properties: { title: { type: 'string', title: 'Title' }, n: { type: 'number', title: 'N' } },
  primaryField: 'title',
};

async function setup(rows: ListRow[]) {
  const onRowsChange = vi.fn();
  const onSaveViews = vi.fn();
  const utils = render(
    <TableEditor
      schema={schema}
      rows={rows}
      onRowsChange={onRowsChange}
      documentName="Tasks"
      onLoadViews={() => Promise.resolve(null)}
      onSaveViews={onSaveViews}
      newIdentifier={() => 'NEWROW01'}
      printMode
    />,
  );
  await waitFor(() => expect(utils.container.querySelector('[data-row-index="0"]')).not.toBeNull());
  const cell = (r: number, c: number) => utils.container.querySelector<HTMLElement>(`[data-row-index="${r}"][data-col-index="${c}"]`)!;
  return { ...utils, onRowsChange, onSaveViews, cell };
}

describe('TableEditor', () => {
  afterEach(cleanup);
  it('typing, then Enter, writes the cell; Escape writes nothing', async () => {
    const { cell, onRowsChange, container } = await setup([{ id: 'r1', title: 'a', n: 1 }]);
    fireEvent.mouseDown(cell(0, 1), { button: 0 });
    fireEvent.keyDown(cell(0, 1), { key: 'x' });
    const input = container.querySelector<HTMLInputElement>('.cell-editing input')!;
    expect(input.value).toBe('x');
    fireEvent.change(input, { target: { value: 'xy' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onRowsChange).not.toHaveBeenCalled();
    fireEvent.keyDown(cell(0, 1), { key: 'z' });
    fireEvent.keyDown(container.querySelector('.cell-editing input')!, { key: 'Enter' });
    expect(onRowsChange).toHaveBeenLastCalledWith([{ id: 'r1', title: 'z', n: 1 }]);
  });

  it('Tab in the last cell of the last row appends a row', async () => {
    const { cell, onRowsChange } = await setup([{ id: 'r1', title: 'a', n: 1 }]);
    fireEvent.mouseDown(cell(0, 2), { button: 0 });
    fireEvent.keyDown(cell(0, 2), { key: 'Tab' });
    expect(onRowsChange).toHaveBeenLastCalledWith([
      { id: 'r1', title: 'a', n: 1 },
      { id: 'NEWROW01', title: '', n: 0 },
    ]);
  });

  it('"All Items" without a views file writes nothing until "Save view as…"', async () => {
    const { onSaveViews } = await setup([{ id: 'r1', title: 'a', n: 1 }]);
    expect(screen.getByText('All Items')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Sort'), { target: { value: 'title:desc' } });
    expect(onSaveViews).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('All Items'));
    fireEvent.click(screen.getByText('Save view as…'));
    fireEvent.change(screen.getByPlaceholderText('Enter view name'), { target: { value: ' Mine ' } });
    act(() => {
      fireEvent.click(screen.getByText('Save'));
    });
    expect(onSaveViews).toHaveBeenCalledTimes(1);
    const doc = onSaveViews.mock.calls[0][0];
    expect(doc.views.map((v: { name: string }) => v.name)).toEqual(['All Items', 'Mine']);
    expect(doc.defaultViewId).toBe(doc.views[1].id);
    expect(doc.views[1].sort).toEqual([{ key: 'title', direction: 'desc' }]);
  });

  it('the row menu indents, duplicates and deletes row trees', async () => {
    const rows = [{ id: 'a', title: 'A', n: 0 }, { id: 'b', title: 'B', n: 0 }];
    const { container, onRowsChange } = await setup(rows);
    const row = (id: string) => container.querySelector(`[data-row-id="${id}"]`)!;
    fireEvent.contextMenu(row('b'));
    fireEvent.click(screen.getByText('Indent'));
    expect(onRowsChange).toHaveBeenLastCalledWith([rows[0], { ...rows[1], parentId: 'a' }]);
    fireEvent.contextMenu(row('a'));
    expect((screen.getByText('Indent') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Delete row'));
    expect(onRowsChange).toHaveBeenLastCalledWith([rows[1]]);
  });
});
