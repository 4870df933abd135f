// Picker cells by keyboard, through the whole editor: typed text searches, arrows move, Enter picks,
// Escape cancels; typed characters never vanish.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { useState } from 'react';
import type { ListRow, ListSchema } from '../model';
import { TableEditor } from '.';

afterEach(cleanup);

const schema: ListSchema = {
  properties: {
    id: { type: 'string' },
    name: { type: 'string', title: 'Name' },
    repeat: { type: 'array', format: 'single-select', optionsSource: 'recurrence', title: 'Repeat' },
    tags: {
      type: 'array',
      format: 'multi-select',
      title: 'Tags',
      options: [
        { value: 'x', label: 'X' },
        { value: 'y', label: 'Y' },
        { value: 'z', label: 'Z' },
      ],
    },
  },
  primaryField: 'name',
};

function setup(rows: ListRow[]) {
  const written: ListRow[][] = [];
  function Host() {
    const [current, setCurrent] = useState(rows);
    return (
      <TableEditor
        schema={schema}
        rows={current}
        onRowsChange={(next) => {
          written.push(next);
          setCurrent(next);
        }}
        documentName="Chores"
        onLoadViews={() => Promise.resolve(null)}
        printMode
        confirm={() => Promise.resolve(true)}
      />
    );
  }
  const utils = render(<Host />, { wrapper: MantineProvider });
  const cell = (r: number, key: string) => {
    const col = [...utils.container.querySelectorAll('.table-grid-header-cell')].findIndex((h) => h.getAttribute('data-column-key') === key);
    return utils.container.querySelector<HTMLElement>(`.table-grid-cell[data-row-index="${r}"][data-col-index="${col}"]`)!;
  };
  const search = () => document.querySelector<HTMLInputElement>('.cell-editing .searchable-select-input');
  /** Types into the cell as a user does: the first key starts the edit, the rest go to the search box. */
  const type = (target: HTMLElement, text: string) => {
    fireEvent.keyDown(target, { key: text[0] });
    const input = search();
    if (!input) throw new Error('no search box opened');
    fireEvent.change(input, { target: { value: input.value + text.slice(1) } });
    return input;
  };
  return { ...utils, written, cell, search, type };
}

describe('recurrence cell by keyboard', () => {
  it('typing opens the search with the typed text; Enter picks the first match', async () => {
    const { cell, written, type } = setup([{ id: 'r1', name: 'Bins', repeat: '', tags: [] }]);
    await waitFor(() => expect(cell(0, 'repeat')).toBeTruthy());
    fireEvent.mouseDown(cell(0, 'repeat'), { button: 0 });
    const input = type(cell(0, 'repeat'), 'Week');
    expect(input.value).toBe('Week');
    // "Weekdays" and "Weekly" match; the first is highlighted, ArrowDown moves to the second.
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(written.at(-1)?.[0].repeat).toBe('FREQ=WEEKLY;INTERVAL=1');
    await waitFor(() => expect(document.querySelector('.cell-editing')).toBeNull());
  });

  it('Escape closes the list and writes nothing', async () => {
    const { cell, written, type } = setup([{ id: 'r1', name: 'Bins', repeat: 'FREQ=DAILY;INTERVAL=1', tags: [] }]);
    await waitFor(() => expect(cell(0, 'repeat')).toBeTruthy());
    fireEvent.mouseDown(cell(0, 'repeat'), { button: 0 });
    const input = type(cell(0, 'repeat'), 'Mon');
    fireEvent.keyDown(input, { key: 'Escape' });
    await waitFor(() => expect(document.querySelector('.cell-editing')).toBeNull());
    expect(written).toEqual([]);
  });

  it('"Custom…" by keyboard opens the popover; Enter there writes the rule', async () => {
    const { cell, written, type } = setup([{ id: 'r1', name: 'Bins', repeat: '', tags: [] }]);
    await waitFor(() => expect(cell(0, 'repeat')).toBeTruthy());
    fireEvent.mouseDown(cell(0, 'repeat'), { button: 0 });
    const input = type(cell(0, 'repeat'), 'Cust');
    fireEvent.keyDown(input, { key: 'Enter' });
    const interval = await waitFor(() => document.querySelector<HTMLInputElement>('input[aria-label="Interval"]')!);
    fireEvent.change(interval, { target: { value: '3' } });
    fireEvent.keyDown(interval, { key: 'Enter' });
    expect(written.at(-1)?.[0].repeat).toBe('FREQ=WEEKLY;INTERVAL=3');
  });
});

describe('multi-select cell by keyboard', () => {
  it('picks by typing and Enter; Escape drops the picks of that edit', async () => {
    const { cell, written, type, search } = setup([{ id: 'r1', name: 'Bins', repeat: '', tags: ['z'] }]);
    await waitFor(() => expect(cell(0, 'tags')).toBeTruthy());
    fireEvent.mouseDown(cell(0, 'tags'), { button: 0 });
    const input = type(cell(0, 'tags'), 'x');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(written.at(-1)?.[0].tags).toEqual(['z', 'x']);
    fireEvent.change(search()!, { target: { value: 'y' } });
    fireEvent.keyDown(search()!, { key: 'Enter' });
    expect(written.at(-1)?.[0].tags).toEqual(['z', 'x', 'y']);
    fireEvent.keyDown(search()!, { key: 'Escape' });
    await waitFor(() => expect(document.querySelector('.cell-editing')).toBeNull());
    expect(written.at(-1)?.[0].tags).toEqual(['z']);
  });
});
