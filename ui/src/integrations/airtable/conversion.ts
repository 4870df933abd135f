// Airtable tables as lists: each field becomes a column where it can (formulas translated, choices
// turned into options), records become rows keeping their record ids, and whatever could not be
// carried over is reported.
import { compileFormula, isFormulaError } from '../../lists/formula';
import { generateColumnKey } from '../../lists/schema';
import { JSON_SCHEMA_DRAFT_07, isFormulaField, type FieldSchema, type ListRow, type ListSchema, type SelectOption } from '../../lists/model';
import { airtableValueToLocal, personName, type AirtableChoice, type AirtableField, type AirtableTable, type AirtableRecord } from '../sync/airtableValues';
import { translateAirtableFormula, type FormulaTranslation } from './formula';

export const AIRTABLE_COMPUTED_TYPES = new Set([
  'formula',
  'rollup',
  'count',
  'multipleLookupValues',
  'createdTime',
  'lastModifiedTime',
  'createdBy',
  'lastModifiedBy',
  'aiText',
]);

export const AIRTABLE_UNSUPPORTED_TYPES: Readonly<Record<string, string>> = {
  multipleAttachments: 'Vorn has no attachment column type',
  button: 'buttons are UI actions, not data',
};

export const AIRTABLE_COLOUR_HEX: Readonly<Record<string, string>> = {
  blue: '#228be6',
  cyan: '#15aabf',
  teal: '#15aabf',
  green: '#40c057',
  yellow: '#fab005',
  orange: '#fd7e14',
  red: '#fa5252',
  pink: '#e64980',
  purple: '#7950f2',
  gray: '#868e96',
  grey: '#868e96',
};

export interface SkippedField {
  table?: string;
  name: string;
  type: string;
  reason: string;
}

export interface ImportWarning {
  table?: string;
  warning: string;
}

export interface ColumnConversion {
  schema: FieldSchema;
  descriptionNote?: string;
  warning?: string;
  linkTargetTableId?: string;
  deferredOptions?: boolean;
}

export interface FieldMapping {
  key: string;
  airtable: AirtableField;
  linkTargetTableId?: string;
  deferredOptions?: boolean;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function airtableColourHex(colour: string | undefined): string | undefined {
  if (!colour) return undefined;
  const base = colour.replace(/(light|bright|dark)\d*$/i, '').toLowerCase();
  return AIRTABLE_COLOUR_HEX[base];
}

export function choicesToOptions(choices: readonly AirtableChoice[]): SelectOption[] {
  const taken = new Set<string>();
  return choices.map((choice) => {
    const base =
      choice.name
        .toLowerCase()
        .replace(/[^a-z0-9]+/g, '_')
        .replace(/^_+|_+$/g, '') || choice.id;
    let value = base;
    for (let n = 1; taken.has(value); n++) value = `${base}_${n}`;
    taken.add(value);
    const color = airtableColourHex(choice.color);
    return { value, label: choice.name, externalValue: choice.name, ...(color ? { color } : {}) };
  });
}

const precisionOf = (field: AirtableField) => (typeof field.options?.precision === 'number' ? field.options.precision : undefined);

function snapshotColumn(field: AirtableField): FieldSchema {
  const result = field.options?.result?.type;
  if (result === 'number' || result === 'currency' || result === 'percent') return { type: 'number', format: 'decimal', decimalPlaces: 2 };
  if (result === 'checkbox') return { type: 'boolean', format: 'checkbox' };
  if (result === 'dateTime') return { type: 'date', format: 'date-time' };
  if (result === 'date') return { type: 'date', format: 'date-only' };
  return { type: 'string', format: 'short-text' };
}

// The column an Airtable field becomes, or null when it is not converted.
export function airtableFieldToColumn(field: AirtableField, snapshots: boolean, formula?: FormulaTranslation): ColumnConversion | null {
  const title = field.name;
  const column = (schema: FieldSchema, extra: Omit<ColumnConversion, 'schema'> = {}): ColumnConversion => ({
    schema: { ...schema, title },
    ...extra,
  });
  const precision = precisionOf(field);
  const options = field.options ?? {};
  if (field.type === 'formula' && formula?.ok) {
    const text = typeof options.formula === 'string' ? options.formula.trim() : '';
    return column(
      { ...snapshotColumn(field), computed: { kind: 'formula', expression: formula.expression } },
      { descriptionNote: `Converted from an Airtable formula:\n${text}` },
    );
  }
  switch (field.type) {
    case 'multipleRecordLinks':
      if (typeof options.linkedTableId !== 'string') return null;
      return column({ type: 'relation' }, { linkTargetTableId: options.linkedTableId });
    case 'singleLineText':
    case 'barcode':
      return column({ type: 'string', format: 'short-text' });
    case 'multilineText':
    case 'richText':
      return column({ type: 'string', format: 'long-text' });
    case 'email':
    case 'url':
      return column({ type: 'string', format: field.type });
    case 'phoneNumber':
      return column({ type: 'string', format: 'phone' });
    case 'number':
      return column(precision !== undefined && precision > 0 ? { type: 'number', format: 'decimal', decimalPlaces: precision } : { type: 'number', format: 'integer' });
    case 'currency':
      return column(
        { type: 'number', format: 'currency', ...(precision !== undefined ? { decimalPlaces: precision } : {}) },
        typeof options.symbol === 'string' && options.symbol !== ''
          ? { warning: `${title} (currency): symbol "${options.symbol}" dropped — Vorn has no currency-symbol setting` }
          : {},
      );
    case 'percent':
      return column({ type: 'number', format: 'percentage', ...(precision !== undefined && precision > 0 ? { decimalPlaces: precision } : {}) });
    case 'rating':
      return column(
        { type: 'number', format: 'rating' },
        typeof options.max === 'number' && options.max !== 5 ? { warning: `${title} (rating): max of ${options.max} dropped — Vorn ratings are fixed` } : {},
      );
    case 'autoNumber':
      return column({ type: 'number', format: 'integer', computed: { kind: 'autonumber' } });
    case 'duration':
      return column(
        { type: 'number', format: 'duration' },
        typeof options.durationFormat === 'string' && options.durationFormat.includes('ss')
          ? { warning: `${title} (duration): seconds rounded away — Vorn durations are whole minutes` }
          : {},
      );
    case 'checkbox':
      return column({ type: 'boolean', format: 'checkbox' });
    case 'date':
      return column({ type: 'date', format: 'date-only' });
    case 'dateTime':
      return column({ type: 'date', format: 'date-time' });
    case 'createdTime':
      return column({ type: 'date', format: 'date-time', computed: { kind: 'created-time' } });
    case 'lastModifiedTime':
      return column({ type: 'date', format: 'date-time', computed: { kind: 'modified-time' } });
    case 'singleSelect':
    case 'externalSyncSource':
      return column({ type: 'array', format: 'single-select', options: choicesToOptions(options.choices ?? []) });
    case 'multipleSelects':
      return column({ type: 'array', format: 'multi-select', options: choicesToOptions(options.choices ?? []) });
    case 'singleCollaborator':
      return column({ type: 'array', format: 'single-select', options: [] }, { deferredOptions: true });
    case 'multipleCollaborators':
      return column({ type: 'array', format: 'multi-select', options: [] }, { deferredOptions: true });
  }
  if (AIRTABLE_COMPUTED_TYPES.has(field.type) && snapshots) {
    return column(snapshotColumn(field), {
      descriptionNote: `Snapshot of an Airtable ${field.type} field, taken at import. These values are fixed and will not recalculate.`,
    });
  }
  return null;
}

export function notConvertedReason(field: AirtableField, snapshots: boolean, formula?: FormulaTranslation): string {
  const unsupported = AIRTABLE_UNSUPPORTED_TYPES[field.type];
  if (unsupported !== undefined) return unsupported;
  if (field.type === 'formula' && formula && !formula.ok) {
    return snapshots
      ? `formula not converted (${formula.reason}) — imported as a snapshot`
      : `formula not converted: ${formula.reason} (enable snapshots to store its current values)`;
  }
  if (AIRTABLE_COMPUTED_TYPES.has(field.type) && !snapshots) return 'computed field (enable snapshots to store its current values)';
  return 'unrecognised Airtable field type';
}

// Every formula field of the table translated; a formula that refers to one that failed fails too.
export function convertTableFormulas(table: AirtableTable, snapshots: boolean): Map<string, FormulaTranslation> {
  const results = new Map<string, FormulaTranslation>();
  const formulas = (table.fields ?? []).filter((f) => f.type === 'formula');
  if (formulas.length === 0) return results;
  const nameById = new Map(table.fields.map((f) => [f.id, f.name]));
  const importableIds = new Set(
    table.fields.filter((f) => f.type === 'formula' || airtableFieldToColumn(f, snapshots) !== null).map((f) => f.id),
  );
  const translate = (field: AirtableField): FormulaTranslation => {
    const options = field.options ?? {};
    if (options.isValid === false) return { ok: false, reason: 'Airtable reports this formula as invalid' };
    if (typeof options.formula !== 'string' || options.formula.trim() === '') return { ok: false, reason: 'Airtable did not return the formula text' };
    const translated = translateAirtableFormula(options.formula, { nameById, importableIds });
    if (!translated.ok) return translated;
    const compiled = compileFormula(translated.expression);
    if (isFormulaError(compiled)) return { ok: false, reason: `the converted formula did not compile (${compiled.message})` };
    return translated;
  };
  for (const field of formulas) results.set(field.id, translate(field));
  for (;;) {
    let removed = false;
    for (const [id, result] of results) {
      if (!result.ok && importableIds.delete(id)) removed = true;
    }
    if (!removed) break;
    for (const field of formulas) if (results.get(field.id)?.ok) results.set(field.id, translate(field));
  }
  return results;
}

export interface TableSchemaResult {
  schema: ListSchema;
  fields: FieldMapping[];
  skipped: SkippedField[];
  warnings: string[];
}

export function airtableTableToSchema(table: AirtableTable, snapshots: boolean): TableSchemaResult {
  const properties: Record<string, FieldSchema> = { id: { type: 'string', title: 'Id' } };
  const skipped: SkippedField[] = [];
  const warnings: string[] = [];
  const mappings: FieldMapping[] = [];
  const formulas = convertTableFormulas(table, snapshots);
  const converted = [...formulas.values()].filter((r) => r.ok).length;
  if (converted > 0) {
    warnings.push(`${plural(converted, 'formula field')} converted to Vorn formulas — check the results, since the two formula languages are not identical`);
  }
  let primaryField: string | undefined;
  for (const field of table.fields ?? []) {
    const formula = formulas.get(field.id);
    const conversion = airtableFieldToColumn(field, snapshots, formula);
    if (!conversion) {
      skipped.push({ name: field.name, type: field.type, reason: notConvertedReason(field, snapshots, formula) });
      continue;
    }
    const key = generateColumnKey(field.name, Object.keys(properties));
    const description = [field.description?.trim() ?? '', conversion.descriptionNote ?? ''].filter((t) => t !== '').join('\n\n');
    properties[key] = { ...conversion.schema, ...(description ? { description } : {}) };
    mappings.push({ key, airtable: field, linkTargetTableId: conversion.linkTargetTableId, deferredOptions: conversion.deferredOptions });
    if (field.type === 'formula' && formula && !formula.ok) {
      skipped.push({ name: field.name, type: field.type, reason: notConvertedReason(field, snapshots, formula) });
    }
    if (conversion.warning) warnings.push(conversion.warning);
    if (field.id === table.primaryFieldId) primaryField = key;
  }
  const schema: ListSchema = {
    $schema: JSON_SCHEMA_DRAFT_07,
    title: table.name,
    type: 'object',
    properties,
    additionalProperties: true,
    ...(primaryField ? { primaryField } : {}),
  };
  return { schema, fields: mappings, skipped, warnings };
}

export interface ConvertedList {
  name: string;
  schema: ListSchema;
  columns: string[];
  rows: unknown[][];
  markdown: string;
  links: { columnKey: string; targetTableId: string; title: string }[];
}

export function recordsToList(
  table: AirtableTable,
  records: readonly AirtableRecord[],
  snapshots: boolean,
): { list: ConvertedList; skipped: SkippedField[]; warnings: string[]; recordCount: number } {
  const { schema, fields, skipped, warnings } = airtableTableToSchema(table, snapshots);
  const names = new Map<string, Set<string>>();
  const rows = records.map((record) => {
    const cells: unknown[] = [record.id];
    for (const mapping of fields) {
      const value = record.fields?.[mapping.airtable.name];
      if (mapping.deferredOptions) {
        const set = names.get(mapping.key) ?? new Set<string>();
        const people = Array.isArray(value) ? value.map(personName) : [personName(value)];
        for (const name of people) if (name) set.add(name);
        names.set(mapping.key, set);
      }
      // A column the list computes itself stores no value of its own.
      const column = schema.properties[mapping.key];
      cells.push(isFormulaField(column) ? null : (airtableValueToLocal(value, mapping.airtable, column) ?? null));
    }
    return cells;
  });
  for (const mapping of fields) {
    if (!mapping.deferredOptions) continue;
    const sorted = [...(names.get(mapping.key) ?? [])].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    schema.properties[mapping.key] = { ...schema.properties[mapping.key], options: sorted.map((n) => ({ value: n, label: n })) };
  }
  const links = fields
    .filter((m) => m.linkTargetTableId !== undefined)
    .map((m) => ({ columnKey: m.key, targetTableId: m.linkTargetTableId!, title: m.airtable.name }));
  return {
    list: { name: table.name, schema, columns: ['id', ...fields.map((m) => m.key)], rows, markdown: table.description ?? '', links },
    skipped,
    warnings,
    recordCount: records.length,
  };
}

// Rows as objects: the record id, then every column that has a value.
export function rowsFromCells(columns: readonly string[], rows: readonly unknown[][]): ListRow[] {
  return rows.map((cells) => {
    const row: ListRow = { id: String(cells[0]) };
    columns.forEach((key, index) => {
      if (index > 0 && cells[index] !== null && cells[index] !== undefined) row[key] = cells[index];
    });
    return row;
  });
}

export interface ImportReport {
  workbookName: string;
  listCount: number;
  recordCount: number;
  skipped: SkippedField[];
  warnings: ImportWarning[];
}

export function airtableImportReportMarkdown(baseName: string, report: ImportReport): string {
  const lines = [
    '# Imported from Airtable',
    '',
    `Base: **${baseName}**`,
    '',
    `${plural(report.listCount, 'list')}, ${plural(report.recordCount, 'record')}.`,
  ];
  if (report.skipped.length > 0) {
    lines.push('', '## Not converted', '');
    for (const s of report.skipped) lines.push(`- \`${s.table}.${s.name}\` [${s.type}] — ${s.reason}`);
  }
  if (report.warnings.length > 0) {
    lines.push('', '## Converted with loss', '');
    for (const w of report.warnings) lines.push(`- \`${w.table}\` — ${w.warning}`);
  }
  if (report.skipped.length === 0 && report.warnings.length === 0) lines.push('', 'Every field converted with no reported loss.');
  return `${lines.join('\n')}\n`;
}
