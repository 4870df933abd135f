import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { CommentsPanel } from './CommentsPanel';
import type { Comment } from './comments';

afterEach(cleanup);

const comments: Comment[] = [
  {
    id: 'c1',
    author: 'p1',
    content: 'First\nline two',
    createdAt: '2024-05-01T10:00:00.000Z',
    replies: [{ id: 'r1', author: 'Agent', content: 'Reply', createdAt: '2024-05-01T11:00:00Z', replies: [] }],
    resolved: true,
  },
];

function show(extra: Partial<Parameters<typeof CommentsPanel>[0]> = {}) {
  const actions = { onAdd: vi.fn(), onReply: vi.fn(), onToggleResolved: vi.fn(), onDelete: vi.fn(), onEdit: vi.fn() };
  const utils = render(
    <CommentsPanel
      comments={comments}
      participants={[{ id: 'p1', name: 'Ann', email: 'ann@ex.com' }]}
      history={[{ id: 'h1', rowId: 'x', at: '2024-05-01T12:00', by: '', via: 'self-declared', kind: 'created', changes: [] }]}
      {...actions}
      {...extra}
    />,
  );
  return { ...utils, ...actions };
}

describe('CommentsPanel', () => {
  it('shows threads and history by time, with names for participants and "Someone" without an author', () => {
    const { container } = show();
    const entries = [...container.querySelectorAll('.comments-panel-list > .comment-entry')];
    expect(entries.map((e) => e.className)).toEqual(['comment-entry resolved', 'comment-entry comment-entry-history']);
    expect(entries[0].querySelector('.comment-author')?.textContent).toBe('Ann');
    expect(entries[0].querySelector('.comment-reply .comment-author')?.textContent).toBe('Agent');
    expect(entries[1].querySelector('.comment-author-line')?.textContent).toBe('Someone edited');
    expect(entries[1].querySelector('.comment-content-history')?.textContent).toBe('created this row');
    expect(screen.getByRole('button', { name: /Reopen/ })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Close comments' })).toBeNull();
  });

  it('adds with the button or Ctrl+Enter, trimmed, never a blank comment', () => {
    const { onAdd } = show();
    const box = screen.getByPlaceholderText('Add a comment...');
    const button = screen.getByRole('button', { name: 'Comment' }) as HTMLButtonElement;
    fireEvent.change(box, { target: { value: '   ' } });
    expect(button.disabled).toBe(true);
    fireEvent.keyDown(box, { key: 'Enter', ctrlKey: true });
    fireEvent.change(box, { target: { value: '  Hello  ' } });
    fireEvent.click(button);
    fireEvent.change(box, { target: { value: 'Again' } });
    fireEvent.keyDown(box, { key: 'Enter', metaKey: true });
    expect(onAdd.mock.calls).toEqual([['Hello'], ['Again']]);
    expect((box as HTMLTextAreaElement).value).toBe('');
  });

  it('replies, edits, resolves and deletes comments and replies by their ids', () => {
    const { onReply, onToggleResolved, onDelete, onEdit, container } = show();
    fireEvent.click(screen.getByRole('button', { name: 'Reply' }));
    fireEvent.change(screen.getByPlaceholderText('Write a reply...'), { target: { value: ' Sure ' } });
    fireEvent.click(container.querySelector('.comment-reply-form .comment-send')!);
    expect(onReply).toHaveBeenCalledWith('c1', 'Sure');
    expect(screen.queryByPlaceholderText('Write a reply...')).toBeNull();
    fireEvent.click(screen.getAllByRole('button', { name: 'Edit' })[1]);
    fireEvent.change(screen.getByLabelText('Edit comment'), { target: { value: 'Reply, edited' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onEdit).toHaveBeenCalledWith('r1', 'Reply, edited');
    fireEvent.click(screen.getByRole('button', { name: /Reopen/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete reply' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete comment' }));
    expect(onToggleResolved).toHaveBeenCalledWith('c1');
    expect(onDelete.mock.calls).toEqual([['r1'], ['c1']]);
  });

  it('shows the empty state and the close button when asked', () => {
    const onClose = vi.fn();
    show({ comments: [], history: [], onClose });
    expect(screen.getByText('No comments yet.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close comments' }));
    expect(onClose).toHaveBeenCalled();
  });
});
