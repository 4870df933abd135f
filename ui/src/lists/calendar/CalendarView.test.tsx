import { MantineProvider } from '@mantine/core';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ListSchema } from '../model';
import { CalendarView } from './CalendarView';
import { ROW_DRAG_TYPE, type CalendarConfig } from './calendarLogic';

const schema: ListSchema = {
  primaryField: 'name',
  properties: {
    name: { type: 'string' },
    due: { type: 'date', format: 'date-only' },
    at: { type: 'date', format: 'date-time' },
    made: { type: 'date', format: 'date-time', computed: { kind: 'created-time' } },
  },
};

const rows = [
  { _id: 'r1', name: 'Plan', due: '2024-05-01', at: '2024-05-01' },
  { _id: 'r2', name: 'Call', due: '2024-05-01T14:30', at: '2024-05-01T14:30', made: '2024-05-02T08:00' },
  { _id: 'r3', name: 'Someday', due: '', at: '' },
];

function show(config: CalendarConfig, data: typeof rows = rows) {
  const actions = { onOpenRow: vi.fn(), onCreateRow: vi.fn(), onMoveRow: vi.fn() };
  const utils = render(
    <MantineProvider>
      <CalendarView rows={data} schema={schema} config={config} {...actions} />
    </MantineProvider>,
  );
  const q = (sel: string) => utils.container.querySelector<HTMLElement>(sel)!;
  return { ...utils, ...actions, q };
}

function drop(target: HTMLElement, rowId: string) {
  const dataTransfer = { types: [ROW_DRAG_TYPE], getData: (t: string) => (t === ROW_DRAG_TYPE ? rowId : ''), dropEffect: '' };
  fireEvent.dragOver(target, { dataTransfer });
  fireEvent.drop(target, { dataTransfer });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2024, 4, 15, 12, 0, 0));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('CalendarView', () => {
  it('opens on this month with rows on their days and undated rows in the tray', () => {
    const { q, container, onOpenRow } = show({ dateField: 'due' });
    expect(q('.calendar-title').textContent).toBe('May 2024');
    const day = q('[data-date="2024-05-01"]');
    expect(day.querySelector('.calendar-event')!.textContent).toBe('Plan');
    expect(day.textContent).toContain('+1 more');
    expect(q('.calendar-undated-tray').textContent).toContain('No date (1): drag one onto a day');
    expect(container.querySelector('.calendar-undated-item')!.textContent).toBe('Someday');
    fireEvent.click(day.querySelector('.calendar-event')!);
    expect(onOpenRow).toHaveBeenCalledWith('r1');
  });

  it.each([
    ['a month day keeps the time', 'month', '[data-date="2024-05-03"]', 'r2', '2024-05-03T14:30'],
    ['a week slot takes its hour', 'week', '[data-start="2024-05-15 10:00:00"]', 'r2', '2024-05-15T10:00'],
    ['a tray row on a week slot of a date-only column', 'week', '[data-start="2024-05-16 09:00:00"]', 'r3', '2024-05-16'],
  ])('dropping on %s', (_, zoom, target, rowId, expected) => {
    const { q, onMoveRow } = show({ dateField: 'due' });
    if (zoom === 'week') fireEvent.click(screen.getByText('Week'));
    drop(q(target), rowId);
    expect(onMoveRow).toHaveBeenCalledWith(rowId, expected);
  });

  it.each([
    ['a day in month zoom', 'due', 'month', '[data-date="2024-05-20"]', '2024-05-20'],
    ['the 15:00 slot of a date-only column', 'due', 'week', '[data-start="2024-05-14 15:00:00"]', '2024-05-14'],
    ['the 15:00 slot of a date-time column', 'at', 'week', '[data-start="2024-05-14 15:00:00"]', '2024-05-14T15:00'],
    ['an empty part of a month card', 'due', 'year', '.calendar-year-month:nth-child(3)', '2024-03-01'],
  ])('clicking %s creates a row', (_, dateField, zoom, target, expected) => {
    const { q, onCreateRow } = show({ dateField });
    if (zoom !== 'month') fireEvent.click(screen.getByText(zoom === 'week' ? 'Week' : 'Year'));
    fireEvent.click(q(target));
    expect(onCreateRow).toHaveBeenCalledWith(expected);
  });

  it('a computed date column shows its rows but takes no clicks or drops', () => {
    const { q, onCreateRow, onMoveRow } = show({ dateField: 'made' });
    expect(q('[data-date="2024-05-02"] .calendar-event').getAttribute('draggable')).toBeNull();
    fireEvent.click(q('[data-date="2024-05-20"]'));
    drop(q('[data-date="2024-05-21"]'), 'r2');
    expect(onCreateRow).not.toHaveBeenCalled();
    expect(onMoveRow).not.toHaveBeenCalled();
    expect(q('.calendar-undated-tray').textContent).toBe('No date (2)Plan' + 'Someday');
  });

  it('year zoom: five badges and "+2 more" for seven events; a month name opens the month', () => {
    const many = Array.from({ length: 7 }, (_, i) => ({ _id: `e${i}`, name: `E${i}`, due: `2024-07-0${i + 1}`, at: '' }));
    const { q, container } = show({ dateField: 'due' }, many);
    fireEvent.click(screen.getByText('Year'));
    expect(q('.calendar-title').textContent).toBe('2024');
    const july = container.querySelectorAll('.calendar-year-month')[6];
    expect([...july.querySelectorAll('.calendar-year-badge')].map((b) => b.textContent)).toEqual(['1 E0', '2 E1', '3 E2', '4 E3', '5 E4']);
    expect(july.querySelector('.calendar-year-more')!.textContent).toBe('+2 more');
    fireEvent.click(screen.getByLabelText('Open July 2024'));
    expect(q('.calendar-title').textContent).toBe('July 2024');
  });

  it('a row dropped on a month card moves to the picked day or the 1st', async () => {
    const { container, onMoveRow } = show({ dateField: 'due' });
    fireEvent.click(screen.getByText('Year'));
    drop(container.querySelectorAll<HTMLElement>('.calendar-year-month')[8], 'r2');
    expect(await screen.findByText('Move to September 2024')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('2024-09-12'));
    expect(onMoveRow).toHaveBeenLastCalledWith('r2', '2024-09-12T14:30');
    drop(container.querySelectorAll<HTMLElement>('.calendar-year-month')[8], 'r3');
    fireEvent.click(screen.getByText('Use the 1st'));
    expect(onMoveRow).toHaveBeenLastCalledWith('r3', '2024-09-01');
  });

  it('Previous, Next and Today move the shown period by the zoom', () => {
    const { q } = show({ dateField: 'due' });
    fireEvent.click(screen.getByLabelText('Next'));
    expect(q('.calendar-title').textContent).toBe('June 2024');
    fireEvent.click(screen.getByText('Week'));
    fireEvent.click(screen.getByLabelText('Previous'));
    expect(q('.calendar-title').textContent).toBe('Jun 2 – Jun 8, 2024');
    fireEvent.click(screen.getByText('Today'));
    expect(q('.calendar-title').textContent).toBe('May 12 – May 18, 2024');
  });
});
