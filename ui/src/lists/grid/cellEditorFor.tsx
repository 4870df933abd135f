// Picks the inline editor and the read-only rendering of a cell by its column type.
import { memo, type MutableRefObject } from 'react';
import { IconChevronDown } from '@tabler/icons-react';
import { isComputed, normalizeField, type FieldSchema, type Participant, type RelationTargets } from '../model';
import {
  CellDisplay,
  ComputedCellView,
  DateCellEditor,
  DurationCellEditor,
  FolderCell,
  SelectCellEditor,
  UrlCellView,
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
  /** The cell is the single selected cell: picker cells show their open button. */
  selected?: boolean;
  participants?: readonly Participant[];
  relationTargets?: RelationTargets | null;
  onUpdate: (rowId: string, columnKey: string, value: unknown) => void;
  /** Typed text an editor could not take, with the reason shown to the user. */
  onRefuse?: (rowId: string, columnKey: string, why: string) => void;
  onEndEdit: () => void;
  /** Asks the grid for an "open" edit of this cell. */
  onRequestOpen?: (rowId: string, columnKey: string) => void;
  controlRef: MutableRefObject<EditControl | null>;
  /** The row's default folder, for folder columns. */
  defaultFolder?: string | null;
}

/** The chevron of a selected picker cell that opens its list. */
function PickerOpenButton(props: { onOpen: () => void }) {
  return (
    <button
      type="button"
      className="cell-picker-open"
      aria-label="Open options"
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        props.onOpen();
      }}
    >
      <IconChevronDown size={14} aria-hidden="true" />
    </button>
  );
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
      <span className="checkbox-cell-box">
        <input
          type="checkbox"
          className="checkbox-cell"
          aria-label={typeof field.title === 'string' ? field.title : props.columnKey}
          checked={Boolean(value)}
          onChange={(e) => props.onUpdate(props.rowId, props.columnKey, e.target.checked)}
        />
      </span>
    );
  }
  const isSelect = f.type === 'array' && (f.format === 'single-select' || f.format === 'multi-select');
  if (f.type === 'string' && (f.format === 'folder' || f.format === 'url')) {
    const editor = props.editing ? <TextCellEditor {...props} entry={props.editing} /> : null;
    if (f.format === 'url') return <UrlCellView value={value} editing={!!props.editing} editor={editor} onEndEdit={props.onEndEdit} />;
    return (
      <FolderCell
        value={value}
        defaultFolder={props.defaultFolder}
        editing={!!props.editing}
        editor={editor}
        onEndEdit={props.onEndEdit}
        onWrite={(path) => props.onUpdate(props.rowId, props.columnKey, path)}
      />
    );
  }
  if (!props.editing) {
    const display = <CellDisplay value={value} field={field} participants={props.participants} relationTargets={props.relationTargets} />;
    if (!isSelect || !props.selected || !props.onRequestOpen) return display;
    const open = props.onRequestOpen;
    return (
      <div className="cell-with-picker">
        {display}
        <PickerOpenButton onOpen={() => open(props.rowId, props.columnKey)} />
      </div>
    );
  }
  const common = { ...props, entry: props.editing };
  if (f.type === 'number') return f.format === 'duration' ? <DurationCellEditor {...common} /> : <NumberCellEditor {...common} />;
  if (f.type === 'date') return f.format === 'time-only' ? <TextCellEditor {...common} timeOnly /> : <DateCellEditor {...common} onEndEdit={props.onEndEdit} />;
  if (f.type === 'array' && f.format === 'single-select' && f.optionsSource === 'recurrence') {
    return (
      <RecurrencePicker
        value={value}
        initialText={props.editing.text}
        onWrite={(rule) => props.onUpdate(props.rowId, props.columnKey, rule)}
        onEnd={props.onEndEdit}
      />
    );
  }
  if (isSelect) {
    return (
      <SelectCellEditor
        field={f}
        value={value}
        participants={props.participants}
        initialText={props.editing.text}
        onWrite={(v) => props.onUpdate(props.rowId, props.columnKey, v)}
        onEnd={props.onEndEdit}
      />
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
