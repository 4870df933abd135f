// What a type change leaves behind: the values that had content and came out of the conversion as
// the new type's empty form, so that the change can say so instead of dropping them silently.
import { columnTitle, normalizeField, textForm, type FieldSchema, type ListRow } from '../model';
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

/** How many cells of the column lost their content in the conversion from `before` to `after`. */
export function lostValueCount(before: readonly ListRow[], after: readonly ListRow[], columnKey: string, newField: FieldSchema): number {
  const field = normalizeField(newField);
  let lost = 0;
  const walk = (a: readonly ListRow[], b: readonly ListRow[]) => {
    a.forEach((row, i) => {
      const old = row[columnKey];
      const next = b[i]?.[columnKey];
      if (textForm(old).trim() !== '' && isEmptyForm(next) && !meansEmpty(old, field)) lost++;
      if (Array.isArray(row.subRows) && Array.isArray(b[i]?.subRows)) walk(row.subRows, b[i].subRows as ListRow[]);
    });
  };
  walk(before, after);
  return lost;
}

export function lostValuesMessage(count: number, columnKey: string, field: FieldSchema): string {
  const f = normalizeField(field);
  const type = COLUMN_TYPE_CATALOGUE.find((e) => e.type === f.type)?.label ?? String(f.type);
  const title = columnTitle(columnKey, field);
  const what = count === 1 ? '1 value' : `${count} values`;
  return `${what} in "${title}" could not be read as ${type} and ${count === 1 ? 'was' : 'were'} cleared. Undo (Ctrl+Z) brings ${count === 1 ? 'it' : 'them'} back.`;
}
