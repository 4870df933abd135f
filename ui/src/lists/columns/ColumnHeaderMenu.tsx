// The column menu of a header, opened at the pointer, and the dialogs its items open in its place.
import { useRef, useState } from 'react';
import { Button, Group, Modal, Stack, TextInput, Textarea } from '@mantine/core';
import { columnTitle, type FieldSchema } from '../model';
import { FormulaInput } from '../formula';
import type { ColumnTypeChange } from '../document/types';
import type { LookupSpec } from '../schema';
import { RowContextMenu } from '../editor/RowContextMenu';
import { ChangeTypeDialog } from './ChangeTypeDialog';
import { Chooser, type ChoiceLists } from './ColumnFields';
import type { LookupSource } from './AddColumnDialog';
import { deleteColumnMessage, headerMenuItems, type HeaderMenuAction } from './catalogue';
import './columns.css';

export interface ColumnHeaderMenuProps extends ChoiceLists {
  columnKey: string;
  field: FieldSchema | undefined;
  x: number;
  y: number;
  isPrimary: boolean;
  isDetail: boolean;
  isReverseRelation: boolean;
  sortDirection?: 'asc' | 'desc';
  onSort: (key: string) => void;
  formulaColumns: readonly { key: string; title: string }[];
  lookupSources: readonly LookupSource[];
  onRename: (key: string, title: string, description?: string) => void;
  onChangeType: (key: string, change: ColumnTypeChange) => void;
  onUpdateLookup: (key: string, lookup: LookupSpec, targetType: string, targetFormat?: string) => void;
  onSetFormula: (key: string, text: string) => void;
  onSetWrapText: (key: string, wrap: boolean) => void;
  onFitWidth?: (key: string) => void;
  onDelete: (key: string) => void;
  onSetPrimaryField: (key: string) => void;
  onSetDetailField: (key: string) => void;
  onClearDetailField: () => void;
  onAddColumn: (afterKey: string) => void;
  onClose: () => void;
  confirm: (message: string) => Promise<boolean>;
}

type Shown = 'menu' | 'rename' | 'type' | 'formula' | 'lookup';

export function ColumnHeaderMenu(props: ColumnHeaderMenuProps) {
  const { columnKey: key, field } = props;
  const [shown, setShown] = useState<Shown>('menu');
  // The menu closes itself after a pick; a pick that opens a dialog keeps this component.
  const toDialog = useRef(false);
  const title = columnTitle(key, field);
  const done = (act: () => void) => {
    act();
    props.onClose();
  };
  const pick = (action: string) => {
    switch (action as HeaderMenuAction) {
      case 'add':
        return done(() => props.onAddColumn(key));
      case 'rename':
      case 'type':
      case 'formula':
      case 'lookup':
        toDialog.current = true;
        return setShown(action as Shown);
      case 'wrap':
        return done(() => props.onSetWrapText(key, !field?.wrapText));
      case 'fit':
        return done(() => props.onFitWidth?.(key));
      case 'sort':
        return done(() => props.onSort(key));
      case 'primary':
        return done(() => props.onSetPrimaryField(key));
      case 'detail':
        return done(() => (props.isDetail ? props.onClearDetailField() : props.onSetDetailField(key)));
      case 'delete':
        props.onClose();
        if (props.isReverseRelation) props.onDelete(key);
        else void props.confirm(deleteColumnMessage(title)).then((ok) => ok && props.onDelete(key));
        return;
    }
  };

  if (shown === 'rename') return <EditColumnDialog title={title} description={field?.description ?? ''} onClose={props.onClose} onSave={(t, d) => done(() => props.onRename(key, t, d))} />;
  if (shown === 'type' && field) {
    return (
      <ChangeTypeDialog
        field={field}
        isFormula={field.computed?.kind === 'formula'}
        relationTargets={props.relationTargets}
        participants={props.participants}
        standardSets={props.standardSets}
        onClose={props.onClose}
        onChange={(change) => done(() => props.onChangeType(key, change))}
      />
    );
  }
  if (shown === 'formula') {
    return (
      <EditFormulaDialog
        title={title}
        initial={typeof field?.computed?.expression === 'string' ? field.computed.expression : ''}
        columns={props.formulaColumns.filter((c) => c.key !== key && c.key !== 'id')}
        onClose={props.onClose}
        onSave={(text) => done(() => props.onSetFormula(key, text))}
      />
    );
  }
  if (shown === 'lookup') {
    return <EditLookupDialog title={title} field={field} sources={props.lookupSources} onClose={props.onClose} onSave={(l, t, f) => done(() => props.onUpdateLookup(key, l, t, f))} />;
  }
  const items = headerMenuItems({ field, isPrimary: props.isPrimary, isDetail: props.isDetail, sortDirection: props.sortDirection, canFit: !!props.onFitWidth });
  return (
    <RowContextMenu
      x={props.x}
      y={props.y}
      onPick={pick}
      onClose={() => {
        if (!toDialog.current) props.onClose();
      }}
      items={items.flatMap((item) => [...(item.dividerBefore ? [null] : []), { action: item.action, label: item.label, danger: item.danger }])}
    />
  );
}

function EditColumnDialog(props: { title: string; description: string; onClose: () => void; onSave: (title: string, description: string) => void }) {
  const [title, setTitle] = useState(props.title);
  const [description, setDescription] = useState(props.description);
  const save = () => {
    const t = title.trim();
    const d = description.trim();
    if (!t) return;
    if (t === props.title && d === props.description.trim()) props.onClose();
    else props.onSave(t, d);
  };
  return (
    <Modal opened onClose={props.onClose} title="Edit Column" centered size="sm" classNames={{ content: 'dialog-panel column-dialog' }}>
      <Stack gap="sm">
        <TextInput
          label="Column Name"
          data-autofocus
          value={title}
          onChange={(e) => setTitle(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              save();
            }
          }}
        />
        <Textarea label="Description" autosize minRows={2} maxRows={4} value={description} onChange={(e) => setDescription(e.currentTarget.value)} />
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            Cancel
          </Button>
          <Button disabled={!title.trim()} onClick={save}>
            Save
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

function EditFormulaDialog(props: { title: string; initial: string; columns: readonly { key: string; title: string }[]; onClose: () => void; onSave: (text: string) => void }) {
  const [text, setText] = useState(props.initial);
  return (
    <Modal opened onClose={props.onClose} title={`Edit Formula — ${props.title}`} centered size="lg" classNames={{ content: 'dialog-panel column-dialog' }}>
      <Stack gap="sm">
        <FormulaInput value={text} onChange={setText} columns={props.columns} autoFocus />
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            Cancel
          </Button>
          <Button onClick={() => props.onSave(text)}>Save</Button>
        </Group>
      </Stack>
    </Modal>
  );
}

function EditLookupDialog(props: {
  title: string;
  field: FieldSchema | undefined;
  sources: readonly LookupSource[];
  onClose: () => void;
  onSave: (lookup: LookupSpec, type: string, format?: string) => void;
}) {
  const computed = props.field?.computed;
  const [relationFieldKey, setRelation] = useState(typeof computed?.relationFieldKey === 'string' ? computed.relationFieldKey : '');
  const [targetFieldKey, setTarget] = useState(typeof computed?.targetFieldKey === 'string' ? computed.targetFieldKey : '');
  const source = props.sources.find((s) => s.key === relationFieldKey);
  const target = source?.targetColumns.find((c) => c.key === targetFieldKey);
  return (
    <Modal opened onClose={props.onClose} title={`Edit Lookup — ${props.title}`} centered size="sm" classNames={{ content: 'dialog-panel column-dialog' }}>
      <Stack gap="sm">
        <Chooser
          label="Source link"
          placeholder="Choose a link column"
          data={props.sources.map((s) => ({ value: s.key, label: s.title }))}
          value={relationFieldKey}
          onChange={(k) => {
            setRelation(k);
            setTarget('');
          }}
        />
        <Chooser
          label="Target field"
          placeholder="Choose a field from the linked list"
          data={(source?.targetColumns ?? []).map((c) => ({ value: c.key, label: c.title }))}
          value={targetFieldKey}
          onChange={setTarget}
        />
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            Cancel
          </Button>
          <Button disabled={!target} onClick={() => target && props.onSave({ relationFieldKey, targetFieldKey }, target.type, target.format)}>
            Save
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
