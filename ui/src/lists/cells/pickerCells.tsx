// Cells with their own pickers: the star toggle, the recurrence picker and the relation editor.
import { memo, useState, type KeyboardEvent } from 'react';
import type { FieldSchema, RelationTargets } from '../model';
import {
  CUSTOM_RECURRENCE,
  CUSTOM_UNITS,
  customRecurrenceRule,
  customRecurrenceStart,
  firstMatch,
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
  const [search, setSearch] = useState(props.initialText ?? '');
  if (!choices.loaded) return <span style={{ fontSize: 12, opacity: 0.6 }}>{choices.text}</span>;
  const linked = Array.isArray(props.value) ? props.value.map(String) : [];
  const needle = search.trim().toLowerCase();
  const shown = choices.entries.filter((e) => !needle || e.label.toLowerCase().includes(needle));
  const pick = (id: string) => {
    if (choices.many) props.onWrite(linked.includes(id) ? linked.filter((x) => x !== id) : [...linked, id]);
    else {
      props.onWrite([id]);
      props.onEnd();
    }
  };
  return (
    <div
      className="relation-cell-editor"
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) props.onEnd();
      }}
    >
      <input
        autoFocus
        aria-label={choices.many ? 'Link records' : 'Link record'}
        placeholder={choices.many ? 'Link records...' : 'Link record...'}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            const m = firstMatch(shown, search);
            if (m) {
              e.preventDefault();
              e.stopPropagation();
              pick(m.value);
            }
          }
        }}
      />
      {!choices.many && linked.length > 0 && (
        <button type="button" aria-label="Clear" onClick={() => (props.onWrite([]), props.onEnd())}>
          ×
        </button>
      )}
      <div role="listbox" aria-multiselectable={choices.many} style={listStyle}>
        {shown.map((e) => (
          <div
            key={e.value}
            role="option"
            aria-selected={linked.includes(e.value)}
            tabIndex={-1}
            style={{ cursor: 'pointer', fontWeight: linked.includes(e.value) ? 600 : undefined }}
            onMouseDown={(ev) => ev.preventDefault()}
            onClick={() => pick(e.value)}
          >
            {e.label}
          </div>
        ))}
      </div>
    </div>
  );
}
