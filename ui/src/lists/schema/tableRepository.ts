// Rows against their schema: validation and the row migrations of column edits.
import {
  coerceValue,
  defaultValue,
  shownText,
  isAutonumberField,
  isFormulaField,
  normalizeField,
  validationSchemaOf,
} from '../model';
import type { FieldSchema, ListRow, ListSchema, ShownContext } from '../model';
import type { SchemaRepository } from './schemaRepository';

export interface RowValidation {
  valid: boolean;
  errors: string[];
}

function mapRows(rows: readonly ListRow[], change: (row: ListRow) => ListRow): ListRow[] {
  return rows.map((row) => {
    const next = change(row);
    if (Array.isArray(row.subRows)) return { ...next, subRows: mapRows(row.subRows, change) };
    return next;
  });
}

// The row check interprets the validation schema instead of compiling it: the page's content
// security policy forbids generating code. It covers the keywords list schemas carry (the JSON
// types, `enum`, `const`) with the messages of the usual draft-07 validators; formats and the
// system's own keywords are not tested.
type PropertyCheck = (value: unknown) => string | null;

function jsonTypeMatches(value: unknown, type: string): boolean {
  switch (type) {
    case 'null':
      return value === null;
    case 'array':
      return Array.isArray(value);
    case 'object':
      return typeof value === 'object' && value !== null && !Array.isArray(value);
    case 'integer':
      return typeof value === 'number' && Number.isInteger(value);
    case 'number':
      return typeof value === 'number' && Number.isFinite(value);
    default:
      return typeof value === type;
  }
}

function propertyCheck(property: unknown): PropertyCheck | null {
  if (!property || typeof property !== 'object') return null;
  const { type, enum: allowed, const: constant } = property as Record<string, unknown>;
  const types = typeof type === 'string' ? [type] : Array.isArray(type) ? type.filter((t): t is string => typeof t === 'string') : [];
  const hasConst = Object.prototype.hasOwnProperty.call(property, 'const');
  if (types.length === 0 && !Array.isArray(allowed) && !hasConst) return null;
  return (value) => {
    if (types.length > 0 && !types.some((t) => jsonTypeMatches(value, t))) return `must be ${types.join(',')}`;
    if (Array.isArray(allowed) && !allowed.some((a) => JSON.stringify(a) === JSON.stringify(value))) {
      return 'must be equal to one of the allowed values';
    }
    if (hasConst && JSON.stringify(constant) !== JSON.stringify(value)) return 'must be equal to constant';
    return null;
  };
}

function compileRowCheck(schema: Record<string, unknown>): (values: Record<string, unknown>) => string[] {
  const properties = (schema.properties ?? {}) as Record<string, unknown>;
  const checks: [string, PropertyCheck][] = [];
  for (const [key, property] of Object.entries(properties)) {
    const check = propertyCheck(property);
    if (check) checks.push([key, check]);
  }
  return (values) => {
    const errors: string[] = [];
    for (const [key, check] of checks) {
      // A row's nesting is not one of its values.
      if (key === 'subRows' || key === 'parentId' || !Object.prototype.hasOwnProperty.call(values, key)) continue;
      const message = check(values[key]);
      if (message) errors.push(`/${key.replace(/~/g, '~0').replace(/\//g, '~1')} ${message}`);
    }
    return errors;
  };
}

const CHECK_SLICE_MS = 8;

export class TableRepository {
  private lastCompiled: { text: string; check: (values: Record<string, unknown>) => string[] } | null = null;
  // The findings of the last check for each row object: a save after an edit checks that row alone.
  private checkedRows = new WeakMap<ListRow, string[]>();

  constructor(readonly schemaRepository: SchemaRepository) {}

  getSchema(key: string): Promise<ListSchema | null> {
    return this.schemaRepository.getForDocument(key);
  }

  ensureTable(key: string, rows?: ListRow[] | null): Promise<ListSchema> {
    return this.schemaRepository.ensureForDocument(key, rows);
  }

  renameTableSchema(oldKey: string, newKey: string): Promise<void> {
    return this.schemaRepository.renameDocumentSchema(oldKey, newKey);
  }

  deleteTableSchema(key: string): Promise<void> {
    return this.schemaRepository.deleteForDocument(key);
  }

  async validateRows(key: string, rows: ListRow[]): Promise<RowValidation> {
    const schema = await this.ensureTable(key, rows);
    const check = this.compile(validationSchemaOf(schema));
    const errors: string[] = [];
    const checked = this.checkedRows;
    // A long list is checked in slices, so that the page keeps painting while a save checks it.
    let sliceEnd = performance.now() + CHECK_SLICE_MS;
    const walk = async (list: readonly ListRow[], depth: number) => {
      for (let i = 0; i < list.length; i++) {
        const row = list[i];
        let found = checked.get(row);
        if (!found) checked.set(row, (found = check(row)));
        for (const error of found) errors.push(`${'  '.repeat(depth)}Row ${i + 1}: ${error}`);
        if (Array.isArray(row.subRows)) await walk(row.subRows, depth + 1);
        if ((i & 255) === 255 && performance.now() > sliceEnd) {
          await new Promise((resolve) => setTimeout(resolve, 0));
          sliceEnd = performance.now() + CHECK_SLICE_MS;
        }
      }
    };
    await walk(rows, 0);
    return { valid: errors.length === 0, errors };
  }

  private compile(schema: Record<string, unknown>): (values: Record<string, unknown>) => string[] {
    const text = JSON.stringify(schema);
    if (this.lastCompiled?.text === text) return this.lastCompiled.check;
    const check = compileRowCheck(schema);
    this.lastCompiled = { text, check };
    this.checkedRows = new WeakMap();
    return check;
  }

  migrateRowsForAddedColumn(rows: readonly ListRow[], columnKey: string, field: FieldSchema): ListRow[] {
    if (isFormulaField(field) || isAutonumberField(field)) return rows.slice();
    return mapRows(rows, (row) =>
      row[columnKey] === null || row[columnKey] === undefined ? { ...row, [columnKey]: defaultValue(field) } : row,
    );
  }

  migrateRowsForDeletedColumn(rows: readonly ListRow[], columnKey: string): ListRow[] {
    return mapRows(rows, (row) => {
      if (!Object.prototype.hasOwnProperty.call(row, columnKey) || columnKey === 'id') return row;
      const { [columnKey]: _removed, ...rest } = row;
      return rest as ListRow;
    });
  }

  migrateRowsForTypeChange(
    rows: readonly ListRow[],
    columnKey: string,
    newField: FieldSchema,
    booleanTrueValue?: string,
    from?: ShownContext & { field: FieldSchema },
  ): ListRow[] {
    if (isFormulaField(newField)) return rows.slice();
    const field = normalizeField(newField);
    // Given the old column, a change to text keeps what the cells showed.
    const toText = from !== undefined && field.type === 'string';
    return mapRows(rows, (row) => {
      let value = row[columnKey];
      if (toText) return { ...row, [columnKey]: value === undefined || value === null ? '' : shownText(value, from.field, from) };
      if (booleanTrueValue !== undefined && field.type === 'array') {
        if (value === true) value = booleanTrueValue;
        else if (value === false) value = field.defaultOptionValue ?? '';
      }
      return { ...row, [columnKey]: coerceValue(value, field) };
    });
  }
}
