import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { ReviewChangesDialog } from './ReviewChangesDialog';
import type { PendingReview } from './api';

afterEach(cleanup);

const note: PendingReview = {
  hunks: [
    { id: 0, changes: [{ kind: 'unchanged', text: 'a\n', line: 1 }, { kind: 'removed', text: 'b\n', line: 2 }, { kind: 'added', text: 'B\n', line: 2 }] },
    { id: 1, changes: [{ kind: 'added', text: 'tail\n', line: 12 }] },
  ],
  rowOps: [],
};
const list: PendingReview = {
  hunks: [{ id: 0, changes: [{ kind: 'added', text: 'never shown\n' }] }],
  rowOps: [
    { op: 'add', fields: { name: 'New' }, source: 'HTTP' },
    { op: 'update', rowId: 'r1', fields: { done: true }, source: 'HTTP' },
    { op: 'delete', rowId: 'r2', source: 'Chat' },
  ],
};

function show(review: PendingReview, onAccept = vi.fn(async () => {}), onReject = vi.fn(async () => {})) {
  const onClose = vi.fn();
  const utils = render(<ReviewChangesDialog review={review} onAccept={onAccept} onReject={onReject} onClose={onClose} />);
  const boxes = () => [...utils.container.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')];
  return { ...utils, onAccept, onReject, onClose, boxes };
}

describe('ReviewChangesDialog', () => {
  it('shows every hunk ticked with its marked lines, and applies the ticked ones', async () => {
    const { container, boxes, onAccept, onClose } = show(note);
    expect(screen.getByRole('heading', { name: 'Review incoming changes' })).toBeTruthy();
    expect(boxes().map((b) => b.checked)).toEqual([true, true]);
    const lines = [...container.querySelectorAll('.review-hunk:first-child .review-line')];
    expect(lines.map((l) => l.className)).toEqual(['review-line review-line-unchanged', 'review-line review-line-removed', 'review-line review-line-added']);
    expect(lines.map((l) => l.querySelector('.review-line-marker')?.textContent)).toEqual([' ', '-', '+']);
    expect(lines.map((l) => l.querySelector('.review-line-number')?.textContent)).toEqual(['1', '2', '2']);
    expect(boxes().map((b) => b.closest('label')?.textContent)).toEqual(['Accept the change to line 2', 'Accept the new line at line 12']);
    fireEvent.click(boxes()[1]);
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onAccept).toHaveBeenCalledWith([0], []);
  });

  it('lists row operations, never hunks, and sends the ticked positions', async () => {
    const { container, boxes, onAccept } = show(list);
    expect(container.querySelector('.review-hunk')).toBeNull();
    const ops = [...container.querySelectorAll('.review-row-op')];
    expect(ops.map((o) => o.querySelector('.review-hunk-toggle')?.textContent)).toEqual(['add Add row', 'update Update row r1', 'delete Delete row r2']);
    const fields = (o: Element) => [...o.querySelectorAll('.review-row-op-fields div')].map((d) => [d.querySelector('dt')?.textContent, d.querySelector('dd')?.textContent]);
    expect(ops.map(fields)).toEqual([[['name', 'New']], [['done', 'true']], []]);
    expect(ops[2].querySelector('.review-row-op-badge')?.className).toBe('review-row-op-badge review-row-op-delete');
    expect(ops[2].querySelector('.review-row-op-source')?.textContent).toBe('from Chat');
    fireEvent.click(boxes()[1]);
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await waitFor(() => expect(onAccept).toHaveBeenCalledWith([], [0, 2]));
  });

  it('select none and select all tick every change at once, and say how many are ticked', async () => {
    const { boxes, onAccept } = show(list);
    screen.getByText('3 of 3 selected');
    fireEvent.click(screen.getByRole('button', { name: 'Select none' }));
    expect(boxes().map((b) => b.checked)).toEqual([false, false, false]);
    screen.getByText('0 of 3 selected');
    fireEvent.click(boxes()[1]);
    fireEvent.click(screen.getByRole('button', { name: 'Select all' }));
    expect(boxes().map((b) => b.checked)).toEqual([true, true, true]);
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await waitFor(() => expect(onAccept).toHaveBeenCalledWith([], [0, 1, 2]));
  });

  it('names the rows and columns of the list under review', () => {
    const review: PendingReview = { hunks: [], rowOps: [{ op: 'update', rowId: 'r1', fields: { name: 'One', done: true }, source: 'HTTP' }] };
    render(
      <ReviewChangesDialog
        review={review}
        list={{ schema: { primaryField: 'name', properties: { name: { title: 'Name' }, done: { title: 'Done' } } }, rows: [{ id: 'r1', name: 'One', done: false }] }}
        onAccept={vi.fn()}
        onReject={vi.fn()}
        onClose={vi.fn()}
      />,
    );
    screen.getByText('Update row "One"');
    expect([...document.querySelectorAll('.review-row-op-fields dt')].map((d) => d.textContent)).toEqual(['Done']);
  });

  it('sends two empty lists when nothing is ticked', async () => {
    const { boxes, onAccept } = show(note);
    boxes().forEach((b) => fireEvent.click(b));
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await waitFor(() => expect(onAccept).toHaveBeenCalledWith([], []));
  });

  it('keeps the dialog open with its ticks when a decision fails, and runs one decision at a time', async () => {
    let fail!: (e: Error) => void;
    const onAccept = vi.fn(() => new Promise<void>((_, reject) => (fail = reject)));
    const { boxes, onClose, onReject } = show(note, onAccept);
    fireEvent.click(boxes()[0]);
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    fireEvent.click(screen.getByRole('button', { name: 'Reject All' }));
    expect((screen.getByRole('button', { name: 'Apply' }) as HTMLButtonElement).disabled).toBe(true);
    fail(new Error('nope'));
    await waitFor(() => expect((screen.getByRole('button', { name: 'Apply' }) as HTMLButtonElement).disabled).toBe(false));
    expect(onAccept).toHaveBeenCalledTimes(1);
    expect(onReject).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(boxes().map((b) => b.checked)).toEqual([false, true]);
  });

  it('rejects all, and a press beside the dialog closes it without a decision', async () => {
    const first = show(list);
    fireEvent.click(screen.getByRole('button', { name: 'Reject All' }));
    await waitFor(() => expect(first.onClose).toHaveBeenCalled());
    expect(first.onReject).toHaveBeenCalled();
    first.unmount();
    const second = show(note);
    fireEvent.mouseDown(second.container.querySelector('.review-changes-dialog')!);
    expect(second.onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(second.container.querySelector('.modal-overlay')!);
    expect(second.onClose).toHaveBeenCalled();
    expect(second.onAccept).not.toHaveBeenCalled();
  });
});
