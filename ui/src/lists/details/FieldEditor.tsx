// One field of a row outside the grid: the editor its column calls for, with its label.
import { useEffect, useState } from 'react';
import { Checkbox, MultiSelect, NumberInput, Select, Switch, TextInput } from '@mantine/core';
import { DateInput, DateTimePicker } from '@mantine/dates';
import { IconStar, IconStarFilled } from '@tabler/icons-react';
import {
  datePart,
  decimalPlacesOf,
  formatDateValue,
  formatDuration,
  isComputed,
  minutesPerDay,
  normalizeField,
  optionsOf,
  parseDateTime,
  parseDuration,
  primaryFieldKey,
  textForm,
  type FieldSchema,
  type Participant,
  type RelationTargets,
} from '../model';
import { ComputedCellView, FolderField, localCurrency } from '../cells';
import { MarkdownField } from './MarkdownField';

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

const DROPDOWN = { withinPortal: true, zIndex: 1200 } as const;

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
        return (
          <MultiSelect
            {...common}
            searchable
            data={options}
            value={Array.isArray(value) ? value.map(String) : []}
            onChange={(v) => onChange(v)}
            comboboxProps={DROPDOWN}
          />
        );
      }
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

type Common = { label: string; description?: string; onBlur?: () => void; className: string };

function NumberField(props: Common & { field: FieldSchema; value: unknown; onChange: (v: unknown) => void }) {
  const { field } = props;
  const places = decimalPlacesOf(field);
  const currency = field.format === 'currency' ? localCurrency() : null;
  return (
    <NumberInput
      label={props.label}
      description={props.description}
      className={props.className}
      onBlur={props.onBlur}
      value={typeof props.value === 'number' ? props.value : 0}
      decimalScale={field.format === 'rating' || field.format === 'integer' ? 0 : places > 0 ? places : undefined}
      fixedDecimalScale={places > 0}
      min={field.format === 'rating' ? 0 : undefined}
      max={field.format === 'rating' ? 5 : undefined}
      step={1}
      prefix={currency && currency.position === 'prefix' ? currency.symbol : undefined}
      suffix={field.format === 'percentage' ? '%' : currency && currency.position === 'suffix' ? ` ${currency.symbol}` : undefined}
      onChange={(v) => props.onChange(typeof v === 'number' ? v : Number(v) || 0)}
    />
  );
}

function DurationField(props: Common & { minutes: number; perDay: number; onChange: (v: unknown) => void }) {
  const [text, setText] = useState(formatDuration(props.minutes, props.perDay));
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    setText(formatDuration(props.minutes, props.perDay));
    setError(null);
  }, [props.minutes, props.perDay]);
  const commit = () => {
    const parsed = text.trim() === '' ? 0 : parseDuration(text, props.perDay);
    if (parsed === null || parsed === undefined) {
      setError('Try a form like 1d 4h, 90m or 1:30');
      return;
    }
    setError(null);
    setText(formatDuration(parsed, props.perDay));
    if (parsed !== props.minutes) props.onChange(parsed);
  };
  return (
    <TextInput
      label={props.label}
      description={props.description}
      className={props.className}
      placeholder="1d 4h 30m"
      value={text}
      error={error}
      onChange={(e) => setText(e.currentTarget.value)}
      onKeyDown={(e) => e.key === 'Enter' && commit()}
      onBlur={() => {
        commit();
        props.onBlur?.();
      }}
    />
  );
}

function RelationField(props: Common & { field: FieldSchema; value: unknown; onChange: (v: unknown) => void; targets?: RelationTargets | null }) {
  const relation = props.field.relation;
  const key = relation?.targetDocumentId ?? relation?.targetDocumentName;
  const target = key ? props.targets?.[key] : undefined;
  if (!target) {
    return <TextInput label={props.label} description={props.description} className={props.className} disabled value={`${key ?? 'Target'} not loaded`} readOnly />;
  }
  const primary = primaryFieldKey(target.schema);
  const data = target.rows.map((r) => ({ value: String(r.id), label: (primary ? textForm(r[primary]) : '') || 'Untitled' }));
  const ids = Array.isArray(props.value) ? props.value.map(textForm) : [];
  if (relation?.cardinality === 'one') {
    return (
      <Select
        label={props.label}
        description={props.description}
        className={props.className}
        placeholder="Link record..."
        searchable
        clearable
        data={data}
        value={ids[0] ?? null}
        onChange={(v) => props.onChange(v ? [v] : [])}
        comboboxProps={DROPDOWN}
      />
    );
  }
  return (
    <MultiSelect
      label={props.label}
      description={props.description}
      className={props.className}
      placeholder="Link records..."
      searchable
      clearable
      data={data}
      value={ids}
      onChange={(v) => props.onChange(v)}
      comboboxProps={DROPDOWN}
    />
  );
}
