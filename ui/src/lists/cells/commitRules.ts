// How each inline editor turns its input into a stored value.
import { formatDuration, parseDuration, parseTimeOfDay, readDecimal, replaceDatePart, formatDateOnly, type FieldSchema, minutesPerDay } from '../model';

/** Result of a commit: the value to write, or `keep` (nothing written, the input shows `show`). */
export type CommitResult = { write: unknown; show: string } | { keep: true; show: string };

/** Text of a time-only column: blank stays blank, readable times normalise, the rest falls back. */
export function commitTimeText(input: string, lastWritten: string): CommitResult {
  if (input.trim() === '') return { write: '', show: '' };
  const parsed = parseTimeOfDay(input);
  if (parsed === null) return { keep: true, show: lastWritten };
  return { write: parsed, show: parsed };
}

/** A number input: its decimal reading, else the previous number, else 0. */
export function commitNumber(input: string, previous: unknown): number {
  const n = readDecimal(input.trim());
  if (n !== null && input.trim() !== '') return n;
  return typeof previous === 'number' && Number.isFinite(previous) ? previous : 0;
}

/** The first value of a number editor started by a typed character. */
export function overtypeNumberText(ch: string): string {
  return /^[0-9]$/.test(ch) ? ch : '';
}

export function durationInputText(value: unknown, field: FieldSchema): string {
  return formatDuration(typeof value === 'number' ? value : 0, minutesPerDay(field));
}

/** A duration: blank is 0; unreadable text resets the input to the stored value and writes nothing. */
export function commitDuration(input: string, stored: unknown, field: FieldSchema): CommitResult {
  if (input.trim() === '') return { write: 0, show: '0m' };
  const minutes = parseDuration(input, minutesPerDay(field));
  if (minutes === null) return { keep: true, show: durationInputText(stored, field) };
  return { write: minutes, show: formatDuration(minutes, minutesPerDay(field)) };
}

/** A picked date of a date column keeps the old value's time of day. */
export function commitDate(date: Date | null, previous: unknown): string {
  if (!date) return '';
  return typeof previous === 'string' ? replaceDatePart(previous, date) : formatDateOnly(date);
}
