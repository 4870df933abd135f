// Smaller grid behaviours met in real use: tracking columns hidden where the views hide them, rows
// added under a filter that stay in sight, unreadable typed text that is refused with a reason.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { useState } from 'react';
import { JSON_SCHEMA_DRAFT_07, type ListRow, type ListSchema } from '../model';
import type { ListDocumentController } from '../document';
import { fakeBackend } from '../schema/testSupport';
import { openList } from './openedList.testSupport';
import { TableEditor } from '.';

afterEach(cleanup);

const schema: ListSchema = {
  $schema: JSON_SCHEMA_DRAFT_07,
  title: 'Tasks',
  type: 'object',
  primaryField: 'name',
  properties: {
    id: { type: 'string' },
    name: { type: 'string', title: 'Name' },
    status: { type: 'array', format: 'single-select', title: 'Status', options: [{ value: 'open', label: 'Open' }, { value: 'done', label: 'Done' }] },
    count: { type: 'number', format: 'decimal', decimalPlaces: 1, title: 'Count' },
    due: { type: 'date', title: 'Due' },
  },
  additionalProperties: true,
};
const rows: ListRow[] = [
  { id: 'a', name: 'Alpha', status: 'open', count: 2, due: '2024-05-01' },
  { id: 'b', name: 'Beta', status: 'done', count: 3, due: '' },
];

function setup(initial: ListRow[] = rows, views: unknown = null, printMode = true) {
  const written: ListRow[][] = [];
  function Host() {
    const [current, setCurrent] = useState(initial);
    return (
      <TableEditor
        schema={schema}
        rows={current}
        onRowsChange={(next) => {
          written.push(next);
          setCurrent(next);
        }}
        documentName="Tasks"
        onLoadViews={() => Promise.resolve(views as never)}
        newIdentifier={() => 'NEW1'}
        printMode={printMode}
        confirm={() => Promise.resolve(true)}
      />
    );
  }
  const utils = render(<Host />, { wrapper: MantineProvider });
  const col = (key: string) => [...utils.container.querySelectorAll('.table-grid-header-cell')].findIndex((h) => h.getAttribute('data-column-key') === key);
  const cell = (r: number, key: string) => utils.container.querySelector<HTMLElement>(`.table-grid-cell[data-row-index="${r}"][data-col-index="${col(key)}"]`)!;
  const names = () => [...utils.container.querySelectorAll('.table-grid-row[data-row-id]')].map((r) => r.getAttribute('data-row-id'));
  return { ...utils, written, cell, names };
}

describe('change tracking in the open grid', () => {
  it('the four tracking columns stay hidden, as the views written with them hide them', async () => {
    const backend = fakeBackend();
    backend.files.set('lib:/lib:Tasks:schema', schema);
    let controller: ListDocumentController | undefined;
    const list = await openList(backend, rows, { onController: (c) => (controller = c) });
    expect(list.headers()).toEqual(['name', 'status', 'count', 'due']);
    await act(async () => {
      await controller!.handleToggleChangeTracking();
    });
    await waitFor(() => expect(Object.keys(controller!.activeTableSchema!.properties)).toContain('modified_by'));
    await waitFor(() => expect(list.headers()).toEqual(['name', 'status', 'count', 'due']));
    expect(list.container.querySelector('.view-selector-modified')).toBeNull();
  });
});

describe('a row added while a filter is on', () => {
  const filtered = { version: 1, defaultViewId: 'v', views: [{ id: 'v', name: 'Open', columns: [], filter: { logic: 'and', conditions: [{ field: 'status', operator: 'eq', value: ['open'] }] } }] };

  // The end strip and the "Add row" button belong to the virtualised grid: give it a size to lay out.
  beforeEach(() => {
    for (const [name, size] of [['clientHeight', 600], ['clientWidth', 1200], ['offsetHeight', 600], ['offsetWidth', 1200]] as const) {
      Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: () => size });
    }
  });
  afterEach(() => {
    for (const name of ['clientHeight', 'clientWidth', 'offsetHeight', 'offsetWidth']) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  });

  it('"Add row" adds it at the end and keeps it shown until another row is selected', async () => {
    const { container, written, names, cell } = setup(rows, filtered, false);
    await waitFor(() => expect(names()).toEqual(['a']));
    fireEvent.click(screen.getByRole('button', { name: 'Add row' }));
    expect(written.at(-1)!.map((r) => r.id)).toEqual(['a', 'b', 'NEW1']);
    await waitFor(() => expect(names()).toEqual(['a', 'NEW1']));
    // Typing names it; the row stays while it is selected, and goes when another row is.
    const input = await waitFor(() => container.querySelector<HTMLInputElement>('.cell-editing input')!);
    fireEvent.change(input, { target: { value: 'Gamma' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(written.at(-1)!.at(-1)).toMatchObject({ id: 'NEW1', name: 'Gamma' });
    expect(names()).toEqual(['a', 'NEW1']);
    fireEvent.mouseDown(cell(0, 'name'), { button: 0 });
    fireEvent.focus(cell(0, 'name'));
    await waitFor(() => expect(names()).toEqual(['a']));
  });
});

describe('typed text a cell cannot take', () => {
  it.each([
    ['count', '1,5', 2, '"1,5" is not a number, so the cell keeps its value. Use a point for decimals: 1.5.'],
    ['due', '31.12.2024', '2024-05-01', '"31.12.2024" is not a date, so the cell keeps its value. Type it as YYYY-MM-DD, such as 2024-12-31, or pick a day.'],
    ['due', 'tomorrow', '2024-05-01', '"tomorrow" is not a date, so the cell keeps its value. Type it as YYYY-MM-DD, such as 2024-12-31, or pick a day.'],
  ])('%s: %j keeps %j and says why', async (key, typed, kept, why) => {
    const { container, written, cell } = setup();
    await waitFor(() => expect(cell(0, key)).toBeTruthy());
    fireEvent.mouseDown(cell(0, key), { button: 0 });
    fireEvent.keyDown(cell(0, key), { key: 'Enter' });
    const input = await waitFor(() => container.querySelector<HTMLInputElement>('.cell-editing input')!);
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(written).toEqual([]);
    expect(rows[0][key]).toEqual(kept);
    expect((await screen.findByRole('alert')).textContent).toBe(why);
    // The next key takes the notice away.
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });
});
