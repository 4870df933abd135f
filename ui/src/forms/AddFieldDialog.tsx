// The form's "Add Column" dialog: a title, a kind of field, an optional description and, for
// selects, the options.
import { useState } from 'react';
import { Button, Group, Modal, Select, Stack, TextInput, Textarea } from '@mantine/core';
import type { NewColumnRequest } from '../lists/document/types';
import { FIELD_CHOICES, fieldRequest } from './fieldChoices';

export interface AddFieldDialogProps {
  onAdd(request: NewColumnRequest): void;
  onClose(): void;
}

export function AddFieldDialog({ onAdd, onClose }: AddFieldDialogProps) {
  const [title, setTitle] = useState('');
  const [kind, setKind] = useState('short-text');
  const [description, setDescription] = useState('');
  const [options, setOptions] = useState('');
  const request = fieldRequest(kind, title, description, options);
  const hasOptions = FIELD_CHOICES.find((c) => c.value === kind)?.hasOptions === true;
  const submit = () => {
    if (request) onAdd(request);
  };
  return (
    <Modal opened onClose={onClose} title="Add Column" centered classNames={{ content: 'dialog-panel form-field-dialog' }}>
      <Stack gap="sm">
        <TextInput
          label="Column name"
          data-autofocus
          value={title}
          onChange={(e) => setTitle(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') submit();
          }}
        />
        <Select
          label="Type"
          data={FIELD_CHOICES.map((c) => ({ value: c.value, label: c.label }))}
          value={kind}
          onChange={(value) => setKind(value ?? 'short-text')}
          allowDeselect={false}
          comboboxProps={{ zIndex: 1200 }}
        />
        {hasOptions && (
          <Textarea
            label="Options"
            description="One per line"
            autosize
            minRows={3}
            value={options}
            onChange={(e) => setOptions(e.currentTarget.value)}
          />
        )}
        <TextInput label="Description" value={description} onChange={(e) => setDescription(e.currentTarget.value)} />
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={!request} onClick={submit}>
            Add Column
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
