// "New group": a name, and Enter or "Create group" to make it.
import { useState } from 'react';
import { Button, Group, Modal, Stack, TextInput } from '@mantine/core';

export function AddGroupDialog({ onCreate, onClose }: { onCreate(name: string): void; onClose(): void }) {
  const [name, setName] = useState('');
  return (
    <Modal opened onClose={onClose} title="New group" centered classNames={{ content: 'dialog-panel' }}>
      <Stack gap="sm">
        <TextInput
          label="Group name"
          placeholder="e.g. Line items, Applicant, Approval"
          data-autofocus
          value={name}
          onChange={(e) => setName(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') onCreate(name);
          }}
        />
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => onCreate(name)}>Create group</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
