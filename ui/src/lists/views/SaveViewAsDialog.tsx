// "Save View As": the new view's name and its type (table, calendar or cross-tab).
import { useMemo, useState } from 'react';
import { Button, Group, Input, Modal, SegmentedControl, Text, TextInput } from '@mantine/core';
import type { ListSchema } from '../model';
import { defaultCalendarConfig } from '../calendar';
import { canCreateCrosstab } from '../crosstab';
import type { ViewKind } from './viewState';

export const CALENDAR_DISABLED_NOTE = 'Add a date column to create a calendar view.';
export const CROSSTAB_DISABLED_NOTE = 'A cross-tab needs a number column and two columns to group by.';

export function SaveViewAsDialog(props: { schema: ListSchema; onCancel: () => void; onSave: (name: string, kind: ViewKind) => void }) {
  const [name, setName] = useState('');
  const [kind, setKind] = useState<ViewKind>('grid');
  const canCalendar = useMemo(() => defaultCalendarConfig(props.schema) !== undefined, [props.schema]);
  const canCrosstab = useMemo(() => canCreateCrosstab(props.schema), [props.schema]);
  const trimmed = name.trim();
  const save = () => {
    if (trimmed) props.onSave(trimmed, kind);
  };
  return (
    <Modal opened onClose={props.onCancel} title="Save View As" size="sm" centered>
      <TextInput
        data-autofocus
        label="View Name"
        placeholder="Enter view name"
        value={name}
        onChange={(e) => setName(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') save();
        }}
      />
      <Input.Wrapper label="View type" mt="sm">
        <SegmentedControl
          fullWidth
          className="save-view-as-kind"
          value={kind}
          onChange={(v) => setKind(v as ViewKind)}
          data={[
            { value: 'grid', label: 'Table' },
            { value: 'calendar', label: 'Calendar', disabled: !canCalendar },
            { value: 'crosstab', label: 'Cross-tab', disabled: !canCrosstab },
          ]}
        />
      </Input.Wrapper>
      {!canCalendar && (
        <Text size="xs" c="dimmed" mt={4}>
          {CALENDAR_DISABLED_NOTE}
        </Text>
      )}
      {!canCrosstab && (
        <Text size="xs" c="dimmed" mt={4}>
          {CROSSTAB_DISABLED_NOTE}
        </Text>
      )}
      <Group justify="flex-end" mt="md">
        <Button variant="default" onClick={props.onCancel}>
          Cancel
        </Button>
        <Button disabled={!trimmed} onClick={save}>
          Save
        </Button>
      </Group>
    </Modal>
  );
}
