// The small field editors of the details panel and the record dialog: numbers, durations, links,
// web addresses and recurrence rules.
import { useEffect, useState } from 'react';
import { MultiSelect, NumberInput, Popover, Select, TextInput } from '@mantine/core';
import {
  decimalPlacesOf,
  formatDuration,
  parseDuration,
  primaryFieldKey,
  textForm,
  type FieldSchema,
  type RelationTargets,
} from '../model';
import { CUSTOM_RECURRENCE, CustomRecurrenceForm, LinkText, localCurrency, recurrenceEntries } from '../cells';

export const DROPDOWN = { withinPortal: true, zIndex: 1200 } as const;

export type Common = { label: string; description?: string; onBlur?: () => void; className: string };


export function NumberField(props: Common & { field: FieldSchema; value: unknown; onChange: (v: unknown) => void }) {
  const { field } = props;
  const places = decimalPlacesOf(field);
  const currency = field.format === 'currency' ? localCurrency() : null;
  return (
    <NumberInput
      label={props.label}
      description={props.description}
      className={props.className}
      onBlur={props.onBlur}
      // A value not given yet (an unanswered form field) shows empty; a stored row always has its number.
      value={typeof props.value === 'number' ? props.value : ''}
      decimalScale={field.format === 'rating' || field.format === 'integer' ? 0 : places > 0 ? places : undefined}
      fixedDecimalScale={places > 0}
      min={field.format === 'rating' ? 0 : undefined}
      max={field.format === 'rating' ? 5 : undefined}
      step={1}
      prefix={currency && currency.position === 'prefix' ? currency.symbol : undefined}
      suffix={field.format === 'percentage' ? '%' : currency && currency.position === 'suffix' ? ` ${currency.symbol}` : undefined}
      onChange={(v) => props.onChange(typeof v === 'number' ? v : v === '' ? '' : Number(v) || 0)}
    />
  );
}

export function DurationField(props: Common & { minutes: number; perDay: number; onChange: (v: unknown) => void }) {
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

export function RelationField(props: Common & { field: FieldSchema; value: unknown; onChange: (v: unknown) => void; targets?: RelationTargets | null }) {
  const relation = props.field.relation;
  const key = relation?.targetDocumentId ?? relation?.targetDocumentName;
  const target = key ? props.targets?.[key] : undefined;
  if (!target) {
    return <TextInput label={props.label} description={props.description} className={props.className} disabled value={`${key ?? 'Target'} not loaded`} readOnly />;
  }
  const primary = primaryFieldKey(target.schema);
  const data = target.rows.map((r) => ({ value: String(r.id), label: (primary ? textForm(r[primary]) : '') || 'Untitled' }));
  const ids = Array.isArray(props.value) ? props.value.map(textForm) : [];
  // Links to rows the target list no longer has stay, as the grid shows them.
  for (const id of ids) if (!data.some((d) => d.value === id)) data.push({ value: id, label: 'Untitled' });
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

/** A web address shown as a link; a click beside the link edits it, leaving the input shows it again. */
export function UrlField(props: Common & { value: string; onChange: (v: string) => void }) {
  const [editing, setEditing] = useState(false);
  if (editing) {
    return (
      <TextInput
        label={props.label}
        description={props.description}
        className={props.className}
        autoFocus
        value={props.value}
        onChange={(e) => props.onChange(e.currentTarget.value)}
        onBlur={() => {
          setEditing(false);
          props.onBlur?.();
        }}
      />
    );
  }
  return (
    <div className={`${props.className} url-field`}>
      <div className="field-editor-label">{props.label}</div>
      {props.description && <div className="field-editor-description">{props.description}</div>}
      <div
        className="url-field-line"
        role="button"
        tabIndex={0}
        onClick={() => setEditing(true)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            setEditing(true);
          }
        }}
      >
        <LinkText value={props.value} />
      </div>
    </div>
  );
}

// Mantine's select keeps no empty value: "None" travels under a stand-in.
const NONE = '__none__';

/** The presets, the stored rule described when it is none of them, and "Custom…" with its popover. */
export function RecurrenceField(props: Common & { value: string; onChange: (rule: string) => void }) {
  const [custom, setCustom] = useState(false);
  const data = recurrenceEntries(props.value).map((e) => ({ value: e.value === '' ? NONE : e.value, label: e.label }));
  return (
    <Popover opened={custom} onChange={setCustom} position="bottom-start" withArrow trapFocus zIndex={DROPDOWN.zIndex}>
      <Popover.Target>
        <div>
          <Select
            label={props.label}
            description={props.description}
            className={props.className}
            searchable
            clearable
            selectFirstOptionOnChange
            data={data}
            value={props.value === '' ? NONE : props.value}
            renderOption={({ option }) => <span className={option.value === CUSTOM_RECURRENCE ? 'recurrence-custom-entry' : undefined}>{option.label}</span>}
            onChange={(v) => {
              if (v === CUSTOM_RECURRENCE) setCustom(true);
              else props.onChange(v === null || v === NONE ? '' : v);
            }}
            onBlur={props.onBlur}
            comboboxProps={DROPDOWN}
          />
        </div>
      </Popover.Target>
      <Popover.Dropdown className="recurrence-custom-popover">
        {custom && (
          <CustomRecurrenceForm
            value={props.value}
            onConfirm={(rule) => {
              if (rule) props.onChange(rule);
              setCustom(false);
            }}
            onCancel={() => setCustom(false)}
          />
        )}
      </Popover.Dropdown>
    </Popover>
  );
}
