// One field of a row outside the grid: the editor its column calls for, with its label.
import { Checkbox, MultiSelect, Select, Switch, TextInput } from '@mantine/core';
import { DateInput, DateTimePicker } from '@mantine/dates';
import { IconStar, IconStarFilled } from '@tabler/icons-react';
import {
  datePart,
  formatDateValue,
  isComputed,
  minutesPerDay,
  multiSelectItems,
  normalizeField,
  optionsOf,
  parseDateTime,
  textForm,
  type FieldSchema,
  type Participant,
  type RelationTargets,
} from '../model';
import { ComputedCellView, FolderField } from '../cells';
import { MarkdownField } from './MarkdownField';
import { DROPDOWN, DurationField, NumberField, RecurrenceField, RelationField, UrlField } from './fields';

export interface FieldEditorProps {
  fieldKey: string;
  property: FieldSchema;
  value: unknown;
  onChange: (value: unknown) => void;
  relationTargets?: RelationTargets | null;
  participants?: readonly Participant[];
  defaultFolder?: string | null;
  /** The long-text field's formatting toolbar: shown unless false. */
  showToolbar?: boolean;
  /** Leaving a text field: the panel writes what was typed then. */
  onBlur?: () => void;
}

export function FieldEditor(props: FieldEditorProps) {
  const { fieldKey, value, onChange } = props;
  const f = normalizeField(props.property);
  const label = f.title || fieldKey;
  const common = { label, description: f.description, onBlur: props.onBlur, className: 'field-editor' };
  if (isComputed(props.property)) {
    return (
      <div className="field-editor field-editor--computed">
        <div className="field-editor-label">{label}</div>
        <div className="field-editor-readonly">
          <ComputedCellView value={value} field={props.property} />
        </div>
      </div>
    );
  }
  const text = typeof value === 'string' ? value : textForm(value);
  switch (f.type) {
    case 'string':
      if (f.format === 'long-text') {
        return <MarkdownField label={label} description={f.description} value={text} onChange={onChange} showToolbar={props.showToolbar} onBlur={props.onBlur} />;
      }
      if (f.format === 'folder') {
        return (
          <FolderField
            label={label}
            description={f.description}
            value={value}
            defaultFolder={props.defaultFolder}
            onChange={onChange}
            plainEditor={<TextInput {...common} value={text} onChange={(e) => onChange(e.currentTarget.value)} />}
          />
        );
      }
      if (f.format === 'url') return <UrlField {...common} value={text} onChange={onChange} />;
      return <TextInput {...common} value={text} onChange={(e) => onChange(e.currentTarget.value)} />;
    case 'number':
      if (f.format === 'duration') return <DurationField {...common} minutes={typeof value === 'number' ? value : 0} perDay={minutesPerDay(f)} onChange={onChange} />;
      return <NumberField {...common} field={f} value={value} onChange={onChange} />;
    case 'boolean':
      if (f.format === 'toggle') return <Switch {...common} checked={value === true} onChange={(e) => onChange(e.currentTarget.checked)} />;
      if (f.format === 'star') {
        const on = value === true;
        return (
          <div className="field-editor">
            <div className="field-editor-label">{label}</div>
            <button
              type="button"
              className={['field-editor-star', on ? 'is-on' : ''].filter(Boolean).join(' ')}
              aria-label={on ? 'Marked important' : 'Mark as important'}
              aria-pressed={on}
              onClick={() => onChange(!on)}
            >
              {on ? <IconStarFilled size={18} aria-hidden="true" /> : <IconStar size={18} aria-hidden="true" />}
            </button>
          </div>
        );
      }
      return <Checkbox {...common} checked={value === true} onChange={(e) => onChange(e.currentTarget.checked)} />;
    case 'date':
      if (f.format === 'time-only') return <TextInput {...common} type="time" value={text} onChange={(e) => onChange(e.currentTarget.value)} />;
      if (f.format === 'date-time') {
        const at = text ? parseDateTime(text) : null;
        return (
          <DateTimePicker
            {...common}
            clearable
            valueFormat="YYYY-MM-DD HH:mm"
            value={at ? formatDateValue(at, true).replace('T', ' ') : null}
            onChange={(v) => {
              const d = v ? parseDateTime(String(v)) : null;
              onChange(d ? formatDateValue(d, true) : '');
            }}
            popoverProps={DROPDOWN}
          />
        );
      }
      return (
        <DateInput
          {...common}
          clearable
          highlightToday
          valueFormat="YYYY-MM-DD"
          value={text ? datePart(text) : null}
          onChange={(v) => onChange(v ? datePart(String(v)) : '')}
          popoverProps={DROPDOWN}
        />
      );
    case 'array': {
      const options = optionsOf(f, props.participants).map((o) => ({ value: o.value, label: o.label }));
      if (f.format === 'multi-select') {
        // Values that are no option stay, shown as themselves, as the grid shows them.
        const items = multiSelectItems(value);
        const known = [...options, ...items.filter((v) => !options.some((o) => o.value === v)).map((v) => ({ value: v, label: v }))];
        return (
          <MultiSelect
            {...common}
            searchable
            data={known}
            value={items}
            onChange={(v) => onChange(v)}
            comboboxProps={DROPDOWN}
          />
        );
      }
      if (f.format === 'single-select' && f.optionsSource === 'recurrence') return <RecurrenceField {...common} value={text} onChange={onChange} />;
      if (f.format === 'single-select') {
        const known = options.some((o) => o.value === text) || !text ? options : [...options, { value: text, label: text }];
        return (
          <Select {...common} searchable clearable selectFirstOptionOnChange data={known} value={text || null} onChange={(v) => onChange(v ?? '')} comboboxProps={DROPDOWN} />
        );
      }
      return (
        <TextInput {...common} placeholder="tag1, tag2, tag3" value={Array.isArray(value) ? value.map(textForm).join(', ') : text} onChange={(e) => onChange(e.currentTarget.value)} />
      );
    }
    case 'relation':
      return <RelationField {...common} field={f} value={value} onChange={onChange} targets={props.relationTargets} />;
    default:
      return <TextInput {...common} value={text} onChange={(e) => onChange(e.currentTarget.value)} />;
  }
}

