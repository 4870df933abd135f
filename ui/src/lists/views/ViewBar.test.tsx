import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { pickChoice, selectChoices } from '../selectTesting';
import { useState } from 'react';
import { PlatformContext } from '../../foundation/platformContext';
import { browserAdapter } from '../../foundation/platform';
import type { ListSchema } from '../model';
import type { ListViews } from '../schema';
import { ViewBar, type ViewBarProps } from './ViewBar';
import { gridStateFromView, type GridViewState } from './viewState';

const schema: ListSchema = {
  properties: {
    id: { type: 'string' },
    title: { type: 'string', title: 'Title' },
    n: { type: 'number', title: 'N' },
    done: { type: 'boolean', title: 'Done' },
  },
  primaryField: 'title',
};
const keys = ['title', 'n', 'done'];
const twoViews: ListViews = {
  version: 1,
  defaultViewId: 'default',
  views: [
    { id: 'default', name: 'All Items', columns: [] },
    { id: 'view_1', name: 'Mine', columns: [], kind: 'calendar', calendar: { dateField: 'title' } },
  ],
};

type Extra = Partial<ViewBarProps> & { initial?: Partial<GridViewState>; isMobile?: boolean };

function Harness({ initial, isMobile, onStateSpy, ...extra }: Extra & { onStateSpy: (s: GridViewState) => void }) {
  const [state, setState] = useState<GridViewState>({ ...gridStateFromView({ id: 'default', name: 'All Items', columns: [] }, keys), ...initial });
  const [search, setSearch] = useState('');
  return (
    <PlatformContext.Provider value={{ ...browserAdapter, isMobile: !!isMobile }}>
      <ViewBar
        schema={schema}
        views={twoViews}
        activeId="default"
        dirty={false}
        state={state}
        search={search}
        onSearch={setSearch}
        onState={(s) => {
          onStateSpy(s);
          setState(s);
        }}
        onSwitch={() => {}}
        onSave={() => {}}
        onSaveAs={() => {}}
        onImport={() => {}}
        onExport={() => {}}
        {...extra}
      />
    </PlatformContext.Provider>
  );
}

function setup(extra: Extra = {}) {
  const onState = vi.fn<(s: GridViewState) => void>();
  const utils = render(<Harness onStateSpy={onState} {...extra} />, { wrapper: MantineProvider });
  const last = () => onState.mock.calls[onState.mock.calls.length - 1]?.[0];
  return { ...utils, onState, last };
}

const button = (name: string) => screen.getByRole('button', { name });

describe('view bar on a phone and on a desktop', () => {
  afterEach(cleanup);
  it.each([
    [false, true, 'Sort'],
    [true, false, ''],
  ])('mobile %j: import and export shown %j, the idle sort button reads %j', (isMobile, shown, text) => {
    const { container } = setup({ isMobile });
    expect(container.querySelector('.view-bar')!.classList.contains('view-bar--mobile')).toBe(isMobile);
    expect(screen.queryByRole('button', { name: 'Import CSV or Excel' }) !== null).toBe(shown);
    expect(screen.queryByRole('button', { name: 'Export CSV or Excel' }) !== null).toBe(shown);
    expect(button('Sort').textContent).toBe(text);
  });

  it('a phone shows the count alone in the badge', () => {
    setup({ isMobile: true, initial: { sorting: [{ id: 'title', desc: false }, { id: 'n', desc: true }] } });
    expect(button('Sort (2 applied)').textContent).toBe('2');
  });
});

describe('view selector', () => {
  afterEach(cleanup);
  it('menu: "Save view" disabled while clean, divider, "Views", the views and their actions; Escape closes', () => {
    setup({ onRename: vi.fn(), onDuplicate: vi.fn(), onDelete: vi.fn() });
    fireEvent.click(screen.getByRole('button', { name: /All Items/ }));
    const items = screen.getAllByRole('menuitem').map((i) => i.textContent);
    expect(items).toEqual(['Save view', 'Save view as…', 'All Items', 'Mine']);
    expect((screen.getByRole('menuitem', { name: 'Save view' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('separator')).toBeTruthy();
    expect(screen.getByText('Views')).toBeTruthy();
    expect(['Rename Mine', 'Duplicate Mine', 'Delete Mine'].map((l) => screen.getByLabelText(l).tagName)).toEqual(['BUTTON', 'BUTTON', 'BUTTON']);
    expect(screen.getByRole('menuitem', { name: 'All Items' }).closest('.view-selector-view')!.classList.contains('active')).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('a press outside closes the menu', () => {
    setup();
    fireEvent.click(screen.getByRole('button', { name: /All Items/ }));
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('with one view there is no delete action; the unsaved mark shows on the button and the item', () => {
    setup({ views: { ...twoViews, views: [twoViews.views[0]] }, dirty: true });
    const selector = screen.getByRole('button', { name: /All Items/ });
    expect(selector.querySelector('.view-selector-modified')!.getAttribute('title')).toBe('Unsaved changes');
    fireEvent.click(selector);
    expect(screen.queryByLabelText('Delete All Items')).toBeNull();
    expect(screen.getByRole('menuitem', { name: 'All Items *' })).toBeTruthy();
    expect((screen.getByRole('menuitem', { name: 'Save view' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    [true, ['view_1']],
    [false, []],
  ])('delete asks "Delete view "Mine"?"; answered %j', async (answer, deleted) => {
    const confirm = vi.fn(() => Promise.resolve(answer));
    const onDelete = vi.fn();
    setup({ confirm, onDelete });
    fireEvent.click(screen.getByRole('button', { name: /All Items/ }));
    fireEvent.click(screen.getByLabelText('Delete Mine'));
    await waitFor(() => expect(confirm).toHaveBeenCalledWith('Delete view "Mine"?'));
    await act(async () => {});
    expect(onDelete.mock.calls.map((c) => c[0])).toEqual(deleted);
  });

  it('rename: prefilled, "Rename" disabled while blank, Enter renames with the trimmed name', () => {
    const onRename = vi.fn();
    setup({ onRename });
    fireEvent.click(screen.getByRole('button', { name: /All Items/ }));
    fireEvent.click(screen.getByLabelText('Rename Mine'));
    const input = screen.getByPlaceholderText('Enter view name') as HTMLInputElement;
    expect(input.value).toBe('Mine');
    fireEvent.change(input, { target: { value: '  ' } });
    expect((screen.getByRole('button', { name: 'Rename' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(input, { target: { value: ' Ours ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onRename).toHaveBeenCalledWith('view_1', 'Ours');
    expect(screen.queryByPlaceholderText('Enter view name')).toBeNull();
  });
});

describe('panels', () => {
  afterEach(cleanup);
  it('hidden fields: the search disables reordering with its tip; the order applies when Escape closes the panel', () => {
    const { onState, last } = setup();
    fireEvent.click(button('Hide fields'));
    expect(screen.getAllByRole('switch').map((s) => s.getAttribute('aria-label'))).toEqual(['Title', 'N', 'Done']);
    fireEvent.change(screen.getByPlaceholderText('Find a field'), { target: { value: 'n' } });
    expect(screen.getAllByRole('switch').map((s) => s.getAttribute('aria-label'))).toEqual(['N', 'Done']);
    const up = screen.getByLabelText('Move N up') as HTMLButtonElement;
    expect([up.disabled, up.title]).toEqual([true, 'Clear the search box to reorder fields']);
    fireEvent.change(screen.getByPlaceholderText('Find a field'), { target: { value: '' } });
    fireEvent.click(screen.getByLabelText('Move Done up'));
    expect(onState).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByPlaceholderText('Find a field')).toBeNull();
    expect(last()!.columnOrder.slice(-3)).toEqual(['title', 'done', 'n']);
  });

  it('hidden fields: a switch applies at once; "Hide all" keeps the first column', () => {
    const { last } = setup();
    fireEvent.click(button('Hide fields'));
    fireEvent.click(screen.getByRole('switch', { name: 'N' }));
    expect(last()!.columnVisibility).toEqual({ title: true, n: false, done: true });
    expect(button('Hide fields (1 hidden)').textContent).toBe('1 hidden fields');
    fireEvent.click(screen.getByText('Hide all'));
    expect(last()!.columnVisibility).toEqual({ title: true, n: false, done: false });
  });

  it('filter: a number filter of 0 counts, an emptied one does not; "Clear all" removes the rows', () => {
    const { last } = setup();
    fireEvent.click(button('Filter'));
    expect(screen.getByText('No filters applied. Add a filter to narrow down records.')).toBeTruthy();
    fireEvent.click(screen.getByText('Add filter'));
    pickChoice('Field', 'n');
    expect(screen.getByText('is')).toBeTruthy();
    const value = screen.getByPlaceholderText('Enter number...');
    fireEvent.change(value, { target: { value: '0' } });
    expect(last()!.columnFilters).toEqual([{ id: 'n', value: 0 }]);
    expect(button('Filter (1 applied)').textContent).toBe('Filtered by N');
    fireEvent.change(value, { target: { value: '' } });
    expect(button('Filter').textContent).toBe('Filter');
    fireEvent.click(screen.getByText('Clear all'));
    expect(last()!.columnFilters).toEqual([]);
  });

  it('filter: a boolean row offers Checked and Unchecked; a second row takes the first free column', () => {
    const { last } = setup({ initial: { columnFilters: [{ id: 'done', value: '' }] } });
    fireEvent.click(button('Filter'));
    const row = (i: number) => document.querySelectorAll<HTMLElement>('.condition-row')[i];
    expect(screen.getByText('Select...').className).toContain('panel-select-placeholder');
    expect(selectChoices('Value', row(0))).toEqual(['true', 'false']);
    fireEvent.click(screen.getByText('Add filter'));
    expect(last()!.columnFilters.map((f) => f.id)).toEqual(['done', 'title']);
    expect(selectChoices('Field', row(1))).toEqual(['title', 'n']);
  });

  it('sort: changing a row\'s column keeps its direction; a press outside closes the panel', () => {
    const { last } = setup({ initial: { sorting: [{ id: 'title', desc: true }] } });
    fireEvent.click(button('Sort (1 applied)'));
    expect(button('Sort (1 applied)').textContent).toBe('Sorted by 1 field');
    pickChoice('Sort field', 'n');
    expect(last()!.sorting).toEqual([{ id: 'n', desc: true }]);
    fireEvent.click(screen.getByText('A→Z'));
    expect(last()!.sorting).toEqual([{ id: 'n', desc: false }]);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByText('Add sort')).toBeNull();
  });

  it('group: "Grouped by" the title, "Clear" ends grouping', () => {
    const { last } = setup();
    fireEvent.click(button('Group'));
    pickChoice('Group by', 'done');
    expect(button('Group (1 applied)').textContent).toBe('Grouped by Done');
    fireEvent.click(screen.getByText('Clear'));
    expect(last()!.grouping).toEqual([]);
  });

  it('search: Escape clears the text, then closes; Enter closes', () => {
    setup();
    fireEvent.click(button('Search'));
    const input = screen.getByPlaceholderText('Search within view...');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: 'ab' } });
    expect(button('Search').getAttribute('title')).toBe('Searching: ab');
    expect(screen.getByLabelText('Clear search')).toBeTruthy();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect((input as HTMLInputElement).value).toBe('');
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByPlaceholderText('Search within view...')).toBeNull();
    fireEvent.click(button('Search'));
    fireEvent.keyDown(screen.getByPlaceholderText('Search within view...'), { key: 'Enter' });
    expect(screen.queryByPlaceholderText('Search within view...')).toBeNull();
    expect(button('Search').getAttribute('title')).toBe('Search (Ctrl+F)');
  });
});
