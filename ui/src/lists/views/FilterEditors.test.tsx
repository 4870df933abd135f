import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { FilterRows } from './ViewPanels';
import type { PanelColumn } from './panels';
import type { ColumnFilter } from './viewState';

const columns: PanelColumn[] = [
  { key: 'tags', title: 'Tags', type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'Alpha' }, { value: 'b', label: 'Beta' }] },
  { key: 'state', title: 'State', type: 'array', format: 'single-select', options: [{ value: 'o', label: 'Open' }] },
  { key: 'due', title: 'Due', type: 'date', format: 'date-only' },
  { key: 'link', title: 'Link', type: 'relation' },
];

function setup(filters: ColumnFilter[]) {
  const onFilters = vi.fn();
  render(
    <MantineProvider>
      <FilterRows columns={columns} filters={filters} onFilters={onFilters} />
    </MantineProvider>,
  );
  return onFilters;
}

describe('filter value editors', () => {
  afterEach(cleanup);
  it.each([
    ['tags', 'has any of', 'Select...'],
    ['state', 'is any of', 'Select...'],
    ['due', 'is', 'Pick date...'],
    ['link', 'contains', 'Enter value...'],
  ])('%s: operator %j, placeholder %j', (key, operator, placeholder) => {
    setup([{ id: key, value: '' }]);
    expect(screen.getByText(operator).className).toBe('condition-row-operator');
    expect(screen.getByPlaceholderText(placeholder)).toBeTruthy();
  });

  it('the option picker searches the options and stores the chosen values as a list', () => {
    const onFilters = setup([{ id: 'tags', value: ['a'] }]);
    expect(screen.queryByPlaceholderText('Select...')).toBeNull();
    const input = document.querySelector<HTMLInputElement>('.condition-row-value input:not([type="hidden"])')!;
    fireEvent.click(input);
    fireEvent.change(input, { target: { value: 'be' } });
    fireEvent.click(screen.getByText('Beta'));
    expect(onFilters).toHaveBeenLastCalledWith([{ id: 'tags', value: ['a', 'b'] }]);
  });

  it('the date input shows the value as YYYY-MM-DD and clears to the empty text', () => {
    const onFilters = setup([{ id: 'due', value: '2024-05-01' }]);
    expect((screen.getByLabelText('Value') as HTMLInputElement).value).toBe('2024-05-01');
    const clear = document.querySelector('.condition-row-value button');
    expect(clear).not.toBeNull();
    fireEvent.click(clear!);
    expect(onFilters).toHaveBeenLastCalledWith([{ id: 'due', value: '' }]);
    fireEvent.change(screen.getByLabelText('Value'), { target: { value: '2024-06-02' } });
    expect(onFilters).toHaveBeenLastCalledWith([{ id: 'due', value: '2024-06-02' }]);
  });
});
