import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { printDocument } from './print';

beforeEach(() => {
  vi.useFakeTimers();
  document.title = 'Before';
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('printDocument', () => {
  it.each([
    ['Plan', 'Plan'],
    [null, 'Vorn'],
    ['', 'Vorn'],
  ])('titles the page %j as %j while printing and restores it after', async (name, title) => {
    let titleWhilePrinting = '';
    vi.spyOn(window, 'print').mockImplementation(() => void (titleWhilePrinting = document.title));
    await printDocument({ name, kind: 'note' });
    expect(titleWhilePrinting).toBe(title);
    window.dispatchEvent(new Event('afterprint'));
    expect(document.title).toBe('Before');
  });

  it('a list switches print mode on 150 ms before printing and off after', async () => {
    const modes: boolean[] = [];
    const print = vi.spyOn(window, 'print').mockImplementation(() => {});
    const done = printDocument({ name: 'Tasks', kind: 'list', setListPrintMode: (on) => modes.push(on) });
    expect(modes).toEqual([true]);
    await vi.advanceTimersByTimeAsync(149);
    expect(print).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(print).toHaveBeenCalledOnce();
    window.dispatchEvent(new Event('afterprint'));
    expect(modes).toEqual([true, false]);
  });

  it('a failing print dialog alerts', async () => {
    vi.spyOn(window, 'print').mockImplementation(() => {
      throw new Error('no printer');
    });
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    await printDocument({ name: 'A', kind: 'note' });
    expect(alert).toHaveBeenCalledWith("Couldn't finish: no printer");
    expect(document.title).toBe('Before');
  });
});
