// What the review dialog says about each change: a row operation by the list's column titles and
// the row's primary field, a note's hunk by the lines it changes.
import type { ReviewHunk, RowOp } from './api';

// What the dialog knows of the list under review (absent for a note, or while it loads).
export interface ReviewList {
  schema: { primaryField?: string; properties: Record<string, { title?: string }> } | null;
  rows: readonly Record<string, unknown>[];
}

export interface RowOpText {
  label: string;
  fields: { title: string; value: string }[];
}

const shown = (value: unknown): string => {
  if (value === null || value === undefined || value === '') return '(empty)';
  if (Array.isArray(value)) return value.map(shown).join(', ');
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
};

const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

export function describeRowOp(op: RowOp, list?: ReviewList): RowOpText {
  const schema = list?.schema ?? null;
  const title = (key: string) => schema?.properties[key]?.title || key;
  const primary = schema?.primaryField;
  const row = op.rowId === undefined ? undefined : list?.rows.find((r) => (r.id ?? r._id) === op.rowId);
  // A row is called by its primary field, in quotes; by its id when that is all there is.
  const called = (source: Record<string, unknown> | undefined) => {
    const value = primary && source ? source[primary] : undefined;
    return value !== undefined && value !== null && value !== '' ? `"${shown(value)}"` : (op.rowId ?? '');
  };
  const fields = Object.entries(op.fields ?? {})
    .filter(([key]) => key !== 'id' && (op.op !== 'update' || !row || !same(row[key], op.fields?.[key])))
    .map(([key, value]) => ({ title: title(key), value: shown(value) }));
  if (op.op === 'add') return { label: `Add row ${called(op.fields)}`.trimEnd(), fields };
  if (op.op === 'update') return { label: `Update row ${called(row)}`.trimEnd(), fields };
  return { label: `Delete row ${called(row)}`.trimEnd(), fields: [] };
}

const range = (lines: number[]) => {
  const [first, last] = [Math.min(...lines), Math.max(...lines)];
  return first === last ? `line ${first}` : `lines ${first}–${last}`;
};

// The label of a hunk's tick: which lines of the note it changes.
export function hunkLabel(hunk: ReviewHunk): string {
  const removed = hunk.changes.filter((c) => c.kind === 'removed' && c.line).map((c) => c.line as number);
  if (removed.length > 0) return `Accept the change to ${range(removed)}`;
  const added = hunk.changes.filter((c) => c.kind === 'added' && c.line).map((c) => c.line as number);
  if (added.length > 0) return `Accept the new ${added.length === 1 ? 'line' : 'lines'} at ${range(added)}`;
  return 'Accept this change';
}
