// A column added at a place, or a field moved in the record dialog, keeps its place when the list is
// opened again: through the editor and the document controller over an in-memory store.
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { JSON_SCHEMA_DRAFT_07, type ListRow, type ListSchema } from '../model';
import { fakeBackend, type FakeBackend } from '../schema/testSupport';
import { openList } from './openedList.testSupport';

afterEach(cleanup);
Element.prototype.scrollIntoView = function scrollIntoView() {};

const rows: ListRow[] = [{ id: 'r1', name: 'One', status: 'todo', due: '' }];
const stored: ListSchema = {
  $schema: JSON_SCHEMA_DRAFT_07,
  title: 'Tasks',
  type: 'object',
  properties: { id: { type: 'string' }, name: { type: 'string', title: 'Name' }, status: { type: 'string', title: 'Status' }, due: { type: 'date', title: 'Due' } },
  additionalProperties: true,
};

function open(backend: FakeBackend) {
  return openList(backend, rows);
}

async function addColumnAfter(container: HTMLElement, key: string, title: string) {
  fireEvent.contextMenu(container.querySelector(`.table-grid-header-cell[data-column-key="${key}"]`)!);
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Add column…' }));
  const dialog = await screen.findByRole('dialog');
  fireEvent.change(within(dialog).getByPlaceholderText('Column name'), { target: { value: title } });
  await act(async () => {
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add Column' }));
  });
}

async function moveFieldUp(title: string) {
  fireEvent.contextMenu(document.querySelector('.table-grid-cell[data-row-index="0"]')!);
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Edit row details…' }));
  const dialog = await screen.findByRole('dialog');
  fireEvent.click(within(dialog).getByRole('button', { name: 'Reorder fields' }));
  const field = within(dialog).getByText(title, { exact: true }).closest<HTMLElement>('.record-dialog-field')!;
  await act(async () => {
    fireEvent.click(within(field).getByRole('button', { name: 'Move field up' }));
  });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
}

describe.each([
  ['without stored views', null],
  ['with a saved view', { version: 1, defaultViewId: 'mine', views: [{ id: 'mine', name: 'Mine', columns: [{ key: 'due', order: 0 }, { key: 'name', order: 1 }, { key: 'status', order: 2 }] }] }],
] as const)('%s', (_name, views) => {
  const startOrder = views ? ['due', 'name', 'status'] : ['name', 'status', 'due'];
  const backend = () => {
    const b = fakeBackend();
    b.files.set('lib:/lib:Tasks:schema', stored);
    if (views) b.files.set('lib:/lib:Tasks:views', views);
    return b;
  };

  it('a column added after Name stays after Name when the list is opened again', async () => {
    const b = backend();
    const first = await open(b);
    expect(first.headers()).toEqual(startOrder);
    await addColumnAfter(first.container, 'name', 'Owner');
    const placed = [...startOrder.slice(0, startOrder.indexOf('name') + 1), 'owner', ...startOrder.slice(startOrder.indexOf('name') + 1)];
    await waitFor(() => expect(first.headers()).toEqual(placed));
    // The place is kept, not an unsaved change of the view.
    expect(first.container.querySelector('.view-selector-modified')).toBeNull();
    first.unmount();
    const again = await open(b);
    await waitFor(() => expect(again.headers()).toEqual(placed));
    // Nothing wrote a views file for a list that had none.
    expect(b.files.has('lib:/lib:Tasks:views')).toBe(views !== null);
  });

  it('a field moved in the record dialog keeps its place when the list is opened again', async () => {
    const b = backend();
    const first = await open(b);
    await moveFieldUp('Status');
    const moved = views ? ['due', 'status', 'name'] : ['status', 'name', 'due'];
    await waitFor(() => expect(first.headers()).toEqual(moved));
    expect(first.container.querySelector('.view-selector-modified')).toBeNull();
    first.unmount();
    const again = await open(b);
    await waitFor(() => expect(again.headers()).toEqual(moved));
  });
});
