// Rows on screen render again only when something they show or act on changed: these cases
// change such a thing without touching the row's own values and expect the row to follow.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import type { ListRow, ListSchema } from '../model';
import { TableEditor } from '../editor';

const schema: ListSchema = {
  properties: { title: { type: 'string', title: 'Title' }, n: { type: 'number', title: 'N' } },
  primaryField: 'title',
};
const rows: ListRow[] = [
  { id: 'a', title: 'A', n: 1 },
  { id: 'b', title: 'B', n: 2 },
];

async function setup(extra: Partial<Parameters<typeof TableEditor>[0]> = {}) {
  const onRowsChange = vi.fn();
  const props = { schema, rows, onRowsChange, documentName: 'Tasks', onLoadViews: () => Promise.resolve(null), onSaveViews: vi.fn(), printMode: true, ...extra };
  const utils = render(<TableEditor {...props} />, { wrapper: MantineProvider });
  await waitFor(() => expect(utils.container.querySelector('.table-grid-row')).not.toBeNull());
  const cell = (r: number, c: number) => utils.container.querySelector<HTMLElement>(`[data-row-index="${r}"][data-col-index="${c}"]`)!;
  return { ...utils, props, onRowsChange, cell };
}

describe('rows already on screen', () => {
  afterEach(cleanup);

  it('the active cell moves within and between rows; a press on another row ends the edit begun after it was drawn', async () => {
    const { cell, container, onRowsChange } = await setup();
    fireEvent.mouseDown(cell(0, 2), { button: 0 });
    fireEvent.mouseDown(cell(0, 3), { button: 0 });
    expect(cell(0, 3).className).toContain('cell-active');
    expect(cell(0, 2).className).not.toContain('cell-active');
    fireEvent.mouseDown(cell(1, 2), { button: 0 });
    expect(cell(1, 2).className).toContain('cell-active');
    expect(cell(0, 2).className).not.toContain('cell-active');
    fireEvent.keyDown(cell(1, 2), { key: 'x' });
    fireEvent.mouseDown(cell(0, 3), { button: 0 });
    expect(onRowsChange).toHaveBeenLastCalledWith([rows[0], { id: 'b', title: 'x', n: 2 }]);
    expect(container.querySelector('.cell-editing')).toBeNull();
    expect(cell(0, 3).className).toContain('cell-active');
  });

  it.each([
    ['comments', { comments: [{ targetId: 'b', author: 'p', content: 'one', createdAt: '2026-01-01' }] }, ['Edit row details', '1 comment, open']],
    ['no comments', { comments: [] }, ['Edit row details', 'Edit row details']],
  ])('the row-actions buttons follow new %s', async (_, extra, labels) => {
    const { container, rerender, props } = await setup();
    rerender(<TableEditor {...props} {...extra} />);
    await waitFor(() =>
      expect([...container.querySelectorAll('.table-grid-cell--actions button')].map((b) => b.getAttribute('aria-label'))).toEqual(labels),
    );
  });
});
