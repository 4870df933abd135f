// The record dialog: every field of one row on a working copy, saved or discarded as a whole.
import { useEffect, useRef, useState } from 'react';
import { ActionIcon, Button, Group, Modal, Stack, Tooltip } from '@mantine/core';
import { IconArrowDown, IconArrowUp, IconArrowsSort, IconCheck } from '@tabler/icons-react';
import { primaryFieldKey, textForm, type ListSchema, type Participant, type RelationTargets } from '../model';
import { registerPendingEdit, rowFolderPath } from '../cells';
import type { GridRow } from '../grid';
import { FieldEditor } from './FieldEditor';
import { coercePending, rowsDiffer, shownFieldKeys } from './panelState';
import './details.css';

export interface EditRecordDialogProps {
  opened: boolean;
  onClose: () => void;
  schema: ListSchema;
  row: GridRow | null;
  onSave: (row: GridRow) => void;
  relationTargets?: RelationTargets | null;
  participants?: readonly Participant[];
  orderedFieldKeys: readonly string[];
  onMoveField?: (key: string, step: -1 | 1) => void;
  attachmentsFolder?: string | null;
  confirm: (message: string, options: { title: string; okLabel: string; cancelLabel: string }) => Promise<boolean>;
}

export function EditRecordDialog(props: EditRecordDialogProps) {
  const { schema, row } = props;
  const [copy, setCopy] = useState<GridRow | null>(row);
  const [opened, setOpened] = useState<GridRow | null>(row);
  const [reordering, setReordering] = useState(false);
  if (row !== opened) {
    setOpened(row);
    setCopy(row);
  }
  const latest = useRef({ copy, opened, onSave: props.onSave });
  latest.current = { copy, opened, onSave: props.onSave };

  // A save of the whole document stores the working copy and leaves the dialog open.
  useEffect(() => {
    if (!props.opened) return;
    return registerPendingEdit(() => {
      const { copy: c, opened: o, onSave } = latest.current;
      if (c && o && rowsDiffer(c, o)) onSave(c);
    });
  }, [props.opened]);

  if (!row || !copy) return null;
  const changed = rowsDiffer(copy, row);
  const finish = () => {
    setReordering(false);
    props.onClose();
  };
  const save = () => {
    props.onSave({ ...copy, ...coercePending(copy, schema), _id: copy._id } as GridRow);
    finish();
  };
  const cancel = () => {
    setCopy(row);
    finish();
  };
  const close = async () => {
    if (!changed) return finish();
    const keep = await props.confirm('This row has unsaved changes. Save before closing?', { title: 'Edit row details', okLabel: 'Save', cancelLabel: 'Discard' });
    if (keep) save();
    else cancel();
  };
  const primary = primaryFieldKey(schema);
  const folder = props.attachmentsFolder ? rowFolderPath(props.attachmentsFolder, primary ? textForm(copy[primary]) : '', copy._id) : null;
  const keys = shownFieldKeys(props.orderedFieldKeys, schema);
  return (
    <Modal
      opened={props.opened}
      onClose={() => void close()}
      centered
      size="md"
      zIndex={1100}
      classNames={{ content: 'dialog-panel record-dialog' }}
      title={
        <Group justify="space-between" wrap="nowrap" className="record-dialog-title">
          <span>Edit Record</span>
          {props.onMoveField && (
            <Tooltip label={reordering ? 'Done reordering' : 'Reorder fields'} zIndex={1200}>
              <ActionIcon variant={reordering ? 'light' : 'subtle'} aria-label={reordering ? 'Done reordering fields' : 'Reorder fields'} onClick={() => setReordering((r) => !r)}>
                {reordering ? <IconCheck size={16} aria-hidden="true" /> : <IconArrowsSort size={16} aria-hidden="true" />}
              </ActionIcon>
            </Tooltip>
          )}
        </Group>
      }
    >
      <Stack gap="sm">
        {keys.map((key, i) => (
          <div key={key} className="record-dialog-field">
            <div className="record-dialog-editor">
              <FieldEditor
                fieldKey={key}
                property={schema.properties[key]}
                value={copy[key]}
                onChange={(v) => setCopy((c) => (c ? { ...c, [key]: v } : c))}
                relationTargets={props.relationTargets}
                participants={props.participants}
                defaultFolder={folder}
              />
            </div>
            {reordering && (
              <div className="record-dialog-move">
                <ActionIcon variant="subtle" aria-label="Move field up" disabled={i === 0} onClick={() => props.onMoveField?.(key, -1)}>
                  <IconArrowUp size={14} aria-hidden="true" />
                </ActionIcon>
                <ActionIcon variant="subtle" aria-label="Move field down" disabled={i === keys.length - 1} onClick={() => props.onMoveField?.(key, 1)}>
                  <IconArrowDown size={14} aria-hidden="true" />
                </ActionIcon>
              </div>
            )}
          </div>
        ))}
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onMouseDown={(e) => e.preventDefault()} onClick={cancel}>
            Cancel
          </Button>
          <Button onMouseDown={(e) => e.preventDefault()} onClick={save}>
            Save
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
