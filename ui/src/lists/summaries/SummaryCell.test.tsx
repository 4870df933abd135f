import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { SummaryCell } from './SummaryCell';
import type { SummaryFunction } from './summaries';

const field = { type: 'number' };

function setup(fn: SummaryFunction | undefined, values: unknown[]) {
  const onChange = vi.fn();
  render(<SummaryCell columnKey="n" field={field} fn={fn} values={values} onChange={onChange} />);
  return { onChange, cell: screen.getByTitle('Column summary') };
}

describe('SummaryCell', () => {
  afterEach(cleanup);
  it.each([
    [undefined, [1, 2], 'Summary', false],
    ['sum', [1, '2', '', 'abc'], 'Sum 3', true],
    ['avg', [1, '2', '', 'abc'], 'Average 1.50', true],
    ['max', ['abc', ''], 'Max', true],
  ] as const)('%s over %j reads %j', (fn, values, text, has) => {
    const { cell } = setup(fn, [...values]);
    expect(cell.textContent).toBe(text);
    expect(cell.classList.contains('has-summary')).toBe(has);
    expect(cell.querySelector('.summary-cell-placeholder') !== null).toBe(!has);
    expect(cell.querySelector('.summary-cell-chevron') !== null).toBe(!has);
  });

  it('the menu offers None and the four functions, the current one semibold; None removes it', () => {
    const { cell, onChange } = setup('min', [1]);
    fireEvent.click(cell);
    const items = screen.getAllByRole('menuitem');
    expect(items.map((i) => i.textContent)).toEqual(['None', 'Sum', 'Min', 'Max', 'Average']);
    expect(items.filter((i) => i.classList.contains('current')).map((i) => i.textContent)).toEqual(['Min']);
    fireEvent.click(items[0]);
    expect(onChange).toHaveBeenCalledWith('n', undefined);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['a press outside', () => fireEvent.pointerDown(document.body)],
  ])('%s closes the menu without a change', (_name, close) => {
    const { cell, onChange } = setup(undefined, []);
    fireEvent.click(cell);
    close();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
  });
});
