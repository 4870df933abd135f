// Picks the inline editor and the read-only rendering of a cell by its column type.
import { memo, type MutableRefObject } from 'react';
import { isComputed, normalizeField, optionsOf, textForm, type FieldSchema, type Participant, type RelationTargets } from '../model';
import {
  CellDisplay,
  ComputedCellView,
  DateCellEditor,
  DurationCellEditor,
  NumberCellEditor,
  RecurrencePicker,
  RelationCellEditor,
  StarToggle,
  TextCellEditor,
  type EditControl,
  type EditEntry,
} from '../cells';

export function isPickerColumn(field: FieldSchema): boolean {
  const f = normalizeField(field);
  if (f.type === 'date') return f.format !== 'time-only';
  return f.type === 'relation' || (f.type === 'array' && (f.format === 'single-select' || f.format === 'multi-select'));
}

interface CellProps {
  rowId: string;
  columnKey: string;
  field: FieldSchema;
  value: unknown;
  editing: EditEntry | null;
  participants?: readonly Participant[];
  relationTargets?: RelationTargets | null;
  onUpdate: (rowId: string, columnKey: string, value: unknown) => void;
  onEndEdit: () => void;
  controlRef: MutableRefObject<EditControl | null>;
}

export const GridCell = memo(function GridCell(props: CellProps) {
  const { field, value } = props;
  const f = normalizeField(field);
  if (isComputed(field)) return <ComputedCellView value={value} field={field} />;
  if (f.type === 'boolean' && f.format === 'star') {
    return <StarToggle value={value} onChange={(v) => props.onUpdate(props.rowId, props.columnKey, v)} />;
  }
  if (f.type === 'boolean') {
    return (
      <input
        type="checkbox"
        className="checkbox-cell"
        checked={Boolean(value)}
        onChange={(e) => props.onUpdate(props.rowId, props.columnKey, e.target.checked)}
      />
    );
  }
  if (!props.editing) return <CellDisplay value={value} field={field} participants={props.participants} relationTargets={props.relationTargets} />;
  const common = { ...props, entry: props.editing };
  if (f.type === 'number') return f.format === 'duration' ? <DurationCellEditor {...common} /> : <NumberCellEditor {...common} />;
  if (f.type === 'date') return f.format === 'time-only' ? <TextCellEditor {...common} timeOnly /> : <DateCellEditor {...common} />;
  if (f.type === 'array' && f.format === 'single-select' && f.optionsSource === 'recurrence') {
    return <RecurrencePicker value={value} onWrite={(rule) => props.onUpdate(props.rowId, props.columnKey, rule)} onEnd={props.onEndEdit} />;
  }
  if (f.type === 'array' && (f.format === 'single-select' || f.format === 'multi-select')) {
    const multi = f.format === 'multi-select';
    const options = optionsOf(f, props.participants);
    const current = multi ? (Array.isArray(value) ? value.map(textForm) : []) : textForm(value);
    return (
      <select
        className="select-cell-editor"
        autoFocus
        multiple={multi}
        value={current}
        onChange={(e) => {
          const picked = [...e.target.selectedOptions].map((o) => o.value);
          props.onUpdate(props.rowId, props.columnKey, multi ? picked : (picked[0] ?? ''));
          if (!multi) props.onEndEdit();
        }}
        onBlur={props.onEndEdit}
      >
        {!multi && <option value="">Select...</option>}
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    );
  }
  if (f.type === 'relation') {
    return (
      <RelationCellEditor
        field={f}
        value={value}
        relationTargets={props.relationTargets}
        initialText={props.editing.text}
        onWrite={(ids) => props.onUpdate(props.rowId, props.columnKey, ids)}
        onEnd={props.onEndEdit}
      />
    );
  }
  return <TextCellEditor {...common} />;
});
