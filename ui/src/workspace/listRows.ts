// The type check of a list's rows before it is saved: every column value has its stored JSON type.
// Runs without generating code, which the page's content security policy forbids.
import { storedJsonType, type ListRow, type ListSchema } from '../lists/model';
import type { RowValidation } from '../lists/schema';

function jsonTypeOf(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  return typeof value;
}

export function validateListRows(schema: ListSchema, rows: readonly ListRow[]): RowValidation {
  const types = Object.entries(schema.properties ?? {}).map(([key, field]) => [key, storedJsonType(field)] as const);
  const errors: string[] = [];
  const walk = (list: readonly ListRow[], depth: number) => {
    list.forEach((row, i) => {
      for (const [key, type] of types) {
        if (!Object.prototype.hasOwnProperty.call(row, key)) continue;
        if (jsonTypeOf(row[key]) !== type) errors.push(`${'  '.repeat(depth)}Row ${i + 1}: /${key} must be ${type}`);
      }
      if (Array.isArray(row.subRows)) walk(row.subRows, depth + 1);
    });
  };
  walk(rows, 0);
  return { valid: errors.length === 0, errors };
}
