// The "Add Column" dialog: name, description, where the values come from, type and its settings.
import { useState } from 'react';
import { Button, Group, Modal, Select, Stack, TextInput, Textarea } from '@mantine/core';
import { FormulaInput } from '../formula';
import type { NewColumnRequest } from '../document/types';
import { Chooser, FormatSection, Hint, NumberSection, OptionsSection, ReverseLinkBox, TypeChooser, type ChoiceLists } from './ColumnFields';
import { EMPTY_FORM, VALUE_SOURCES, buildNewColumnRequest, canAddColumn, withSource, type ColumnForm, type ValueSource } from './catalogue';
import './columns.css';

export interface LookupSource {
  key: string;
  title: string;
  targetColumns: readonly { key: string; title: string; type: string; format?: string }[];
}

export interface AddColumnDialogProps extends ChoiceLists {
  opened: boolean;
  onAdd: (request: NewColumnRequest) => Promise<void> | void;
  onClose: () => void;
  formulaColumns: readonly { key: string; title: string }[];
  lookupSources: readonly LookupSource[];
}

export function AddColumnDialog(props: AddColumnDialogProps) {
  const [form, setForm] = useState<ColumnForm>(EMPTY_FORM);
  const [busy, setBusy] = useState(false);
  const close = () => {
    setForm(EMPTY_FORM);
    props.onClose();
  };
  const source = props.lookupSources.find((s) => s.key === form.lookup.relationFieldKey);
  const target = source?.targetColumns.find((c) => c.key === form.lookup.targetFieldKey);
  const submit = async () => {
    if (!canAddColumn(form) || busy) return;
    const request = buildNewColumnRequest(form, target && { type: target.type, format: target.format }, props.participants);
    setForm(EMPTY_FORM);
    setBusy(true);
    try {
      await props.onAdd(request);
    } finally {
      setBusy(false);
      props.onClose();
    }
  };
  return (
    <Modal opened={props.opened} onClose={close} title="Add Column" centered size="md" classNames={{ content: 'dialog-panel column-dialog' }}>
      <Stack gap="sm">
        <TextInput label="Name" placeholder="Column name" data-autofocus value={form.title} onChange={(e) => setForm({ ...form, title: e.currentTarget.value })} />
        <Textarea
          label="Description"
          placeholder="What this column is for (optional)"
          autosize
          minRows={2}
          maxRows={4}
          value={form.description}
          onChange={(e) => setForm({ ...form, description: e.currentTarget.value })}
        />
        <Chooser
          label="Value"
          description="Where this column's values come from"
          data={VALUE_SOURCES}
          value={form.source}
          onChange={(v) => v && setForm(withSource(form, v as ValueSource))}
        />
        {form.source === 'autonumber' ? (
          <>
            <Select label="Type" data={['Number (assigned automatically)']} value="Number (assigned automatically)" disabled />
            <Hint>Each row is numbered automatically when it's created. The number never changes.</Hint>
          </>
        ) : (
          <TypeChooser form={form} onForm={setForm} label={form.source === 'formula' ? 'Result type' : 'Type'} withRelation={form.source === 'entered'} />
        )}
        {form.source === 'formula' && <FormulaInput value={form.formula} onChange={(formula) => setForm({ ...form, formula })} columns={props.formulaColumns} />}
        {form.source === 'lookup' && (
          <>
            <Chooser
              label="Source link"
              placeholder="Choose a link column"
              data={props.lookupSources.map((s) => ({ value: s.key, label: s.title }))}
              value={form.lookup.relationFieldKey}
              onChange={(k) => setForm({ ...form, lookup: { relationFieldKey: k, targetFieldKey: '' } })}
            />
            <Chooser
              label="Target field"
              placeholder="Choose a field from the linked list"
              data={(source?.targetColumns ?? []).map((c) => ({ value: c.key, label: c.title }))}
              value={form.lookup.targetFieldKey}
              onChange={(k) => {
                const col = source?.targetColumns.find((c) => c.key === k);
                setForm({ ...form, lookup: { ...form.lookup, targetFieldKey: k }, ...(col ? { type: col.type, format: col.format ?? form.format } : {}) });
              }}
            />
          </>
        )}
        {form.source !== 'autonumber' && form.source !== 'lookup' && (
          <FormatSection form={form} onForm={setForm} lists={props} formatLabel={form.source === 'formula' ? 'Result format' : 'Format'} allowIcon={form.source === 'entered'} />
        )}
        {form.type === 'relation' && <ReverseLinkBox form={form} onForm={setForm} />}
        {form.source !== 'autonumber' && form.source !== 'lookup' && <NumberSection form={form} onForm={setForm} />}
        {form.source === 'entered' && <OptionsSection form={form} onForm={setForm} lists={props} />}
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={close}>
            Cancel
          </Button>
          <Button disabled={!canAddColumn(form) || busy} onClick={() => void submit()}>
            Add Column
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
