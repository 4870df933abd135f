// Cells with their own pickers: the star toggle, the recurrence picker and the relation editor.
import { memo, useRef, useState, type KeyboardEvent } from 'react';
import { Button, SegmentedControl } from '@mantine/core';
import { IconStar, IconStarFilled } from '@tabler/icons-react';
import { multiSelectItems, normalizeField, optionsOf, recurrenceLabel, textForm, type FieldSchema, type Participant, type RelationTargets } from '../model';
import { FloatingList } from './FloatingList';
import { OptionChip } from './CellDisplay';
import { SearchableSelect, type SelectEntry } from './SearchableSelect';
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

/** "Every" <number> <unit> and "OK": Enter confirms, Escape cancels; the rule goes to `onConfirm`. */
export function CustomRecurrenceForm(props: { value: unknown; onConfirm: (rule: string | null) => void; onCancel: () => void }) {
  const [custom, setCustom] = useState(() => {
    const start = customRecurrenceStart(props.value);
    return { interval: String(start.interval), unit: start.unit };
  });
  const confirm = () => props.onConfirm(customRecurrenceRule(Number(custom.interval), custom.unit));
  return (
    <div
      className="recurrence-custom"
      onKeyDown={(e: KeyboardEvent) => {
        e.stopPropagation();
        if (e.key === 'Enter') {
          e.preventDefault();
          confirm();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          props.onCancel();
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
  );
}

/** The recurrence entries as the searchable select lists them, "Custom…" in italics. */
export function recurrenceSelectEntries(value: unknown): SelectEntry[] {
  return recurrenceEntries(value).map((e) => (e.value === CUSTOM_RECURRENCE ? { ...e, render: <span className="recurrence-custom-entry">{e.label}</span> } : e));
}

/**
 * The recurrence cell's editor: the searchable select of the single-select cell over the presets
 * (typed text searches, arrows move, Enter picks, Escape cancels), and the custom popover.
 */
export function RecurrencePicker(props: { value: unknown; initialText?: string; onWrite: (rule: string) => void; onEnd: () => void }) {
  const rule = typeof props.value === 'string' ? props.value : '';
  const [custom, setCustom] = useState(false);
  // Set as "Custom…" is picked, before the list closes: that close keeps the edit open.
  const customOpen = useRef(false);
  const anchor = useRef<HTMLDivElement>(null);
  if (custom) {
    return (
      <div ref={anchor} className="recurrence-picker-anchor">
        <span className="cell-display">{recurrenceLabel(rule)}</span>
        <FloatingList anchor={anchor} role="dialog" label="Custom recurrence" className="recurrence-custom-list">
          <CustomRecurrenceForm
            value={rule}
            onConfirm={(next) => {
              if (next) props.onWrite(next);
              props.onEnd();
            }}
            onCancel={props.onEnd}
          />
        </FloatingList>
      </div>
    );
  }
  return (
    <SearchableSelect
      className="select-cell-editor recurrence-picker"
      entries={recurrenceSelectEntries(rule)}
      value={rule}
      clearable={false}
      placeholder="Select..."
      ariaLabel="Repeat"
      initialSearch={props.initialText}
      onPick={(picked) => {
        if (picked === CUSTOM_RECURRENCE) {
          customOpen.current = true;
          setCustom(true);
        } else props.onWrite(picked);
      }}
      onClose={() => {
        if (!customOpen.current) props.onEnd();
      }}
    />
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
    const values = multiSelectItems(props.value);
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
