import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { TasksPanel, type TasksPanelProps } from './TasksPanel';
import type { TaskIndexEntry } from './taskIndex';

const pad = (n: number) => String(n).padStart(2, '0');
const localDate = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

function props(entries: TaskIndexEntry[], more: Partial<TasksPanelProps> = {}): TasksPanelProps {
  return {
    taskLists: [
      { id: 'a', listId: 'Bills.table.json', name: 'Bills' },
      { id: 'b', listId: 'Notes.table.json', name: 'Notes' },
    ],
    taskIndexEntries: entries,
    activeTabId: null,
    onSelect: vi.fn(),
    onRemove: vi.fn(),
    onQuickAdd: vi.fn(),
    onToggleDone: vi.fn(),
    onToggleImportant: vi.fn(),
    ...more,
  };
}

const headers = () => [...document.querySelectorAll('.task-group-header')].map((h) => h.textContent);

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete process.env.TZ;
});

describe('tasks panel', () => {
  it('draws the rows in view, not every task of a long view', () => {
    const today = localDate(new Date());
    const entries = Array.from({ length: 2000 }, (_, i) => ({ listId: 'Bills.table.json', rowId: `r${i}`, title: `Task ${i}`, due: today }));
    render(<TasksPanel {...props(entries)} />);
    const rows = document.querySelectorAll('.task-row');
    expect(rows.length).toBeGreaterThan(5);
    expect(rows.length).toBeLessThan(100);
    expect(screen.getByRole('tab', { name: 'Today (2000)' })).toBeTruthy();
  });

  it.each(['Pacific/Auckland', 'America/Los_Angeles'])('moves the groups on at midnight, with nothing else happening (%s)', async (zone) => {
    process.env.TZ = zone;
    vi.useFakeTimers();
    const evening = new Date(2026, 11, 19, 23, 59, 50);
    vi.setSystemTime(evening);
    const tomorrow = localDate(new Date(2026, 11, 20));
    const entries = [
      { listId: 'Bills.table.json', rowId: 'r1', title: 'Pay', due: localDate(evening) },
      { listId: 'Bills.table.json', rowId: 'r2', title: 'Call', due: tomorrow },
    ];
    render(<TasksPanel {...props(entries)} />);
    fireEvent.click(screen.getByRole('tab', { name: /^Planned/ }));
    expect(headers()).toEqual(['Today (1)', 'Tomorrow (1)']);
    await act(async () => {
      vi.advanceTimersByTime(20_000);
    });
    expect(headers()).toEqual(['Overdue (1)', 'Today (1)']);
  });

  it('gives the star of a task in a list without an "Important" column its reason and no action', () => {
    const p = props([{ listId: 'Notes.table.json', rowId: 'n1', title: 'Read', due: localDate(new Date()) }], { withoutImportant: new Set(['Notes.table.json']) });
    render(<TasksPanel {...p} />);
    const star = screen.getByRole('button', { name: 'Notes has no "Important" column to mark tasks in' });
    expect(star.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(star);
    expect(p.onToggleImportant).not.toHaveBeenCalled();
  });

  it('shows a quick add\'s notice in the view it was added in only', () => {
    render(<TasksPanel {...props([], { notice: { view: 'today', text: 'Today cannot show it.' } })} />);
    expect(screen.getByRole('status').textContent).toBe('Today cannot show it.');
    fireEvent.click(screen.getByRole('tab', { name: 'Important' }));
    expect(screen.queryByRole('status')).toBeNull();
  });
});
