// Rows against their schema: validation and the row migrations of column edits.
import Ajv, { type ValidateFunction } from 'ajv';
import {
  FORMATS,
  coerceValue,
  defaultValue,
  isAutonumberField,
  isFormulaField,
  normalizeField,
  validationSchemaOf,
} from '../model';
import type { FieldSchema, ListRow, ListSchema } from '../model';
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

function createValidator(): Ajv {
  const ajv = new Ajv({ allErrors: true, strict: false, logger: false });
  // Formats are never tested: only the JSON types are. "folder" stays unregistered and is ignored.
  for (const formats of Object.values(FORMATS)) {
    for (const format of formats) {
      if (format !== 'folder') ajv.addFormat(format, true);
    }
  }
  return ajv;
}

export class TableRepository {
  private validator: Ajv | null = null;
  private lastCompiled: { text: string; validate: ValidateFunction } | null = null;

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
    // Only JSON types are checked, so the meta-schema reference is not needed (an unknown one would not compile).
    const { $schema: _metaSchema, ...validation } = validationSchemaOf(schema);
    const validate = this.compile(validation);
    const errors: string[] = [];
    const walk = (list: readonly ListRow[], depth: number) => {
      list.forEach((row, i) => {
        const { subRows, parentId: _parentId, ...values } = row;
        if (!validate(values)) {
          for (const error of validate.errors ?? []) {
            const path = error.instancePath || 'field';
            errors.push(`${'  '.repeat(depth)}Row ${i + 1}: ${path} ${error.message ?? 'invalid'}`);
          }
        }
        if (Array.isArray(subRows)) walk(subRows, depth + 1);
      });
    };
    walk(rows, 0);
    return { valid: errors.length === 0, errors };
  }

  private compile(schema: Record<string, unknown>): ValidateFunction {
    const text = JSON.stringify(schema);
    if (this.lastCompiled?.text === text) return this.lastCompiled.validate;
    this.validator ??= createValidator();
    const validate = this.validator.compile(schema);
    // The compiled function stays usable; dropping it from the validator's cache keeps memory flat.
    this.validator.removeSchema(schema);
    this.lastCompiled = { text, validate };
    return validate;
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
  ): ListRow[] {
    if (isFormulaField(newField)) return rows.slice();
    const field = normalizeField(newField);
    return mapRows(rows, (row) => {
      let value = row[columnKey];
      if (booleanTrueValue !== undefined && field.type === 'array') {
        if (value === true) value = booleanTrueValue;
        else if (value === false) value = field.defaultOptionValue ?? '';
      }
      return { ...row, [columnKey]: coerceValue(value, field) };
    });
  }
}
