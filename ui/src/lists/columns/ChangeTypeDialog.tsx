// The "Change Column Type" dialog, filled from the column's definition.
import { useState } from 'react';
import { Alert, Button, Group, Modal, Stack } from '@mantine/core';
import { normalizeField, type FieldSchema } from '../model';
import type { ColumnTypeChange } from '../document/types';
import { Chooser, FormatSection, NumberSection, OptionsSection, TypeChooser, type ChoiceLists } from './ColumnFields';
import { buildTypeChange, canChangeType, currentOptions, formFromField, isSelect, type ColumnForm } from './catalogue';
import './columns.css';

export interface ChangeTypeDialogProps extends ChoiceLists {
  field: FieldSchema;
  isFormula: boolean;
  onChange: (change: ColumnTypeChange) => void;
  onClose: () => void;
}

export function ChangeTypeDialog(props: ChangeTypeDialogProps) {
  const [form, setForm] = useState<ColumnForm>(() => formFromField(props.field));
  const fromBoolean = normalizeField(props.field).type === 'boolean';
  const options = currentOptions(form, props.participants);
  const hasDefault = !!form.defaultOptionValue && options.some((o) => o.value === form.defaultOptionValue);
  return (
    <Modal opened onClose={props.onClose} title="Change Column Type" centered size="md" classNames={{ content: 'dialog-panel column-dialog' }}>
      <Stack gap="sm">
        <TypeChooser form={form} onForm={setForm} label="Type" withRelation={!props.isFormula} />
        <FormatSection form={form} onForm={setForm} lists={props} formatLabel="Format" allowIcon />
        <NumberSection form={form} onForm={setForm} />
        <OptionsSection form={form} onForm={setForm} lists={props} />
        {fromBoolean && isSelect(form) && (
          <Chooser
            label="Convert"
            description={`Checked becomes this option. Unchecked becomes the default value${hasDefault ? '' : ' (none set, so blank)'}.`}
            placeholder="Leave as text"
            clearable
            data={options.map((o) => ({ value: o.value, label: o.label }))}
            value={form.booleanTrueValue}
            onChange={(v) => setForm({ ...form, booleanTrueValue: v })}
          />
        )}
        <Alert color="yellow" variant="light" className="column-dialog-notice">
          {form.type === 'relation'
            ? "A link stores references to rows, so this column's existing values are cleared — unless it already links to the list you picked."
            : 'Changing the type may alter existing data in this column.'}
        </Alert>
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            Cancel
          </Button>
          <Button disabled={!canChangeType(form)} onClick={() => props.onChange(buildTypeChange(form, fromBoolean, props.participants))}>
            Change Type
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
