import { MantineProvider } from '@mantine/core';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FormulaInput } from './FormulaInput';

const COLUMNS = [
  { key: 'id', title: 'Id' },
  { key: 'status', title: 'Status' },
  { key: 'due', title: 'Due date' },
  { key: 'out', title: 'Out' },
];

function Harness({ initial = '', onValue }: { initial?: string; onValue?: (v: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <MantineProvider>
      <FormulaInput
        value={value}
        onChange={(v) => {
          setValue(v);
          onValue?.(v);
        }}
        columns={COLUMNS}
        editingKey="out"
      />
    </MantineProvider>
  );
}

const field = () => screen.getByLabelText('Formula') as HTMLTextAreaElement;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('FormulaInput', () => {
  it('shows a compile error 400 ms after the last change and clears it for an empty text', () => {
    vi.useFakeTimers();
    render(<Harness />);
    fireEvent.change(field(), { target: { value: '1 +' } });
    act(() => vi.advanceTimersByTime(399));
    expect(screen.queryByText(/Parse error on line 1/)).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText(/Parse error on line 1/)).toBeTruthy();
    fireEvent.change(field(), { target: { value: '' } });
    act(() => vi.advanceTimersByTime(0));
    expect(screen.queryByText(/Parse error/)).toBeNull();
  });

  it('does not flag unknown columns', () => {
    vi.useFakeTimers();
    render(<Harness />);
    fireEvent.change(field(), { target: { value: 'Nowhere + 1' } });
    act(() => vi.advanceTimersByTime(500));
    expect(field().getAttribute('aria-invalid')).not.toBe('true');
  });

  it('offers every column but the edited one and id, and inserts it over the selection', () => {
    const seen: string[] = [];
    render(<Harness initial="a + b" onValue={(v) => seen.push(v)} />);
    expect(screen.getByText('Click a column to insert it')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Out' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Id' })).toBeNull();
    field().setSelectionRange(4, 5);
    fireEvent.click(screen.getByRole('button', { name: 'Due date' }));
    expect(seen.at(-1)).toBe("a + 'Due date'");
    expect(document.activeElement).toBe(field());
    expect(field().selectionStart).toBe("a + 'Due date'".length);
  });

  it('lists, filters and inserts functions', () => {
    const seen: string[] = [];
    render(<Harness onValue={(v) => seen.push(v)} />);
    expect(screen.getByText('72 functions')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Filter functions'), { target: { value: ' WORKING ' } });
    expect(screen.getByText('2 of 72 functions')).toBeTruthy();
    expect(screen.getByText('Date')).toBeTruthy();
    expect(screen.queryByText('Text')).toBeNull();
    fireEvent.click(screen.getByTitle('The date `count` working days after `start`.'));
    expect(seen.at(-1)).toBe('workday(');
    fireEvent.change(screen.getByLabelText('Filter functions'), { target: { value: 'today' } });
    fireEvent.click(screen.getByTitle('Local midnight today.'));
    expect(seen.at(-1)).toBe('workday(today()');
    fireEvent.change(screen.getByLabelText('Filter functions'), { target: { value: 'zzz' } });
    expect(screen.getByText('No function matches “zzz”.')).toBeTruthy();
  });
});
