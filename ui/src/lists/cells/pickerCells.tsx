// Cells with their own pickers: the star toggle, the recurrence picker and the relation editor.
import { memo, useState, type KeyboardEvent } from 'react';
import { normalizeField, optionsOf, textForm, type FieldSchema, type Participant, type RelationTargets } from '../model';
import { OptionChip } from './CellDisplay';
import { SearchableSelect } from './SearchableSelect';
import {
  CUSTOM_RECURRENCE,
  CUSTOM_UNITS,
  customRecurrenceRule,
  customRecurrenceStart,
  recurrenceEntries,
  relationChoices,
  starLabel,
  type CustomUnit,
} from './pickers';

export const StarToggle = memo(function StarToggle(props: { value: unknown; onChange: (v: boolean) => void }) {
  const set = Boolean(props.value);
  return (
    <button
      type="button"
      className="star-toggle-button"
      aria-pressed={set}
      aria-label={starLabel(set)}
      style={{ border: 'none', background: 'transparent', fontSize: 15, color: set ? 'var(--mantine-color-yellow-6, #fab005)' : 'var(--mantine-color-dimmed, #999)' }}
      onClick={() => props.onChange(!set)}
    >
      {set ? '★' : '☆'}
    </button>
  );
});

const listStyle = { maxHeight: 320, overflowY: 'auto', background: 'var(--mantine-color-body, white)', position: 'absolute', zIndex: 20 } as const;

export function RecurrencePicker(props: { value: unknown; onWrite: (rule: string) => void; onEnd: () => void }) {
  const entries = recurrenceEntries(props.value);
  const [custom, setCustom] = useState<{ interval: string; unit: CustomUnit } | null>(null);
  const confirm = () => {
    const rule = custom ? customRecurrenceRule(Number(custom.interval), custom.unit) : null;
    if (rule) props.onWrite(rule);
    props.onEnd();
  };
  if (custom) {
    return (
      <div
        className="recurrence-custom"
        role="dialog"
        style={listStyle}
        onKeyDown={(e: KeyboardEvent) => {
          e.stopPropagation();
          if (e.key === 'Enter') {
            e.preventDefault();
            confirm();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            props.onEnd();
          }
        }}
      >
        Every
        <input
          type="number"
          min={1}
          step={1}
          autoFocus
          aria-label="Interval"
          style={{ width: 64 }}
          value={custom.interval}
          onChange={(e) => setCustom({ ...custom, interval: e.target.value })}
        />
        {CUSTOM_UNITS.map((u) => (
          <button key={u.value} type="button" aria-pressed={custom.unit === u.value} onClick={() => setCustom({ ...custom, unit: u.value })}>
            {u.label}
          </button>
        ))}
        <button type="button" onClick={confirm}>
          OK
        </button>
      </div>
    );
  }
  return (
    <div role="listbox" className="recurrence-picker" style={listStyle}>
      {entries.map((e) => (
        <div
          key={e.value}
          role="option"
          aria-selected={e.value === props.value}
          tabIndex={-1}
          style={{ fontStyle: e.value === CUSTOM_RECURRENCE ? 'italic' : undefined, cursor: 'pointer' }}
          onMouseDown={(ev) => ev.preventDefault()}
          onClick={() => {
            if (e.value === CUSTOM_RECURRENCE) {
              const start = customRecurrenceStart(props.value);
              setCustom({ interval: String(start.interval), unit: start.unit });
              return;
            }
            props.onWrite(e.value);
            props.onEnd();
          }}
        >
          {e.label}
        </div>
      ))}
    </div>
  );
}

export function RelationCellEditor(props: {
  field: FieldSchema;
  value: unknown;
  relationTargets?: RelationTargets | null;
  initialText?: string;
  onWrite: (ids: string[]) => void;
  onEnd: () => void;
}) {
  const choices = relationChoices(props.field, props.relationTargets);
  if (!choices.loaded) return <span style={{ fontSize: 12, opacity: 0.6 }}>{choices.text}</span>;
  const linked = Array.isArray(props.value) ? props.value.map(String) : [];
  return choices.many ? (
    <SearchableSelect
      multi
      className="relation-cell-editor"
      entries={choices.entries}
      value={linked}
      placeholder="Link records..."
      ariaLabel="Link records"
      initialSearch={props.initialText}
      pillHeight={18}
      onChange={props.onWrite}
      onClose={props.onEnd}
    />
  ) : (
    <SearchableSelect
      className="relation-cell-editor"
      entries={choices.entries}
      value={linked[0] ?? ''}
      placeholder="Link record..."
      ariaLabel="Link record"
      initialSearch={props.initialText}
      onPick={(id) => props.onWrite(id ? [id] : [])}
      onClose={props.onEnd}
    />
  );
}

/** The searchable select of a single-select or multi-select cell; every pick is written at once. */
export function SelectCellEditor(props: {
  field: FieldSchema;
  value: unknown;
  participants?: readonly Participant[];
  initialText?: string;
  onWrite: (value: string | string[]) => void;
  onEnd: () => void;
}) {
  const f = normalizeField(props.field);
  const multi = f.format === 'multi-select';
  const display = f.optionDisplay === 'icon' ? 'icon' : 'text';
  const entries = optionsOf(f, props.participants).map((o) => ({
    ...o,
    render: display === 'icon' ? (
      <span style={{ display: 'inline-flex', alignItems: 'center', gap: 6 }}>
        <OptionChip option={o} label={o.label} display="icon" />
        {o.label}
      </span>
    ) : (
      <OptionChip option={o} label={o.label} />
    ),
  }));
  if (multi) {
    const values = Array.isArray(props.value)
      ? props.value.map(textForm)
      : textForm(props.value)
          .split(',')
          .map((s) => s.trim())
          .filter(Boolean);
    return (
      <SearchableSelect
        multi
        className="select-cell-editor"
        entries={entries}
        value={values}
        placeholder="Select..."
        initialSearch={props.initialText}
        onChange={props.onWrite}
        onClose={props.onEnd}
      />
    );
  }
  return (
    <SearchableSelect
      className="select-cell-editor"
      entries={entries}
      value={textForm(props.value)}
      clearable={false}
      placeholder="Select..."
      initialSearch={props.initialText}
      onPick={props.onWrite}
      onClose={props.onEnd}
    />
  );
}
