// The root's dialogs: unsaved changes, delete confirmation, name prompt and list details.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Button, Group, Modal, Stack, Text, TextInput, Textarea } from '@mantine/core';
import type { Decision, UnsavedRequest } from './saveFlows';

export interface UnsavedChangesDialogProps {
  request: UnsavedRequest;
  labelFor: (id: string) => string;
  decisions: Record<string, Decision>;
  onDecide: (id: string, decision: Decision) => void;
  onCancel: () => void;
  onContinue: () => void;
  // What Discard drops besides the listed edits (a workbook's new comments, accepted reviews).
  discardNote?: string | null;
}

export function UnsavedChangesDialog({ request, labelFor, decisions, onDecide, onCancel, onContinue, discardNote }: UnsavedChangesDialogProps) {
  const complete = request.tabIds.every((id) => decisions[id] !== undefined);
  return (
    <Modal opened onClose={onCancel} title="Unsaved changes" centered classNames={{ content: 'dialog-panel unsaved-dialog' }}>
      <Stack gap="sm">
        <Text size="sm">Choose whether to save or discard each changed document before closing.</Text>
        {discardNote && (
          <Text size="sm" className="unsaved-discard-note">
            {discardNote}
          </Text>
        )}
        <div className="unsaved-list">
          {request.tabIds.map((id) => (
            <Group key={id} justify="space-between" className="unsaved-row" data-tab-id={id}>
              <Text size="sm">{labelFor(id)}</Text>
              <Group gap="xs">
                <Button
                  size="xs"
                  variant="default"
                  className={`decision-save${decisions[id] === 'save' ? ' chosen' : ''}`}
                  aria-pressed={decisions[id] === 'save'}
                  onClick={() => onDecide(id, 'save')}
                >
                  Save
                </Button>
                <Button
                  size="xs"
                  variant="default"
                  className={`decision-discard${decisions[id] === 'discard' ? ' chosen' : ''}`}
                  aria-pressed={decisions[id] === 'discard'}
                  onClick={() => onDecide(id, 'discard')}
                >
                  Discard
                </Button>
              </Group>
            </Group>
          ))}
        </div>
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={onCancel}>
            Cancel
          </Button>
          <Button disabled={!complete} onClick={onContinue}>
            Continue
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

export interface DeleteRequest {
  kind: 'item' | 'folder' | 'tab';
  id: string;
  label: string;
  childCounts?: { files: number; folders: number };
}

export interface DeleteConfirmDialogProps {
  heading: string;
  message: string;
  confirmLabel?: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function DeleteConfirmDialog({ heading, message, confirmLabel = 'Delete', onConfirm, onCancel }: DeleteConfirmDialogProps) {
  return (
    <Modal opened onClose={onCancel} title={heading} centered>
      <Stack gap="md">
        <Text size="sm">{message}</Text>
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={onCancel}>
            Cancel
          </Button>
          <Button color="red" className="danger-button" onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

export interface NamePromptRequest {
  title: string;
  label?: string;
  initialValue?: string;
  confirmLabel?: string;
}

export function NamePromptDialog({
  request,
  onAnswer,
}: {
  request: NamePromptRequest;
  onAnswer: (value: string | null) => void;
}) {
  const [value, setValue] = useState(request.initialValue ?? '');
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const timer = setTimeout(() => input.current?.select(), 0);
    return () => clearTimeout(timer);
  }, []);
  const trimmed = value.trim();
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && trimmed !== '') {
      e.preventDefault();
      onAnswer(trimmed);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      e.nativeEvent.stopImmediatePropagation();
      onAnswer(null);
    }
  };
  return (
    <Modal opened onClose={() => onAnswer(null)} title={request.title} centered>
      <Stack gap="md">
        <TextInput
          ref={input}
          label={request.label}
          aria-label={request.label ? undefined : request.title}
          value={value}
          data-autofocus
          onChange={(e) => setValue(e.currentTarget.value)}
          onKeyDown={onKeyDown}
        />
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={() => onAnswer(null)}>
            Cancel
          </Button>
          <Button disabled={trimmed === ''} onClick={() => onAnswer(trimmed)}>
            {request.confirmLabel ?? 'Rename'}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

export interface ListDetailsRequest {
  title: string;
  initialName: string;
  initialDescription: string;
}

export function ListDetailsDialog({
  request,
  onAnswer,
}: {
  request: ListDetailsRequest;
  onAnswer: (value: { name: string; description: string } | null) => void;
}) {
  const [name, setName] = useState(request.initialName);
  const [description, setDescription] = useState(request.initialDescription);
  const nameInput = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const timer = setTimeout(() => nameInput.current?.select(), 0);
    return () => clearTimeout(timer);
  }, []);
  const escape = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onAnswer(null);
    }
  };
  return (
    <Modal opened onClose={() => onAnswer(null)} title={request.title} centered>
      <Stack gap="md">
        <TextInput ref={nameInput} label="Name" value={name} data-autofocus onChange={(e) => setName(e.currentTarget.value)} onKeyDown={escape} />
        <Textarea
          label="Description"
          rows={3}
          placeholder="What this list is for (optional)"
          value={description}
          onChange={(e) => setDescription(e.currentTarget.value)}
          onKeyDown={escape}
        />
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={() => onAnswer(null)}>
            Cancel
          </Button>
          <Button disabled={name.trim() === ''} onClick={() => onAnswer({ name: name.trim(), description: description.trim() })}>
            Save
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

// One pending prompt at a time: a new request answers the pending one with nothing.
export class PromptQueue<Request, Answer> {
  private pending: { request: Request; resolve: (answer: Answer | null) => void } | null = null;

  constructor(private readonly onChange: (request: Request | null) => void) {}

  ask(request: Request): Promise<Answer | null> {
    this.pending?.resolve(null);
    return new Promise((resolve) => {
      this.pending = { request, resolve };
      this.onChange(request);
    });
  }

  answer(value: Answer | null): void {
    const pending = this.pending;
    this.pending = null;
    this.onChange(null);
    pending?.resolve(value);
  }
}
