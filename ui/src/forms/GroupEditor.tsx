// A group of a form: one bordered row of fields, or, when the group is repeatable, as many rows as
// the person filling it adds.
import { ActionIcon, Button, Group, Text, Tooltip } from '@mantine/core';
import { IconArrowDown, IconArrowUp, IconPlus, IconTrash } from '@tabler/icons-react';
import { FieldEditor } from '../lists/details';
import type { FieldSchema, Participant, RelationTargets } from '../lists/model';
import { groupRows, itemSchemaOf, moveRow, newGroupRow, withGroupCell } from './formModel';

export interface GroupEditorProps {
  fieldKey: string;
  field: FieldSchema;
  value: unknown;
  onChange(rows: unknown[]): void;
  relationTargets?: RelationTargets | null;
  participants?: readonly Participant[] | null;
}

const icon = { size: 16, stroke: 1.8 };

export function GroupEditor({ fieldKey, field, value, onChange, relationTargets, participants }: GroupEditorProps) {
  const item = itemSchemaOf(fieldKey, field);
  const itemFields = Object.entries(item.properties);
  const rows = groupRows(field, fieldKey, value);
  const current = Array.isArray(value) ? value : [];
  return (
    <fieldset className="form-group">
      <legend className="form-group-label">{field.title || fieldKey}</legend>
      {itemFields.length === 0 ? (
        <Text size="sm" c="dimmed">
          This group has no fields yet.
        </Text>
      ) : (
        rows.map((row, index) => (
          <div className="form-group-row" key={index}>
            <div className="form-group-fields">
              {itemFields.map(([key, itemField]) => (
                <div className="form-group-cell" key={key}>
                  <FieldEditor
                    fieldKey={key}
                    property={itemField}
                    value={row[key]}
                    onChange={(cell) => onChange(withGroupCell(field, fieldKey, value, index, key, cell))}
                    relationTargets={relationTargets}
                    participants={participants ?? undefined}
                  />
                </div>
              ))}
            </div>
            {field.repeatable && (
              <Group gap={4} className="form-group-row-actions">
                <Tooltip label="Move row up">
                  <ActionIcon variant="subtle" aria-label="Move row up" disabled={index === 0} onClick={() => onChange(moveRow(current, index, -1))}>
                    <IconArrowUp {...icon} />
                  </ActionIcon>
                </Tooltip>
                <Tooltip label="Move row down">
                  <ActionIcon
                    variant="subtle"
                    aria-label="Move row down"
                    disabled={index === rows.length - 1}
                    onClick={() => onChange(moveRow(current, index, 1))}
                  >
                    <IconArrowDown {...icon} />
                  </ActionIcon>
                </Tooltip>
                <Tooltip label="Remove row">
                  <ActionIcon variant="subtle" color="red" className="form-remove" aria-label="Remove row" onClick={() => onChange(current.filter((_r, i) => i !== index))}>
                    <IconTrash {...icon} />
                  </ActionIcon>
                </Tooltip>
              </Group>
            )}
          </div>
        ))
      )}
      {field.repeatable && itemFields.length > 0 && (
        <Button
          variant="default"
          size="xs"
          leftSection={<IconPlus size={14} stroke={1.8} />}
          className="form-group-add-row"
          onClick={() => onChange([...current, newGroupRow(item)])}
        >
          Add row
        </Button>
      )}
    </fieldset>
  );
}
