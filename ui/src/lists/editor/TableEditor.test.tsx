import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, createEvent, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { useState } from 'react';
import type { ListRow, ListSchema } from '../model';
import type { ListViews } from '../schema';
import { TableEditor } from '.';

const schema: ListSchema = {
  properties: { title: { type: 'string', title: 'Title' }, n: { type: 'number', title: 'N' } },
  primaryField: 'title',
};

async function setup(rows: ListRow[], extra: Partial<Parameters<typeof TableEditor>[0]> = {}) {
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
      confirm={() => Promise.resolve(true)}
      {...extra}
    />,
    { wrapper: MantineProvider },
  );
  await waitFor(() => expect(utils.container.querySelector('.table-grid-row')).not.toBeNull());
  const cell = (r: number, c: number) => utils.container.querySelector<HTMLElement>(`[data-row-index="${r}"][data-col-index="${c}"]`)!;
  return { ...utils, onRowsChange, onSaveViews, cell };
}

describe('TableEditor', () => {
  afterEach(cleanup);
  it('typing, then Enter, writes the cell; Escape writes nothing', async () => {
    const { cell, onRowsChange, container } = await setup([{ id: 'r1', title: 'a', n: 1 }]);
    fireEvent.mouseDown(cell(0, 2), { button: 0 });
    fireEvent.keyDown(cell(0, 2), { key: 'x' });
    const input = container.querySelector<HTMLInputElement>('.cell-editing input')!;
    expect(input.value).toBe('x');
    fireEvent.change(input, { target: { value: 'xy' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onRowsChange).not.toHaveBeenCalled();
    fireEvent.keyDown(cell(0, 2), { key: 'z' });
    fireEvent.keyDown(container.querySelector('.cell-editing input')!, { key: 'Enter' });
    expect(onRowsChange).toHaveBeenLastCalledWith([{ id: 'r1', title: 'z', n: 1 }]);
  });

  it('keys right after Enter or Escape reach the grid, before the next frame', async () => {
    const { cell, onRowsChange, container } = await setup([
      { id: 'r1', title: 'a', n: 1 },
      { id: 'r2', title: 'b', n: 2 },
    ]);
    const frame = vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0);
    try {
      fireEvent.mouseDown(cell(0, 2), { button: 0 });
      fireEvent.keyDown(cell(0, 2), { key: 'x' });
      const input = container.querySelector<HTMLInputElement>('.cell-editing input')!;
      input.focus();
      fireEvent.keyDown(input, { key: 'Enter' });
      expect(document.activeElement).toBe(cell(1, 2));
      fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
      fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
      // The rows given to the editor stay as they were here, so the append builds on them.
      expect(onRowsChange.mock.calls.map(([rows]) => rows.map((r: ListRow) => r.title))).toEqual([
        ['x', 'b'],
        ['a', 'b', ''],
      ]);

      onRowsChange.mockClear();
      fireEvent.mouseDown(cell(0, 3), { button: 0 });
      fireEvent.keyDown(cell(0, 3), { key: '7' });
      const number = container.querySelector<HTMLInputElement>('.cell-editing input')!;
      number.focus();
      fireEvent.keyDown(number, { key: 'Escape' });
      expect(document.activeElement).toBe(cell(0, 3));
      expect(onRowsChange).not.toHaveBeenCalled();
    } finally {
      frame.mockRestore();
    }
  });

  it('Tab in the last cell of the last row appends a row', async () => {
    const { cell, onRowsChange } = await setup([{ id: 'r1', title: 'a', n: 1 }]);
    fireEvent.mouseDown(cell(0, 3), { button: 0 });
    fireEvent.keyDown(cell(0, 3), { key: 'Tab' });
    expect(onRowsChange).toHaveBeenLastCalledWith([
      { id: 'r1', title: 'a', n: 1 },
      { id: 'NEWROW01', title: '', n: 0 },
    ]);
  });

  it('"All Items" without a views file writes nothing until "Save view as…"', async () => {
    const { onSaveViews } = await setup([{ id: 'r1', title: 'a', n: 1 }]);
    expect(screen.getByText('All Items')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Sort'));
    fireEvent.click(screen.getByText('Add sort'));
    fireEvent.click(screen.getByText('Z→A'));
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
    expect((screen.getByText('Indent').closest('button') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Delete row'));
    expect(onRowsChange).toHaveBeenLastCalledWith([rows[1]]);
  });

  it.each([
    ['Insert row below', 1, ['A', 'typed', 'B']],
    ['Insert row above', 0, ['typed', 'A', 'B']],
    ['Insert child row', 1, ['A', 'typed', 'B']],
    ['Duplicate row', 1, ['A', 'Atyped', 'B']],
  ])('after "%s" the new row edits its primary cell and takes the typed text', async (item, at, titles) => {
    let ids = 0;
    function Owner() {
      const [rows, setRows] = useState<ListRow[]>([{ id: 'a', title: 'A', n: 0 }, { id: 'b', title: 'B', n: 0 }]);
      return (
        <TableEditor schema={schema} rows={rows} onRowsChange={setRows} documentName="Tasks" onLoadViews={() => Promise.resolve(null)} newIdentifier={() => `new${++ids}`} printMode />
      );
    }
    const { container } = render(<Owner />, { wrapper: MantineProvider });
    await waitFor(() => expect(container.querySelector('[data-row-id="a"]')).not.toBeNull());
    fireEvent.contextMenu(container.querySelector('[data-row-id="a"]')!);
    fireEvent.click(screen.getByText(item));
    const input = await waitFor(() => {
      const el = container.querySelector<HTMLInputElement>(`.cell-editing[data-row-index="${at}"] input`);
      expect(el).not.toBeNull();
      return el!;
    });
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: `${input.value}typed` } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect([...container.querySelectorAll('.table-grid-row[data-row-id]')].map((r) => r.querySelector('[data-col-index="2"]')!.textContent)).toEqual(titles));
  });

  const twoViews: ListViews = {
    version: 1,
    defaultViewId: 'v1',
    views: [
      { id: 'default', name: 'All Items', columns: [] },
      { id: 'v1', name: 'Mine', columns: [], sort: [{ key: 'n', direction: 'desc' }] },
    ],
  };
  const titles = (container: HTMLElement) =>
    [...container.querySelectorAll('[data-row-id]')].map((el) => el.getAttribute('data-row-id'));

  it('a filter from the panel narrows the rows at once and marks the view', async () => {
    const rows = [{ id: 'r1', title: 'Apple', n: 1 }, { id: 'r2', title: 'pear', n: 2 }];
    const { container } = await setup(rows);
    fireEvent.click(screen.getByLabelText('Filter'));
    fireEvent.click(screen.getByText('Add filter'));
    fireEvent.change(screen.getByPlaceholderText('Enter value...'), { target: { value: 'APP' } });
    await waitFor(() => expect(titles(container)).toEqual(['r1']));
    expect(screen.getByLabelText('Filter (1 applied)').textContent).toBe('Filtered by Title');
    expect(container.querySelector('.view-selector-modified')).not.toBeNull();
  });

  it('hiding a field drops its column; reordering applies when the panel closes', async () => {
    const { container } = await setup([{ id: 'r1', title: 'a', n: 1 }]);
    const headers = () => [...container.querySelectorAll('.table-grid-header-cell[data-column-key]')].map((h) => h.getAttribute('data-column-key'));
    expect(headers()).toEqual(['title', 'n']);
    fireEvent.click(screen.getByLabelText('Hide fields'));
    fireEvent.click(screen.getByLabelText('Move N up'));
    expect(headers()).toEqual(['title', 'n']);
    fireEvent.click(screen.getByLabelText('Hide fields'));
    expect(headers()).toEqual(['n', 'title']);
    fireEvent.click(screen.getByLabelText('Hide fields'));
    fireEvent.click(screen.getByRole('switch', { name: 'Title' }));
    expect(headers()).toEqual(['n']);
    expect(screen.getByLabelText('Hide fields (1 hidden)')).toBeTruthy();
  });

  it.each([
    ['delete the active view', 'Delete Mine', ['default'], 'default'],
    ['duplicate the stored view', 'Duplicate Mine', ['default', 'v1', 'view_'], 'view_'],
  ])('the view menu can %s', async (_what, action, ids, defaultPrefix) => {
    const { onSaveViews } = await setup([{ id: 'r1', title: 'a', n: 1 }], { onLoadViews: () => Promise.resolve(structuredClone(twoViews)) });
    fireEvent.click(screen.getByText('Mine'));
    fireEvent.click(screen.getByLabelText(action));
    await waitFor(() => expect(onSaveViews).toHaveBeenCalledTimes(1));
    const doc = onSaveViews.mock.calls[0][0];
    expect(doc.views.map((v: { id: string }) => v.id.replace(/^view_\d+$/, 'view_'))).toEqual(ids);
    expect(doc.defaultViewId.startsWith(defaultPrefix)).toBe(true);
  });

  it('deleting asks first and a refusal keeps the view', async () => {
    const confirm = vi.fn(() => Promise.resolve(false));
    const { onSaveViews } = await setup([{ id: 'r1', title: 'a', n: 1 }], { onLoadViews: () => Promise.resolve(structuredClone(twoViews)), confirm });
    fireEvent.click(screen.getByText('Mine'));
    fireEvent.click(screen.getByLabelText('Delete Mine'));
    await waitFor(() => expect(confirm).toHaveBeenCalledWith('Delete view "Mine"?'));
    expect(onSaveViews).not.toHaveBeenCalled();
  });

  it('renaming the active view keeps the new name when the view is saved', async () => {
    const { onSaveViews } = await setup([{ id: 'r1', title: 'a', n: 1 }], { onLoadViews: () => Promise.resolve(structuredClone(twoViews)) });
    fireEvent.click(screen.getByText('Mine'));
    fireEvent.click(screen.getByLabelText('Rename Mine'));
    const input = screen.getByPlaceholderText('Enter view name') as HTMLInputElement;
    expect(input.value).toBe('Mine');
    fireEvent.change(input, { target: { value: 'Ours' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.click(screen.getByLabelText('Sort (1 applied)'));
    fireEvent.click(screen.getByText('A→Z'));
    fireEvent.click(screen.getByText('Ours'));
    fireEvent.click(screen.getByText('Save view'));
    const last = onSaveViews.mock.calls[onSaveViews.mock.calls.length - 1][0];
    expect(last.views[1]).toMatchObject({ id: 'v1', name: 'Ours', sort: [{ key: 'n', direction: 'asc' }] });
  });

  it('Ctrl+F in the grid opens the search popover; Escape clears, then closes', async () => {
    const { cell, container } = await setup([{ id: 'r1', title: 'a', n: 1 }]);
    fireEvent.mouseDown(cell(0, 2), { button: 0 });
    fireEvent.keyDown(cell(0, 2), { key: 'f', ctrlKey: true });
    const input = await waitFor(() => container.querySelector<HTMLInputElement>('.view-bar-search')!);
    await waitFor(() => expect(document.activeElement).toBe(input));
    fireEvent.change(input, { target: { value: 'zz' } });
    expect(screen.getByLabelText('Search').getAttribute('title')).toBe('Searching: zz');
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(input.value).toBe('');
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(container.querySelector('.view-bar-search')).toBeNull();
  });

  it('import and export buttons show only when the actions are given', async () => {
    const onImport = vi.fn();
    await setup([{ id: 'r1', title: 'a', n: 1 }], { onImport, onExport: vi.fn() });
    fireEvent.click(screen.getByTitle('Import CSV or Excel'));
    expect(onImport).toHaveBeenCalled();
    expect(screen.getByTitle('Export CSV or Excel')).toBeTruthy();
  });

  it('the header menu reports the sort and cycles it; a double click on the handle fits the column', async () => {
    const menu = vi.fn();
    const { container } = await setup([{ id: 'r1', title: 'a', n: 1 }], { onColumnHeaderContextMenu: menu });
    fireEvent.click(screen.getByLabelText('Open Title column menu'));
    expect(menu.mock.calls[0].slice(0, 2)).toEqual(['title', schema.properties.title]);
    expect(menu.mock.calls[0][4]).toBeUndefined();
    act(() => menu.mock.calls[0][5]());
    fireEvent.contextMenu(container.querySelector('.table-grid-header-cell[data-column-key="title"]')!);
    expect(menu.mock.calls[1][4]).toBe('asc');
    expect(screen.getByLabelText('Sort (1 applied)')).toBeTruthy();
    fireEvent.doubleClick(screen.getByLabelText('Resize N'));
    const header = container.querySelector<HTMLElement>('.table-grid-header-cell[data-column-key="n"]')!;
    expect(header.style.width).toBe('40px');
  });

  it('revealRow selects the row\'s first field cell once it is displayed', async () => {
    const rows = [{ id: 'r1', title: 'a', n: 1 }, { id: 'r2', title: 'b', n: 2 }];
    const { rerender, cell } = await setup(rows);
    rerender(
      <TableEditor schema={schema} rows={rows} onRowsChange={vi.fn()} documentName="Tasks" onLoadViews={() => Promise.resolve(null)} printMode revealRow={{ rowId: 'r2' }} />,
    );
    await waitFor(() => expect(cell(1, 2).className).toContain('cell-active'));
  });

  it.each([
    [{}, 2],
    [{ showRowNumbers: true }, 3],
    [{ showRowNumbers: true, showRowExpandColumn: true }, 4],
    [{ showRowNumbers: 'yes' }, 2],
  ])('schema flags %j put the first field at column %i; keys still move over fields only', async (flags, first) => {
    const rows = [{ id: 'p', title: 'P', n: 1 }, { id: 'c', title: 'C', n: 2, parentId: 'p' }];
    const { container, cell } = await setup(rows, { schema: { ...schema, ...flags } as ListSchema });
    expect(cell(0, first).textContent).toContain('P');
    const numbers = [...container.querySelectorAll('.table-grid-cell--row-number')].map((el) => el.textContent);
    expect(numbers).toEqual(first > 2 ? ['1', '2'] : []);
    fireEvent.mouseDown(cell(1, first), { button: 0 });
    fireEvent.keyDown(cell(1, first), { key: 'ArrowLeft' });
    await waitFor(() => expect(cell(1, first).className).toContain('cell-active'));
  });

  it('a grouped view shows each group\'s summary in the summarised column', async () => {
    const views: ListViews = {
      version: 1,
      defaultViewId: 'default',
      views: [{ id: 'default', name: 'All Items', columns: [], groupBy: 'title', summaries: { n: 'sum' } }],
    };
    const rows = [{ id: 'a', title: 'X', n: 1 }, { id: 'b', title: 'Y', n: 5 }, { id: 'c', title: 'X', n: 2 }];
    const { container } = await setup(rows, { onLoadViews: () => Promise.resolve(views) });
    const groups = [...container.querySelectorAll('.table-grid-row--group')].map((g) => [
      g.querySelector('.table-grouped-cell-label')?.textContent,
      g.querySelector('.summary-aggregate')?.textContent,
    ]);
    expect(groups).toEqual([
      ['X (2)', 'Sum 3'],
      ['Y (1)', 'Sum 5'],
    ]);
  });

  it('a column added while insertColumnAfterKey is set lands after that column and is reported', async () => {
    const rows = [{ id: 'r1', title: 'a', n: 1 }];
    const inserted = vi.fn();
    const onOrder = vi.fn();
    const onAddColumn = vi.fn();
    const base = { ...schema, showAddColumn: true };
    const { container, rerender } = await setup(rows, { schema: base, onAddColumn });
    fireEvent.click(screen.getByLabelText('Add column'));
    expect(onAddColumn).toHaveBeenCalled();
    const wider: ListSchema = { ...base, properties: { ...schema.properties, extra: { type: 'string', title: 'Extra' } } };
    rerender(
      <TableEditor
        schema={wider}
        rows={rows}
        onRowsChange={vi.fn()}
        documentName="Tasks"
        printMode
        insertColumnAfterKey="title"
        onColumnInserted={inserted}
        onColumnOrderChange={onOrder}
      />,
    );
    const headers = () => [...container.querySelectorAll('.table-grid-header-cell[data-column-key]')].map((h) => h.getAttribute('data-column-key'));
    await waitFor(() => expect(headers()).toEqual(['title', 'extra', 'n']));
    expect(inserted).toHaveBeenCalledTimes(1);
    expect(onOrder).toHaveBeenLastCalledWith(['title', 'extra', 'n'], expect.any(Object));
  });
  it.each([
    [4, [{ id: 'c' }, { id: 'a' }, { id: 'b' }]],
    [16, [{ id: 'a' }, { id: 'c', parentId: 'a' }, { id: 'b' }]],
    [28, [{ id: 'a' }, { id: 'c' }, { id: 'b' }]],
  ])('dragging the last row by its handle onto the first row at %i px of 32 moves it', async (y, expected) => {
    const rows = [{ id: 'a', title: 'A', n: 1 }, { id: 'b', title: 'B', n: 2 }, { id: 'c', title: 'C', n: 3 }];
    const { container, onRowsChange } = await setup(rows);
    const rowEl = (id: string) => container.querySelector<HTMLElement>(`.table-grid-row[data-row-id="${id}"]`)!;
    rowEl('a').getBoundingClientRect = () => ({ top: 100, height: 32, bottom: 132, left: 0, right: 500, width: 500, x: 0, y: 100, toJSON: () => ({}) });
    const dataTransfer = { setData: vi.fn(), setDragImage: vi.fn(), effectAllowed: '', dropEffect: '' };
    fireEvent.dragStart(rowEl('c').querySelector('.row-drag-handle')!, { dataTransfer });
    // The page's drag events carry the pointer; jsdom's do not, so the height is set on the event.
    const over = createEvent.dragOver(rowEl('a'), { dataTransfer });
    Object.defineProperty(over, 'clientY', { value: 100 + y });
    fireEvent(rowEl('a'), over);
    await waitFor(() => expect(rowEl('a').className).toMatch(/row-drop-(before|after|child)/));
    fireEvent.drop(rowEl('a'), { dataTransfer });
    expect(onRowsChange).toHaveBeenCalledTimes(1);
    expect(onRowsChange.mock.calls[0][0].map((r: ListRow) => (r.parentId ? { id: r.id, parentId: r.parentId } : { id: r.id }))).toEqual(expected);
    await waitFor(() => expect(container.querySelector('[class*="row-drop-"]')).toBeNull());
  });

  it('a drag that ends outside every row moves nothing; dropping a row onto itself does nothing', async () => {
    const rows = [{ id: 'a', title: 'A', n: 1 }, { id: 'b', title: 'B', n: 2 }];
    const { container, onRowsChange } = await setup(rows);
    const rowEl = (id: string) => container.querySelector<HTMLElement>(`.table-grid-row[data-row-id="${id}"]`)!;
    const dataTransfer = { setData: vi.fn(), setDragImage: vi.fn(), effectAllowed: '', dropEffect: '' };
    const handle = rowEl('b').querySelector('.row-drag-handle')!;
    fireEvent.dragStart(handle, { dataTransfer });
    fireEvent.dragOver(rowEl('a'), { dataTransfer, clientY: 0 });
    fireEvent.dragLeave(rowEl('a'), { dataTransfer, relatedTarget: document.body });
    fireEvent.dragEnd(handle, { dataTransfer });
    fireEvent.dragStart(handle, { dataTransfer });
    fireEvent.dragOver(rowEl('b'), { dataTransfer, clientY: 0 });
    fireEvent.drop(rowEl('b'), { dataTransfer });
    expect(onRowsChange).not.toHaveBeenCalled();
  });

  it('rows with comments show the bubble with their count; the others the details button', async () => {
    const rows = [{ id: 'a', title: 'A', n: 1 }, { id: 'b', title: 'B', n: 2 }];
    const comments = [
      { targetId: 'a', author: 'p', content: 'one', createdAt: '2026-01-01' },
      { targetId: 'a', author: 'p', content: 'two', createdAt: '2026-01-02' },
    ];
    const { container } = await setup(rows, { comments });
    const actions = [...container.querySelectorAll('.table-grid-cell--actions button')].map((b) => b.getAttribute('aria-label'));
    expect(actions).toEqual(['2 comments, open', 'Edit row details']);
  });
  it('the primary cell shows the detail field as a tooltip; the comment bubble lists the newest comments', async () => {
    const withDetail = { ...schema, properties: { ...schema.properties, note: { type: 'string', title: 'Note' } }, detailField: 'note' } as ListSchema;
    const rows = [{ id: 'a', title: 'A', n: 1, note: 'Call back Tuesday' }, { id: 'b', title: 'B', n: 2, note: '' }];
    const comments = [{ targetId: 'a', author: 'p1', content: 'Looks  good', createdAt: '2026-01-02' }];
    const { container, cell } = await setup(rows, { schema: withDetail, comments, participants: [{ id: 'p1', name: 'Ada' }] });
    expect(cell(1, 2).querySelector('.detail-tooltip-anchor')).toBeNull();
    fireEvent.focus(cell(0, 2).querySelector('.detail-tooltip-anchor')!);
    expect((await screen.findByRole('tooltip')).textContent).toBe('Call back Tuesday');
    fireEvent.blur(cell(0, 2).querySelector('.detail-tooltip-anchor')!);
    fireEvent.focus(container.querySelector('.comment-bubble')!);
    expect((await screen.findByRole('tooltip')).textContent).toBe('Ada: Looks good');
  });
});

describe('a long list', () => {
  // The virtualised grid needs a size to lay out its rows.
  const sizes = [['clientHeight', 600], ['clientWidth', 1200], ['offsetHeight', 600], ['offsetWidth', 1200]] as const;
  beforeEach(() => {
    for (const [name, size] of sizes) Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: () => size });
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    for (const [name] of sizes) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  });
  const many = Array.from({ length: 20_500 }, (_, i) => ({ id: `r${i}`, title: `t${i}`, n: i }));
  // Frames run only when the test says so, and then every frame asked for so far.
  const heldFrames = () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    return () => act(() => frames.splice(0).forEach((cb) => cb(0)));
  };
  const renderLong = (extra: Partial<Parameters<typeof TableEditor>[0]> = {}) => {
    const onRowsChange = vi.fn();
    const utils = render(
      <TableEditor schema={schema} rows={many} onRowsChange={onRowsChange} documentName="Tasks" onLoadViews={() => Promise.resolve(null)} newIdentifier={() => 'NEWROW01'} {...extra} />,
      { wrapper: MantineProvider },
    );
    const container = () => utils.container.querySelector<HTMLElement>('.table-grid-container')!;
    const firstTitle = () => utils.container.querySelector('.table-grid-row[data-row-id] [data-col-index="2"]')?.textContent;
    return { ...utils, onRowsChange, container, firstTitle };
  };

  it('shows its first rows before the rest, taking no input until all are in', async () => {
    const paint = heldFrames();
    const { container, firstTitle } = renderLong();
    await waitFor(() => expect(firstTitle()).toBe('t0'));
    expect(container().hasAttribute('inert')).toBe(true);
    expect(container().getAttribute('aria-busy')).toBe('true');
    paint();
    await waitFor(() => expect(container().getAttribute('aria-busy')).toBeNull());
    expect(container().hasAttribute('inert')).toBe(false);
    expect(firstTitle()).toBe('t0');
  });

  it('a sorted view waits for every row, so that its first rows are the right ones', async () => {
    heldFrames();
    const views: ListViews = { version: 1, defaultViewId: 'v', views: [{ id: 'v', name: 'All Items', columns: [], sort: [{ key: 'n', direction: 'desc' }] }] };
    const { container, firstTitle } = renderLong({ onLoadViews: () => Promise.resolve(views) });
    // No frame has run: the grid asked for the rest without showing the first rows alone.
    await waitFor(() => expect(firstTitle()).toBe('t20499'));
    expect(container().getAttribute('aria-busy')).toBeNull();
  });

  it('a change the grid makes before the rest are in keeps every row', async () => {
    heldFrames();
    const { container, onRowsChange } = renderLong();
    await waitFor(() => expect(container().getAttribute('aria-busy')).toBe('true'));
    // The add-row button of the inert grid, pressed anyway.
    fireEvent.click(container().querySelector('.table-grid-add-row')!);
    const written = onRowsChange.mock.lastCall![0] as ListRow[];
    expect(written).toHaveLength(many.length + 1);
    expect(new Set(written.map((r) => r.id))).toEqual(new Set([...many.map((r) => r.id), 'NEWROW01']));
  });
});
