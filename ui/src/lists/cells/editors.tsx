// Inline cell editors: each keeps its input, commits on blur and unmount, and writes nothing after cancel.
import { memo, useEffect, useRef, useState, type MutableRefObject } from 'react';
import {
  decimalPlacesOf,
  normalizeField,
  parseDateOnly,
  parseDateTime,
  formatDateValue,
  type FieldSchema,
} from '../model';
import { commitDate, commitDuration, commitNumber, commitTimeText, durationInputText, overtypeNumberText } from './commitRules';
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
}

export interface InlineEditorProps {
  rowId: string;
  columnKey: string;
  field: FieldSchema;
  value: unknown;
  entry: EditEntry;
  onUpdate: (rowId: string, columnKey: string, value: unknown) => void;
  controlRef: MutableRefObject<EditControl | null>;
}

/**
 * The editing contract shared by every inline editor: `toValue` turns the input into a write or a
 * refusal; the commit lands in the cell that the editor showed when the text was typed.
 */
function useInlineEditor(
  props: InlineEditorProps,
  initialText: string,
  toValue: (text: string, lastWritten: unknown) => { write: unknown; show: string } | { keep: true; show: string },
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

const inputStyle = { border: 'none', outline: 'none', background: 'transparent', height: 24, padding: 0, width: '100%', font: 'inherit' } as const;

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
  const { text, change, commit } = useInlineEditor(props, initial, (t, last) => {
    const n = commitNumber(t, last);
    return { write: n, show: n.toFixed(places) };
  });
  const currency = f.format === 'currency' ? localCurrency() : null;
  return (
    <span style={{ display: 'flex', alignItems: 'center', width: '100%' }}>
      {currency?.position === 'prefix' && <span>{currency.symbol}</span>}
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
      {f.format === 'percentage' && <span>%</span>}
      {currency?.position === 'suffix' && <span>{currency.symbol}</span>}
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

export const DateCellEditor = memo(function DateCellEditor(props: InlineEditorProps) {
  const withTime = normalizeField(props.field).format === 'date-time';
  const stored = typeof props.value === 'string' ? props.value : '';
  const date = withTime ? parseDateTime(stored) : (parseDateOnly(stored.slice(0, 10)) ?? null);
  const initial =
    props.entry.kind === 'open' && props.entry.text
      ? props.entry.text
      : date
        ? withTime
          ? formatDateValue(date, true).slice(0, 16)
          : formatDateValue(date, false)
        : '';
  const { text, change, commit } = useInlineEditor(props, initial, (t, last) => {
    if (t.trim() === '') return { write: '', show: '' };
    if (withTime) {
      const d = parseDateTime(t);
      if (!d) return { write: '', show: '' };
      return { write: formatDateValue(d, true), show: t };
    }
    const d = parseDateOnly(t.trim());
    return { write: commitDate(d, last), show: t };
  });
  return (
    <input
      className="date-cell"
      type={withTime ? 'datetime-local' : 'date'}
      placeholder={withTime ? 'Select date and time' : 'Select date'}
      style={inputStyle}
      autoFocus
      value={text}
      onChange={(e) => change(e.target.value)}
      onBlur={commit}
    />
  );
});
