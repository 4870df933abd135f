// One answer of a form, edited with a control of the field's type. Takes the field editor's
// properties so that the row details' field editor can take its place.
import { useState } from 'react';
import { Checkbox, MultiSelect, Select, TextInput, Textarea } from '@mantine/core';
import {
  displayText,
  normalizeField,
  optionsOf,
  primaryFieldKey,
  type FieldSchema,
  type Participant,
  type RelationTargets,
} from '../lists/model';

export interface FormFieldInputProps {
  fieldKey: string;
  property: FieldSchema;
  value: unknown;
  onChange(value: unknown): void;
  relationTargets?: RelationTargets | null;
  participants?: readonly Participant[] | null;
  showToolbar?: boolean;
  // Group rows put their fields side by side, without the description.
  compact?: boolean;
}

const INPUT_TYPE: Record<string, string> = { email: 'email', url: 'url', phone: 'tel' };
const DATE_TYPE: Record<string, string> = { 'date-only': 'date', 'date-time': 'datetime-local', 'time-only': 'time' };

// Numbers are typed as text and handed on as typed; the form coerces each change by its field.
function NumberInput(p: { label: string; description?: string; value: unknown; onChange(text: string): void }) {
  const [text, setText] = useState(() => (p.value === undefined || p.value === null ? '' : String(p.value)));
  return (
    <TextInput
      label={p.label}
      description={p.description}
      inputMode="decimal"
      value={text}
      onChange={(event) => {
        setText(event.currentTarget.value);
        p.onChange(event.currentTarget.value);
      }}
    />
  );
}

function relationChoices(field: FieldSchema, targets: RelationTargets | null | undefined) {
  const key = field.relation?.targetDocumentId ?? field.relation?.targetDocumentName;
  const target = key ? targets?.[key] : undefined;
  if (!target) return [];
  const primary = primaryFieldKey(target.schema);
  return target.rows.map((row) => ({ value: row.id, label: primary ? String(row[primary] ?? row.id) || row.id : row.id }));
}

export function FormFieldInput(p: FormFieldInputProps) {
  const field = normalizeField(p.property);
  const label = field.title || p.fieldKey;
  const description = p.compact ? undefined : field.description;
  const common = { label, description, className: 'form-field' };
  switch (field.type) {
    case 'boolean':
      return <Checkbox {...common} checked={p.value === true} onChange={(e) => p.onChange(e.currentTarget.checked)} />;
    case 'number':
      return <NumberInput label={label} description={description} value={p.value} onChange={p.onChange} />;
    case 'date':
      return (
        <TextInput
          {...common}
          type={DATE_TYPE[field.format ?? ''] ?? 'date'}
          value={typeof p.value === 'string' ? p.value.slice(0, field.format === 'date-time' ? 16 : 10) : ''}
          onChange={(e) => p.onChange(e.currentTarget.value)}
        />
      );
    case 'relation':
      return (
        <MultiSelect
          {...common}
          data={relationChoices(field, p.relationTargets)}
          value={Array.isArray(p.value) ? p.value.map(String) : []}
          onChange={p.onChange}
          searchable
          comboboxProps={{ zIndex: 1200 }}
        />
      );
    case 'array': {
      const data = optionsOf(field, p.participants).map((o) => ({ value: o.value, label: o.label || o.value }));
      if (field.format === 'multi-select') {
        const value = Array.isArray(p.value) ? p.value.map(String) : [];
        return <MultiSelect {...common} data={data} value={value} onChange={p.onChange} searchable comboboxProps={{ zIndex: 1200 }} />;
      }
      return (
        <Select
          {...common}
          data={data}
          value={typeof p.value === 'string' && p.value !== '' ? p.value : null}
          onChange={(value) => p.onChange(value ?? '')}
          searchable
          clearable
          comboboxProps={{ zIndex: 1200 }}
        />
      );
    }
    default: {
      const text = p.value === undefined || p.value === null ? '' : displayText(p.value, field);
      if (field.format === 'long-text') {
        return <Textarea {...common} autosize minRows={3} value={text} onChange={(e) => p.onChange(e.currentTarget.value)} />;
      }
      return (
        <TextInput {...common} type={INPUT_TYPE[field.format ?? ''] ?? 'text'} value={text} onChange={(e) => p.onChange(e.currentTarget.value)} />
      );
    }
  }
}
