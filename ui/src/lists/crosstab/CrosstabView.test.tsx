import { MantineProvider } from '@mantine/core';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { pickChoice, selectChoices } from '../selectTesting';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ListSchema } from '../model';
import { CrosstabSettingsPanel } from './CrosstabSettingsPanel';
import { CrosstabView } from './CrosstabView';
import type { CrosstabConfig } from './crosstabLogic';

const schema: ListSchema = {
  properties: {
    name: { type: 'string', title: 'Name' },
    status: { type: 'array', format: 'single-select', title: 'Status', options: [{ value: 'todo', label: 'Todo' }, { value: 'done', label: 'Done' }] },
    tags: { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }] },
    amount: { type: 'number', format: 'decimal', decimalPlaces: 0, title: 'Amount' },
    hours: { type: 'number', format: 'integer', title: 'Hours' },
  },
};
const columns = Object.entries(schema.properties).map(([key, f]) => ({ key, title: f.title ?? key }));

afterEach(cleanup);

function table(container: HTMLElement): string[][] {
  return [...container.querySelectorAll('tr')].map((tr) => [...tr.children].map((c) => c.textContent ?? ''));
}

describe('CrosstabView', () => {
  const rows = [
    { name: 'x', status: 'done', tags: ['a', 'b'], amount: 10 },
    { name: 'y', status: 'todo', tags: 'a', amount: 4 },
    { name: 'z', status: '', tags: ['b'], amount: 1 },
    { name: 'w', status: 'todo', tags: [], amount: 'n/a' },
  ];
  const show = (config: CrosstabConfig, data: Record<string, unknown>[] = rows) =>
    render(
      <MantineProvider>
        <CrosstabView rows={data} schema={schema} config={config} />
      </MantineProvider>,
    ).container;

  it.each([
    [
      'sums with row, column and grand totals',
      { rowField: 'status', columnField: 'tags', valueField: 'amount' },
      [
        ['Status', 'A', 'B', '(blank)', 'Total'],
        ['Todo', '4', '', '', '4'],
        ['Done', '10', '10', '', '10'],
        ['(blank)', '', '1', '', '1'],
        ['Total', '14', '11', '', '15'],
      ],
    ],
    [
      'averages with two decimals, cells without numbers empty',
      { rowField: 'status', columnField: 'tags', valueField: 'amount', fn: 'avg' },
      [
        ['Status', 'A', 'B', '(blank)', 'Total'],
        ['Todo', '4.00', '', '', '4.00'],
        ['Done', '10.00', '10.00', '', '10.00'],
        ['(blank)', '', '1.00', '', '1.00'],
        ['Total', '7.00', '5.50', '', '5.00'],
      ],
    ],
  ] as [string, CrosstabConfig, string[][]][])('%s', (_, config, expected) => {
    const container = show(config);
    expect(table(container)).toEqual(expected);
    expect(container.querySelectorAll('.crosstab-total').length).toBe(4 + 4);
  });

  it('shows "No records to summarize." without rows', () => {
    const container = show({ rowField: 'status', columnField: 'tags', valueField: 'amount' }, []);
    expect(container.querySelector('.crosstab-empty')!.textContent).toBe('No records to summarize.');
    expect(container.querySelector('table')).toBeNull();
  });
});

describe('CrosstabSettingsPanel', () => {
  const open = async (settings: unknown) => {
    const onChange = vi.fn();
    render(
      <MantineProvider>
        <CrosstabSettingsPanel schema={schema} columns={columns} settings={settings} onChange={onChange} />
      </MantineProvider>,
    );
    const button = screen.getByLabelText('Cross-tab settings');
    fireEvent.click(button);
    await screen.findAllByLabelText('Rows');
    return { onChange, button };
  };
  const choices = (label: string) => selectChoices(label);

  it('names its rows and columns and offers no column twice', async () => {
    const { button } = await open({ rowField: 'status', columnField: 'tags', valueField: 'amount' });
    expect(button.getAttribute('title')).toBe('Cross-tab: Status by tags');
    expect(choices('Rows')).toEqual(['name', 'status']);
    expect(choices('Columns')).toEqual(['name', 'tags']);
    expect(choices('Values')).toEqual(['amount', 'hours']);
    expect(choices('Combine with')).toEqual(['sum', 'min', 'max', 'avg']);
  });

  it.each([
    ['Rows', 'name', { rowField: 'name', columnField: 'tags', valueField: 'amount', fn: 'max' }],
    ['Values', 'hours', { rowField: 'status', columnField: 'tags', valueField: 'hours', fn: 'max' }],
    ['Combine with', 'sum', { rowField: 'status', columnField: 'tags', valueField: 'amount' }],
    ['Combine with', 'avg', { rowField: 'status', columnField: 'tags', valueField: 'amount', fn: 'avg' }],
  ])('choosing %s %s', async (label, value, expected) => {
    const { onChange } = await open({ rowField: 'status', columnField: 'tags', valueField: 'amount', fn: 'max' });
    pickChoice(label, value);
    expect(onChange).toHaveBeenCalledWith(expected);
  });
});
