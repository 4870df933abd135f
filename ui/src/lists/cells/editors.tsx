// Inline cell editors: each keeps its input, commits on blur and unmount, and writes nothing after cancel.
import { memo, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { CloseButton, Popover } from '@mantine/core';
import { DatePicker } from '@mantine/dates';
import { decimalPlacesOf, formatDateOnly, normalizeField, type FieldSchema } from '../model';
import {
  commitDateText,
  commitDuration,
  commitNumber,
  commitTimeText,
  dateInputText,
  durationInputText,
  overtypeNumberText,
  pickedDateText,
  readTypedDate,
  type CommitResult,
} from './commitRules';
import { localCurrency } from './currency';
import { registerPendingEdit } from './pendingEdits';

export type EditEntryKind = 'open' | 'caret-end' | 'overtype';
export interface EditEntry {
  kind: EditEntryKind;
  text?: string;
}
export interface EditControl {
  commit: () => void;
  cancel: () => void;
  /**
   * Set by the text-like editors: they write only when they commit (leaving the input, a save), and
   * what they wrote stays when the edit is cancelled afterwards; cancel drops only unwritten typing.
   */
  keepsWrites?: boolean;
}

export interface InlineEditorProps {
  rowId: string;
  columnKey: string;
  field: FieldSchema;
  value: unknown;
  entry: EditEntry;
  onUpdate: (rowId: string, columnKey: string, value: unknown) => void;
  /** Typed text the editor could not take: why, in words for the user. */
  onRefuse?: (rowId: string, columnKey: string, why: string) => void;
  controlRef: MutableRefObject<EditControl | null>;
}

/**
 * The editing contract shared by every inline editor: `toValue` turns the input into a write or a
 * refusal; the commit lands in the cell that the editor showed when the text was typed.
 */
function useInlineEditor(
  props: InlineEditorProps,
  initialText: string,
  toValue: (text: string, lastWritten: unknown) => CommitResult,
) {
  const [text, setText] = useState(initialText);
  const textRef = useRef(initialText);
  const lastWritten = useRef<unknown>(props.value);
  const cancelled = useRef(false);
  const target = useRef({ rowId: props.rowId, columnKey: props.columnKey });
  const live = useRef(props);
  live.current = props;

  const commitRef = useRef<() => void>(() => {});
  commitRef.current = () => {
    // A cancelled edit writes nothing, also not from the blur its closing causes.
    if (cancelled.current) return;
    const result = toValue(textRef.current, lastWritten.current);
    if ('keep' in result) {
      textRef.current = result.show;
      setText(result.show);
      if (result.why) live.current.onRefuse?.(target.current.rowId, target.current.columnKey, result.why);
      return;
    }
    if (result.show !== textRef.current) {
      textRef.current = result.show;
      setText(result.show);
    }
    if (!sameValue(result.write, lastWritten.current)) {
      lastWritten.current = result.write;
      live.current.onUpdate(target.current.rowId, target.current.columnKey, result.write);
    }
  };

  useEffect(() => {
    const commit = () => commitRef.current();
    const unregister = registerPendingEdit(commit);
    const control: EditControl = {
      commit,
      cancel: () => {
        cancelled.current = true;
      },
      keepsWrites: true,
    };
    const slot = live.current.controlRef;
    slot.current = control;
    return () => {
      unregister();
      if (slot.current === control) slot.current = null;
      if (!cancelled.current) commit();
    };
  }, []);

  // A value changed from outside follows into the editor.
  const seenValue = useRef(props.value);
  if (!sameValue(seenValue.current, props.value)) {
    seenValue.current = props.value;
    if (!sameValue(props.value, lastWritten.current)) {
      lastWritten.current = props.value;
    }
  }

  const change = (next: string) => {
    textRef.current = next;
    target.current = { rowId: live.current.rowId, columnKey: live.current.columnKey };
    setText(next);
  };
  return { text, change, commit: () => commitRef.current() };
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => x === b[i]);
  return false;
}

const inputStyle = { border: 'none', outline: 'none', background: 'transparent', color: 'inherit', height: 24, padding: 0, width: '100%', minWidth: 0, font: 'inherit' } as const;

function startText(props: InlineEditorProps): string {
  if (props.entry.kind === 'overtype') return props.entry.text ?? '';
  return typeof props.value === 'string' ? props.value : '';
}

export const TextCellEditor = memo(function TextCellEditor(props: InlineEditorProps & { timeOnly?: boolean }) {
  const timeOnly = props.timeOnly ?? normalizeField(props.field).format === 'time-only';
  const { text, change, commit } = useInlineEditor(props, startText(props), (t, last) =>
    timeOnly ? commitTimeText(t, typeof last === 'string' ? last : '') : { write: t, show: t },
  );
  return (
    <input
      className="text-cell-editor"
      style={inputStyle}
      autoFocus
      value={text}
      onChange={(e) => change(e.target.value)}
      onBlur={commit}
    />
  );
});

export const NumberCellEditor = memo(function NumberCellEditor(props: InlineEditorProps) {
  const f = normalizeField(props.field);
  const places = decimalPlacesOf(f);
  const initial =
    props.entry.kind === 'overtype'
      ? overtypeNumberText(props.entry.text ?? '')
      : typeof props.value === 'number'
        ? props.value.toFixed(places)
        : '';
  const { text, change, commit } = useInlineEditor(props, initial, (t, last) => commitNumber(t, last, f));
  const currency = f.format === 'currency' ? localCurrency() : null;
  return (
    <span className="number-cell-editor-box">
      {currency?.position === 'prefix' && <span className="number-cell-affix">{currency.symbol}</span>}
      <input
        className="number-cell-editor"
        type="text"
        inputMode="decimal"
        style={{ ...inputStyle, textAlign: 'right' }}
        autoFocus
        value={text}
        onChange={(e) => change(e.target.value)}
        onBlur={commit}
      />
      {f.format === 'percentage' && <span className="number-cell-affix">%</span>}
      {currency?.position === 'suffix' && <span className="number-cell-affix">{currency.symbol}</span>}
    </span>
  );
});

export const DurationCellEditor = memo(function DurationCellEditor(props: InlineEditorProps) {
  const initial = props.entry.kind === 'overtype' ? (props.entry.text ?? '') : durationInputText(props.value, props.field);
  const { text, change, commit } = useInlineEditor(props, initial, (t) => commitDuration(t, props.value, props.field));
  return (
    <input
      className="duration-cell-editor"
      style={{ ...inputStyle, textAlign: 'right' }}
      placeholder="1d 4h 30m"
      autoFocus
      value={text}
      onChange={(e) => change(e.target.value)}
      onBlur={commit}
    />
  );
});

/**
 * A typed date ("YYYY-MM-DD", with " HH:mm" for date-time columns) with a calendar below it:
 * today marked, a picked day replaces the typed date (keeping the shown time) and ends the edit;
 * the clear button empties the input. The text is committed by the date rule of commitRules.
 */
export const DateCellEditor = memo(function DateCellEditor(props: InlineEditorProps & { onEndEdit?: () => void }) {
  const withTime = normalizeField(props.field).format === 'date-time';
  const typedEntry = props.entry.kind === 'open' && !!props.entry.text;
  const initial = typedEntry ? props.entry.text! : dateInputText(props.value, withTime);
  const { text, change, commit } = useInlineEditor(props, initial, (t, last) => commitDateText(t, last, withTime));
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    // A typed first character stays with the caret after it; otherwise the whole date is selected, so typing replaces it.
    if (typedEntry) input.setSelectionRange(input.value.length, input.value.length);
    else input.select();
  }, []);
  const typed = readTypedDate(text);
  const day = typed ? formatDateOnly(typed.date) : null;
  // The calendar shows the typed date's month, and any month the user turns to after it.
  const [month, setMonth] = useState(() => day ?? formatDateOnly(new Date()));
  useEffect(() => {
    if (day) setMonth(day);
  }, [day]);
  return (
    <Popover opened position="bottom-start" offset={4} trapFocus={false} returnFocus={false} zIndex={1000} withinPortal shadow="md">
      <Popover.Target>
        <span className="date-cell-editor">
          <input
            ref={inputRef}
            className="date-cell"
            style={inputStyle}
            placeholder={withTime ? 'Select date and time' : 'Select date'}
            aria-label={withTime ? 'Date and time' : 'Date'}
            autoFocus
            value={text}
            onChange={(e) => change(e.target.value)}
            onBlur={commit}
          />
          {text !== '' && (
            <CloseButton
              className="date-cell-clear"
              size="xs"
              aria-label="Clear date"
              tabIndex={-1}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => change('')}
            />
          )}
        </span>
      </Popover.Target>
      <Popover.Dropdown className="cell-dropdown date-cell-dropdown" onMouseDown={(e) => e.preventDefault()}>
        <DatePicker
          size="xs"
          highlightToday
          value={day}
          date={month}
          onDateChange={setMonth}
          onChange={(picked) => {
            if (!picked) return;
            change(pickedDateText(String(picked).slice(0, 10), text, props.value, withTime));
            props.onEndEdit?.();
          }}
        />
      </Popover.Dropdown>
    </Popover>
  );
});
