import { MantineProvider } from '@mantine/core';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { pickChoice } from '../selectTesting';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ListSchema } from '../model';
import type { ListViews, ViewDefinition } from '../schema';
import { TableGrid } from './TableGrid';
import { keptRows, viewOfKind } from './ViewKindBody';
import type { GridRow } from './displayRows';

const schema: ListSchema = {
  primaryField: 'name',
  properties: {
    name: { type: 'string', title: 'Name' },
    status: { type: 'array', format: 'single-select', title: 'Status', options: [{ value: 'todo', label: 'Todo' }, { value: 'done', label: 'Done' }] },
    due: { type: 'date', format: 'date-only', title: 'Due' },
    amount: { type: 'number', title: 'Amount' },
  },
};
const plain: ListSchema = { properties: { name: { type: 'string' }, note: { type: 'string' } } };

const rows: GridRow[] = [
  { _id: 'r1', name: 'Plan', status: 'todo', due: '2024-05-01', amount: 3 },
  { _id: 'r2', name: 'Call', status: 'done', due: '2024-05-02', amount: 4 },
  { _id: 'r3', name: 'Sub', status: 'todo', due: '2024-05-02', amount: 5, parentId: 'r2' },
];

function views(extra: ViewDefinition): ListViews {
  return { version: 1, defaultViewId: extra.id, views: [{ id: 'default', name: 'All Items', columns: [] }, extra] };
}

async function show(doc: ListViews | null, s: ListSchema = schema) {
  const onSaveViews = vi.fn();
  const onChange = vi.fn();
  const onExpandRow = vi.fn();
  const utils = render(
    <MantineProvider>
      <TableGrid
        schema={s}
        rows={rows}
        onChange={onChange}
        onLoadViews={() => Promise.resolve(doc)}
        onSaveViews={onSaveViews}
        onExpandRow={onExpandRow}
        newIdentifier={() => 'NEW'}
        disableVirtualization
      />
    </MantineProvider>,
  );
  await waitFor(() => expect(utils.container.querySelector('.view-bar')).not.toBeNull());
  return { ...utils, onSaveViews, onChange, onExpandRow };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2024, 4, 15, 12));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the kind of a view', () => {
  it.each([
    ['calendar from the live settings', 'calendar', { calendar: { dateField: 'due', colorField: 'status' } }, { kind: 'calendar', calendar: { dateField: 'due', colorField: 'status' } }],
    ['calendar from its defaults', 'calendar', {}, { kind: 'calendar', calendar: { dateField: 'due' } }],
    ['cross-tab from its defaults', 'crosstab', {}, { kind: 'crosstab', crosstab: { rowField: 'status', columnField: 'due', valueField: 'amount' } }],
    ['table drops the settings', 'grid', { calendar: { dateField: 'due' } }, {}],
  ] as const)('%s', (_, kind, live, expected) => {
    const captured = { id: 'x', name: 'X', columns: [], kind: 'calendar', calendar: { dateField: 'due' } };
    expect(viewOfKind(schema, captured, live, kind)).toEqual({ id: 'x', name: 'X', columns: [], ...expected });
  });

  it('a kind the list cannot show becomes a table', () => {
    expect(viewOfKind(plain, { id: 'x', name: 'X', columns: [] }, {}, 'crosstab')).toEqual({ id: 'x', name: 'X', columns: [] });
    expect(viewOfKind(plain, { id: 'x', name: 'X', columns: [] }, {}, 'calendar')).toEqual({ id: 'x', name: 'X', columns: [] });
  });

  it('kept rows are every level that search and filters keep, in list order', () => {
    const base = { rows, schema, visibleKeys: ['name', 'status'], relationTargets: null };
    expect(keptRows({ ...base, search: '', filters: [] }).map((r) => r._id)).toEqual(['r1', 'r2', 'r3']);
    expect(keptRows({ ...base, search: '', filters: [{ id: 'status', value: ['todo'] }] }).map((r) => r._id)).toEqual(['r1']);
    expect(keptRows({ ...base, search: 'sub', filters: [] }).map((r) => r._id)).toEqual(['r2', 'r3']);
  });
});

describe('the grid shows calendar and cross-tab views', () => {
  it('a calendar view shows rows on their days; a click creates a row and a drop moves one', async () => {
    const { container, onChange, onExpandRow } = await show(views({ id: 'v1', name: 'Cal', columns: [], kind: 'calendar', calendar: { dateField: 'due' } }));
    expect(container.querySelector('.table-grid-inner')).toBeNull();
    expect(container.querySelector('[data-date="2024-05-02"]')!.textContent).toContain('Call');
    expect(screen.getByLabelText('Calendar settings')).toBeTruthy();
    expect(screen.queryByLabelText('Sort')).toBeNull();
    fireEvent.click(container.querySelector('[data-date="2024-05-20"]')!);
    const created = { _id: 'NEW', name: '', status: '', due: '2024-05-20', amount: 0 };
    expect(onChange).toHaveBeenLastCalledWith([created, ...rows]);
    expect(onExpandRow).toHaveBeenLastCalledWith(created);
    const dataTransfer = { types: ['application/x-vorn-row'], getData: () => 'r1' };
    fireEvent.drop(container.querySelector('[data-date="2024-05-09"]')!, { dataTransfer });
    expect(onChange).toHaveBeenLastCalledWith([{ ...rows[0], due: '2024-05-09' }, rows[1], rows[2]]);
  });

  it('changing the date field marks the view; saving writes the new settings', async () => {
    const { container, onSaveViews } = await show(views({ id: 'v1', name: 'Cal', columns: [], kind: 'calendar', calendar: { dateField: 'due' } }));
    expect(container.querySelector('.view-selector-modified')).toBeNull();
    fireEvent.click(screen.getByLabelText('Calendar settings'));
    await screen.findAllByLabelText('Color by');
    pickChoice('Color by', 'status');
    expect(container.querySelector('.view-selector-modified')).not.toBeNull();
    fireEvent.click(container.querySelector('.view-selector button')!);
    fireEvent.click(screen.getByText('Save view'));
    expect(onSaveViews.mock.calls.at(-1)![0].views[1].calendar).toEqual({ dateField: 'due', colorField: 'status' });
  });

  it('a cross-tab view shows sums of the kept rows at every level', async () => {
    const { container } = await show(views({ id: 'v1', name: 'X', columns: [], kind: 'crosstab', crosstab: { rowField: 'status', columnField: 'name', valueField: 'amount' } }));
    const foot = [...container.querySelectorAll('tfoot td, tfoot th')].map((c) => c.textContent);
    expect(foot).toEqual(['Total', '4', '3', '5', '12']);
  });

  it.each([
    ['a calendar', schema, 'Calendar', { kind: 'calendar', calendar: { dateField: 'due' } }],
    ['a cross-tab', schema, 'Cross-tab', { kind: 'crosstab', crosstab: { rowField: 'status', columnField: 'due', valueField: 'amount' } }],
  ] as const)('"Save view as…" creates %s with its default settings', async (_, s, label, expected) => {
    const { container, onSaveViews } = await show(null, s);
    fireEvent.click(container.querySelector('.view-selector button')!);
    fireEvent.click(screen.getByText('Save view as…'));
    fireEvent.change(await screen.findByPlaceholderText('Enter view name'), { target: { value: ' Mine ' } });
    fireEvent.click(screen.getByLabelText(label));
    act(() => {
      fireEvent.click(screen.getByText('Save'));
    });
    const doc = onSaveViews.mock.calls.at(-1)![0] as ListViews;
    expect(doc.views[1]).toMatchObject({ name: 'Mine', ...expected });
    expect(doc.defaultViewId).toBe(doc.views[1].id);
    await waitFor(() => expect(container.querySelector(expected.kind === 'calendar' ? '.calendar-view' : '.crosstab-view')).not.toBeNull());
    expect(container.querySelector('.view-selector-modified')).toBeNull();
  });

  it('without a date or number column the calendar and cross-tab choices are disabled with their notes', async () => {
    const { container } = await show(null, plain);
    fireEvent.click(container.querySelector('.view-selector button')!);
    fireEvent.click(screen.getByText('Save view as…'));
    await screen.findByPlaceholderText('Enter view name');
    expect((screen.getByLabelText('Calendar') as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByLabelText('Cross-tab') as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText('Add a date column to create a calendar view.')).toBeTruthy();
    expect(screen.getByText('A cross-tab needs a number column and two columns to group by.')).toBeTruthy();
  });

  it.each([
    ['calendar', 'This calendar needs a date column. Add one to see records here.'],
    ['crosstab', 'This cross-tab needs a number column and two columns to group by. Add them to see a summary here.'],
  ])('a stored %s view over a list that cannot show it says so', async (kind, text) => {
    await show(views({ id: 'v1', name: 'V', columns: [], kind }), plain);
    expect(screen.getByText(text)).toBeTruthy();
  });
});
