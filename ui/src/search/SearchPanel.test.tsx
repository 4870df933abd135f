import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { SearchPanel, resultWindow } from './SearchPanel';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('SearchPanel', () => {
  it('hint, wait for quiet typing, no-match text, results and clear', () => {
    vi.useFakeTimers();
    const onSearch = vi.fn((q: string) => (q === 'plan' ? [{ id: 'p.md', title: 'Plan', kind: 'note', score: 1 }] : []));
    const onEnsureIndex = vi.fn();
    const onSelect = vi.fn();
    render(<SearchPanel activeTabId="p.md" isBuilding={false} onEnsureIndex={onEnsureIndex} onSearch={onSearch} onSelect={onSelect} />);
    expect(onEnsureIndex).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Search across note content and list rows.')).toBeTruthy();
    const box = screen.getByPlaceholderText('Search notes and lists...');
    fireEvent.change(box, { target: { value: '   ' } });
    act(() => vi.advanceTimersByTime(200));
    expect(onSearch).not.toHaveBeenCalled();
    fireEvent.change(box, { target: { value: 'zzz ' } });
    act(() => vi.advanceTimersByTime(100));
    expect(onSearch).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(100));
    expect(screen.getByText('No matches for "zzz ".')).toBeTruthy();
    fireEvent.change(box, { target: { value: 'plan' } });
    act(() => vi.advanceTimersByTime(180));
    const row = screen.getByText('Plan').closest('.file-tree-node')!;
    expect(row.className).toContain('active');
    fireEvent.click(row);
    expect(onSelect).toHaveBeenCalledWith('p.md');
    fireEvent.click(screen.getByTitle('Clear search'));
    act(() => vi.advanceTimersByTime(180));
    expect(screen.getByText('Search across note content and list rows.')).toBeTruthy();
  });

  it('shows the building notice first', () => {
    render(<SearchPanel activeTabId={null} isBuilding onEnsureIndex={() => {}} onSearch={() => []} onSelect={() => {}} />);
    expect(screen.getByText('Building search index...')).toBeTruthy();
  });
});

describe('result window', () => {
  it.each([
    [5000, 0, 0, [0, 5000]], // not laid out: every row
    [5000, 0, 280, [0, 20]],
    [5000, 2800, 280, [90, 120]],
    [15, 2800, 280, [15, 15]],
  ] as const)('%i results scrolled to %i in %i px show rows %j', (count, top, height, range) => {
    expect(resultWindow(count, top, height)).toEqual(range);
  });
});
