// Cells with their own pickers: the star toggle, the recurrence picker and the relation editor.
import { memo, useRef, useState, type KeyboardEvent } from 'react';
import { Button, SegmentedControl } from '@mantine/core';
import { IconCheck, IconStar, IconStarFilled } from '@tabler/icons-react';
import { normalizeField, optionsOf, recurrenceLabel, textForm, type FieldSchema, type Participant, type RelationTargets } from '../model';
import { FloatingList } from './FloatingList';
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
    <button type="button" className="star-toggle-button" aria-pressed={set} aria-label={starLabel(set)} onClick={() => props.onChange(!set)}>
      {set ? <IconStarFilled size={15} aria-hidden="true" /> : <IconStar size={15} aria-hidden="true" />}
    </button>
  );
});

export function RecurrencePicker(props: { value: unknown; onWrite: (rule: string) => void; onEnd: () => void }) {
  const entries = recurrenceEntries(props.value);
  const [custom, setCustom] = useState<{ interval: string; unit: CustomUnit } | null>(null);
  const anchor = useRef<HTMLDivElement>(null);
  const confirm = () => {
    const rule = custom ? customRecurrenceRule(Number(custom.interval), custom.unit) : null;
    if (rule) props.onWrite(rule);
    props.onEnd();
  };
  return (
    <div ref={anchor} className="recurrence-picker-anchor">
      <span className="cell-display">{recurrenceLabel(typeof props.value === 'string' ? props.value : '')}</span>
      {custom ? (
        <FloatingList anchor={anchor} role="dialog" label="Custom recurrence" className="recurrence-custom-list">
          <div
            className="recurrence-custom"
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
              className="recurrence-custom-interval"
              value={custom.interval}
              onChange={(e) => setCustom({ ...custom, interval: e.target.value })}
            />
            <SegmentedControl
              size="xs"
              value={custom.unit}
              onChange={(unit) => setCustom({ ...custom, unit: unit as CustomUnit })}
              data={CUSTOM_UNITS.map((u) => ({ value: u.value, label: u.label }))}
            />
            <Button size="xs" onClick={confirm}>
              OK
            </Button>
          </div>
        </FloatingList>
      ) : (
        <FloatingList anchor={anchor} role="listbox" label="Recurrence" className="recurrence-picker">
          <div className="recurrence-picker-options">
            {entries.map((e) => (
              <div
                key={e.value}
                role="option"
                className="cell-list-option"
                aria-selected={e.value === props.value}
                tabIndex={-1}
                style={{ fontStyle: e.value === CUSTOM_RECURRENCE ? 'italic' : undefined }}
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
                <span className="cell-list-check">{e.value === props.value && <IconCheck size={14} stroke={2.5} aria-hidden="true" />}</span>
                {e.label}
              </div>
            ))}
          </div>
        </FloatingList>
      )}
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
  if (!choices.loaded) return <span className="cell-editor-note">{choices.text}</span>;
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
      <span className="cell-list-icon-option">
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
