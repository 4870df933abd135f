// What a type change did to the values: cells that had content and came out as the new type's empty
// form, and cells whose content changed on the way ("3.5" rounded to 4, "2024-13-45" read as a later
// date), so that the change can say so instead of changing them silently.
import {
  coerceValue,
  columnTitle,
  formatDateOnly,
  normalizeField,
  parseDateTime,
  shownText,
  textForm,
  type FieldSchema,
  type ListRow,
  type ShownContext,
} from '../model';
import { COLUMN_TYPE_CATALOGUE } from './catalogue';

function isEmptyForm(value: unknown): boolean {
  return value === '' || value === null || value === undefined || value === 0 || value === false || (Array.isArray(value) && value.length === 0);
}

// Source texts that stand for the empty form itself: "0" is a number, "false" a boolean.
function meansEmpty(before: unknown, field: FieldSchema): boolean {
  const text = textForm(before).trim().toLowerCase();
  if (field.type === 'number') return /^[-+]?0*(\.0*)?([eE][-+]?\d+)?$/.test(text.replace(/[$,%\s]/g, '')) || before === false;
  if (field.type === 'boolean') return text === 'false' || text === '0' || text === 'no' || text === 'off';
  return false;
}

function sameItems(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => x === b[i]);
  return a === b;
}

const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;

/** Whether a cell reads the same after the change: the same text, the same value back in the old column, or the same number or instant. */
function keptMeaning(before: unknown, after: unknown, oldField: FieldSchema, newField: FieldSchema, context: ShownContext): boolean {
  const was = shownText(before, oldField, context).trim();
  const now = shownText(after, newField, context).trim();
  if (was.toLowerCase() === now.toLowerCase()) return true;
  if (sameItems(coerceValue(after, oldField), coerceValue(before, oldField))) return true;
  if (NUMBER.test(was) && NUMBER.test(now)) return Number(was) === Number(now);
  const at = [textForm(before), textForm(after)].map(exactInstant);
  return at[0] !== undefined && at[0] === at[1];
}

// The instant a "YYYY-MM-DD…" text names, when its parts are in range (no rolling over into another date).
function exactInstant(text: string): number | undefined {
  if (!/^\d{4}-\d{2}-\d{2}/.test(text)) return undefined;
  const date = parseDateTime(text);
  return date && formatDateOnly(date) === text.slice(0, 10) ? date.getTime() : undefined;
}

export interface ConversionReport {
  /** Cells that had content and are empty now. */
  cleared: number;
  /** Cells whose content changed. */
  altered: number;
  /** The first changed cell, as it showed before and after. */
  example?: { from: string; to: string };
}

/** What the conversion from `before` to `after` did to the column's cells; without the old column only cleared cells are counted. */
export function conversionReport(
  before: readonly ListRow[],
  after: readonly ListRow[],
  columnKey: string,
  newField: FieldSchema,
  from?: ShownContext & { field: FieldSchema },
): ConversionReport {
  const field = normalizeField(newField);
  const oldField = from ? normalizeField(from.field) : undefined;
  const report: ConversionReport = { cleared: 0, altered: 0 };
  const walk = (a: readonly ListRow[], b: readonly ListRow[]) => {
    a.forEach((row, i) => {
      const old = row[columnKey];
      const next = b[i]?.[columnKey];
      if (textForm(old).trim() !== '' && !(Array.isArray(old) && old.length === 0)) {
        if (isEmptyForm(next)) {
          if (!meansEmpty(old, field)) report.cleared++;
        } else if (oldField && !keptMeaning(old, next, oldField, field, from ?? {})) {
          report.altered++;
          report.example ??= { from: shownText(old, oldField, from), to: shownText(next, field, from) };
        }
      }
      if (Array.isArray(row.subRows) && Array.isArray(b[i]?.subRows)) walk(row.subRows, b[i].subRows as ListRow[]);
    });
  };
  walk(before, after);
  return report;
}

/** How many cells of the column lost their content in the conversion from `before` to `after`. */
export function lostValueCount(before: readonly ListRow[], after: readonly ListRow[], columnKey: string, newField: FieldSchema): number {
  return conversionReport(before, after, columnKey, newField).cleared;
}

const values = (n: number) => (n === 1 ? '1 value' : `${n} values`);

/** What the user is told after a change that cleared or changed cells; null when it did neither. */
export function conversionMessage(report: ConversionReport, columnKey: string, field: FieldSchema): string | null {
  const { cleared, altered, example } = report;
  if (cleared === 0 && altered === 0) return null;
  const f = normalizeField(field);
  const type = COLUMN_TYPE_CATALOGUE.find((e) => e.type === f.type)?.label ?? String(f.type);
  const title = columnTitle(columnKey, field);
  const them = cleared + altered === 1 ? 'it' : 'them';
  const such = example ? `, such as "${example.from}" to "${example.to}"` : '';
  if (altered === 0) return `${values(cleared)} in "${title}" could not be read as ${type} and ${cleared === 1 ? 'was' : 'were'} cleared. Undo (Ctrl+Z) brings ${them} back.`;
  if (cleared === 0) return `${values(altered)} in "${title}" changed to fit ${type}${such}. Undo (Ctrl+Z) brings ${them} back.`;
  return `${values(cleared)} in "${title}" could not be read as ${type} and ${cleared === 1 ? 'was' : 'were'} cleared, and ${altered} changed to fit it${such}. Undo (Ctrl+Z) brings ${them} back.`;
}

export function lostValuesMessage(count: number, columnKey: string, field: FieldSchema): string {
  return conversionMessage({ cleared: count, altered: 0 }, columnKey, field) ?? '';
}
