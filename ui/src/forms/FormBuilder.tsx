// The form builder: one box per block with its moves and removal, then the buttons that add fields,
// groups and instructions.
import { useState, type ReactNode } from 'react';
import { ActionIcon, Badge, Button, Checkbox, Group, Text, Title, Tooltip } from '@mantine/core';
import { IconArrowDown, IconArrowUp, IconForms, IconLayoutRows, IconMarkdown, IconPlus, IconTrash, IconX } from '@tabler/icons-react';
import { AddColumnDialog } from '../lists/columns';
import type { NewColumnRequest } from '../lists/document/types';
import type { FieldSchema, ListSchema, Participant } from '../lists/model';
import { isGroupField, itemSchemaOf, type FormBlock, type FormLayout } from './formModel';
import { AddGroupDialog } from './AddGroupDialog';
import { MarkdownBlockEditor } from './MarkdownBlockEditor';

export interface FormBuilderHandlers {
  onAddField(request: NewColumnRequest): void;
  onAddGroup(name: string): void;
  onAddGroupField(groupKey: string, request: NewColumnRequest): void;
  onRemoveGroupField(groupKey: string, fieldKey: string): void;
  onToggleGroupRepeatable(groupKey: string, repeatable: boolean): void;
  onAddMarkdownBlock(): void;
  onUpdateMarkdownBlock(index: number, content: string): void;
  onMoveBlock(index: number, delta: number): void;
  onRemoveBlock(index: number): void;
}

export interface FormBuilderProps extends FormBuilderHandlers {
  schema: ListSchema;
  layout: FormLayout;
  // The lists a relation field may point to.
  relationTargets: readonly { documentName: string; label: string }[];
  participants?: readonly Participant[];
}

// A form field is always entered: the column dialog gets no formula columns and no lookup sources.
const NO_COLUMNS: readonly { key: string; title: string }[] = [];
const NO_LOOKUPS: readonly never[] = [];

type Dialog = { kind: 'field' } | { kind: 'group' } | { kind: 'group-field'; groupKey: string } | null;

const icon = { size: 16, stroke: 1.8 };

function BlockActions({ index, count, h }: { index: number; count: number; h: FormBuilderHandlers }) {
  return (
    <Group gap={2} className="form-block-actions">
      <Tooltip label="Move up">
        <ActionIcon variant="subtle" aria-label="Move up" disabled={index === 0} onClick={() => h.onMoveBlock(index, -1)}>
          <IconArrowUp {...icon} />
        </ActionIcon>
      </Tooltip>
      <Tooltip label="Move down">
        <ActionIcon variant="subtle" aria-label="Move down" disabled={index === count - 1} onClick={() => h.onMoveBlock(index, 1)}>
          <IconArrowDown {...icon} />
        </ActionIcon>
      </Tooltip>
      <Tooltip label="Remove block">
        <ActionIcon variant="subtle" color="red" className="form-remove" aria-label="Remove block" onClick={() => h.onRemoveBlock(index)}>
          <IconTrash {...icon} />
        </ActionIcon>
      </Tooltip>
    </Group>
  );
}

function GroupBlock({ groupKey, field, h, onAddField }: { groupKey: string; field: FieldSchema; h: FormBuilderHandlers; onAddField(): void }) {
  const items = Object.entries(itemSchemaOf(groupKey, field).properties);
  return (
    <div className="form-block-group">
      <Group gap="xs">
        <Badge variant="light" className="form-block-badge">
          {field.title || 'Group'}
        </Badge>
        <Text size="xs" c="dimmed">
          group
        </Text>
      </Group>
      <Checkbox
        size="xs"
        label="Allow adding rows in fill mode"
        checked={field.repeatable === true}
        onChange={(e) => h.onToggleGroupRepeatable(groupKey, e.currentTarget.checked)}
      />
      {items.length === 0 ? (
        <Text size="xs" c="dimmed">
          No fields in this group yet.
        </Text>
      ) : (
        <Group gap={6}>
          {items.map(([key, item]) => (
            <Badge
              key={key}
              variant="outline"
              className="form-block-badge"
              rightSection={
                <ActionIcon
                  size="xs"
                  variant="transparent"
                  aria-label={`Remove ${item.title || key}`}
                  onClick={() => h.onRemoveGroupField(groupKey, key)}
                >
                  <IconX size={12} stroke={2} />
                </ActionIcon>
              }
            >
              {item.title || key}
            </Badge>
          ))}
        </Group>
      )}
      <Button variant="default" size="xs" leftSection={<IconPlus size={14} stroke={1.8} />} onClick={onAddField} className="form-block-add">
        Add field to group
      </Button>
    </div>
  );
}

// A link keeps the default text format it was made with: what it is, is a relation.
const kindOf = (field: FieldSchema) => (field.type === 'relation' ? 'relation' : field.format || field.type);

function BlockBody({ block, index, schema, h, openDialog }: { block: FormBlock; index: number; schema: ListSchema; h: FormBuilderHandlers; openDialog(d: Dialog): void }) {
  if (block.kind === 'markdown') {
    return <MarkdownBlockEditor content={block.content} onChange={(content) => h.onUpdateMarkdownBlock(index, content)} />;
  }
  const field = schema.properties[block.key];
  if (field && isGroupField(field)) {
    return <GroupBlock groupKey={block.key} field={field} h={h} onAddField={() => openDialog({ kind: 'group-field', groupKey: block.key })} />;
  }
  return (
    <Group gap="xs">
      <Badge variant="light" className="form-block-badge">
        {field?.title || block.key}
      </Badge>
      <Text size="xs" c="dimmed" className="form-block-kind">
        {field ? kindOf(field) : '(removed)'}
      </Text>
    </Group>
  );
}

export function FormBuilder(p: FormBuilderProps) {
  const [dialog, setDialog] = useState<Dialog>(null);
  const close = () => setDialog(null);
  const addButton = (label: string, leftIcon: ReactNode, onClick: () => void) => (
    <Button variant="default" size="xs" leftSection={leftIcon} onClick={onClick}>
      {label}
    </Button>
  );
  return (
    <section className="form-layout-panel">
      <Title order={4} className="form-layout-heading">
        Form layout
      </Title>
      {p.layout.blocks.length === 0 && (
        <Text size="sm" c="dimmed">
          Add fields, groups, and instructions to build the form.
        </Text>
      )}
      {p.layout.blocks.map((block, index) => (
        <div className="form-block" key={block.kind === 'field' ? `f:${block.key}` : `m:${index}`} data-kind={block.kind}>
          <div className="form-block-body">
            <BlockBody block={block} index={index} schema={p.schema} h={p} openDialog={setDialog} />
          </div>
          <BlockActions index={index} count={p.layout.blocks.length} h={p} />
        </div>
      ))}
      <Group gap="xs" className="form-layout-add">
        {addButton('Add field', <IconForms {...icon} />, () => setDialog({ kind: 'field' }))}
        {addButton('Add group', <IconLayoutRows {...icon} />, () => setDialog({ kind: 'group' }))}
        {addButton('Add markdown', <IconMarkdown {...icon} />, p.onAddMarkdownBlock)}
      </Group>
      <AddColumnDialog
        opened={dialog?.kind === 'field' || dialog?.kind === 'group-field'}
        onClose={close}
        onAdd={(request) => {
          if (dialog?.kind === 'group-field') p.onAddGroupField(dialog.groupKey, request);
          else if (dialog?.kind === 'field') p.onAddField(request);
        }}
        relationTargets={p.relationTargets}
        participants={p.participants}
        formulaColumns={NO_COLUMNS}
        lookupSources={NO_LOOKUPS}
      />
      {dialog?.kind === 'group' && (
        <AddGroupDialog
          onClose={close}
          onCreate={(name) => {
            p.onAddGroup(name);
            close();
          }}
        />
      )}
    </section>
  );
}
