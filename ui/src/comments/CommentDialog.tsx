// The dialog that comments on the selected stretch of a note.
import { useState } from 'react';
import { Button, Group, Modal, Stack, Text, Textarea } from '@mantine/core';

export interface PendingSelectionComment {
  from: number;
  to: number;
  selectedText: string;
}

export function CommentDialog({
  selection,
  onAdd,
  onCancel,
}: {
  selection: PendingSelectionComment;
  onAdd: (content: string) => void;
  onCancel: () => void;
}) {
  const [content, setContent] = useState('');
  const trimmed = content.trim();
  return (
    <Modal opened onClose={onCancel} title="Add comment to selection" centered classNames={{ content: 'dialog-panel comment-dialog' }}>
      <Stack gap="sm">
        <Text size="sm" c="dimmed" lineClamp={2} className="comment-dialog-quote">
          {selection.selectedText}
        </Text>
        <Textarea
          label="Comment"
          placeholder="Write a comment..."
          autosize
          minRows={4}
          data-autofocus
          value={content}
          onChange={(e) => setContent(e.currentTarget.value)}
        />
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={onCancel}>
            Cancel
          </Button>
          <Button disabled={!trimmed} onClick={() => onAdd(trimmed)}>
            Add comment
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
