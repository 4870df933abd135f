// The parts of the column dialogs that depend on the type: format, links, numbers, options.
import { Checkbox, NumberInput, SegmentedControl, Select, Text } from '@mantine/core';
import type { Participant } from '../model';
import { OptionsEditor } from './OptionsEditor';
import type { OptionSet } from './optionSets';
import {
  COLUMN_TYPE_CATALOGUE,
  LINK_TYPES,
  currentOptions,
  dayLengthChoices,
  isSelect,
  showsDayLength,
  showsPlaces,
  withType,
  type ColumnForm,
} from './catalogue';

export interface ChoiceLists {
  relationTargets: readonly { documentName: string; label: string }[];
  participants?: readonly Participant[];
  standardSets?: readonly OptionSet[];
}

// Every chooser of the dialogs: searchable, its text selected on focus, the first match highlighted.
export function Chooser(props: {
  label: string;
  description?: string;
  placeholder?: string;
  data: readonly { value: string; label: string }[];
  value: string | null;
  onChange: (value: string) => void;
  clearable?: boolean;
  disabled?: boolean;
}) {
  return (
    <Select
      className="column-chooser"
      label={props.label}
      description={props.description}
      placeholder={props.placeholder}
      data={props.data.map((d) => ({ value: d.value, label: d.label }))}
      value={props.value || null}
      onChange={(v) => props.onChange(v ?? '')}
      searchable
      selectFirstOptionOnChange
      clearable={props.clearable}
      disabled={props.disabled}
      allowDeselect={false}
      onFocus={(e) => e.currentTarget.select()}
      comboboxProps={{ withinPortal: true, zIndex: 1300 }}
      nothingFoundMessage="Nothing found"
    />
  );
}

export function typeChoices(withRelation: boolean) {
  return COLUMN_TYPE_CATALOGUE.filter((e) => withRelation || e.type !== 'relation').map((e) => ({ value: e.type, label: e.label }));
}

export function TypeChooser(props: { form: ColumnForm; onForm: (f: ColumnForm) => void; label: string; withRelation: boolean }) {
  return <Chooser label={props.label} data={typeChoices(props.withRelation)} value={props.form.type} onChange={(t) => t && props.onForm(withType(props.form, t))} />;
}

/** Link target and type, or format and option display. */
export function FormatSection(props: { form: ColumnForm; onForm: (f: ColumnForm) => void; lists: ChoiceLists; formatLabel: string; allowIcon: boolean }) {
  const { form, onForm } = props;
  if (form.type === 'relation') {
    return (
      <>
        <Chooser
          label="Link to"
          placeholder="Choose a list"
          data={props.lists.relationTargets.map((t) => ({ value: t.documentName, label: t.label }))}
          value={form.target}
          onChange={(target) => onForm({ ...form, target })}
        />
        <Chooser label="Link type" data={LINK_TYPES} value={form.cardinality} onChange={(c) => onForm({ ...form, cardinality: c === 'one' ? 'one' : 'many' })} />
      </>
    );
  }
  const entry = COLUMN_TYPE_CATALOGUE.find((e) => e.type === form.type);
  return (
    <>
      <Chooser label={props.formatLabel} data={entry?.formats ?? []} value={form.format} onChange={(format) => format && onForm({ ...form, format })} />
      {isSelect(form) && props.allowIcon && (
        <SegmentedControl
          className="column-switch"
          aria-label="Option display"
          data={[
            { value: 'text', label: 'Text' },
            { value: 'icon', label: 'Icon' },
          ]}
          value={form.optionDisplay}
          onChange={(v) => onForm({ ...form, optionDisplay: v === 'icon' ? 'icon' : 'text' })}
        />
      )}
    </>
  );
}

export function NumberSection({ form, onForm }: { form: ColumnForm; onForm: (f: ColumnForm) => void }) {
  return (
    <>
      {showsPlaces(form) && (
        <NumberInput
          label="Decimal places"
          description="Digits shown after the decimal point"
          min={0}
          max={10}
          allowDecimal={false}
          clampBehavior="strict"
          value={form.decimalPlaces}
          onChange={(v) => onForm({ ...form, decimalPlaces: typeof v === 'number' ? v : Number(v) || 0 })}
        />
      )}
      {showsDayLength(form) && (
        <Chooser
          label="A day is"
          description="Used when typing or showing days, such as 2d"
          data={dayLengthChoices(form.dayLengthHours)}
          value={String(form.dayLengthHours)}
          onChange={(v) => v && onForm({ ...form, dayLengthHours: Number(v) })}
        />
      )}
    </>
  );
}

/** Options source, standard sets, the options editor and the default value of a select column. */
export function OptionsSection({ form, onForm, lists }: { form: ColumnForm; onForm: (f: ColumnForm) => void; lists: ChoiceLists }) {
  if (!isSelect(form)) return null;
  const sets = lists.standardSets ?? [];
  const current = currentOptions(form, lists.participants);
  return (
    <>
      <SegmentedControl
        className="column-switch"
        aria-label="Options source"
        data={[
          { value: 'custom', label: 'Custom' },
          { value: 'participants', label: 'Participants' },
          { value: 'recurrence', label: 'Recurrence' },
        ]}
        value={form.optionsSource}
        onChange={(v) => onForm({ ...form, optionsSource: v as ColumnForm['optionsSource'], defaultOptionValue: '' })}
      />
      {form.optionsSource === 'custom' && sets.length > 0 && (
        <Chooser
          label="Start from a standard set"
          placeholder="None"
          data={sets.map((s) => ({ value: s.id, label: s.name }))}
          value={null}
          onChange={(id) => {
            const set = sets.find((s) => s.id === id);
            if (set) onForm({ ...form, options: structuredClone(set.options), defaultOptionValue: '' });
          }}
        />
      )}
      {form.optionsSource === 'custom' && <OptionsEditor options={form.options} onChange={(options) => onForm({ ...form, options })} />}
      {current.length > 0 && (
        <Chooser
          label="Default value"
          placeholder="None"
          clearable
          data={current.map((o) => ({ value: o.value, label: o.label }))}
          value={form.defaultOptionValue}
          onChange={(v) => onForm({ ...form, defaultOptionValue: v })}
        />
      )}
    </>
  );
}

export function ReverseLinkBox({ form, onForm }: { form: ColumnForm; onForm: (f: ColumnForm) => void }) {
  return <Checkbox label="Create reverse link" checked={form.createReverseLink} onChange={(e) => onForm({ ...form, createReverseLink: e.currentTarget.checked })} />;
}

export function Hint({ children }: { children: string }) {
  return (
    <Text size="xs" className="column-dialog-hint">
      {children}
    </Text>
  );
}
