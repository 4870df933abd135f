// A form's three parts: its schema (the fields), its layout (fields, groups and Markdown blocks in
// order) and its data (one record of answers). Plain functions; the controller stores their results.
import { JSON_SCHEMA_DRAFT_07, coerceValue, defaultValue, newIdentifier, type FieldSchema, type ListSchema } from '../lists/model';
import type { NewColumnRequest } from '../lists/document/types';

export type FormBlock = { kind: 'field'; key: string } | { kind: 'markdown'; content: string };

export interface FormLayout {
  version: 1;
  blocks: FormBlock[];
}

export type FormData = Record<string, unknown>;
export type GroupRow = Record<string, unknown>;

export const EMPTY_LAYOUT: FormLayout = { version: 1, blocks: [] };

export function formSchemaSkeleton(title: string): ListSchema {
  return { $schema: JSON_SCHEMA_DRAFT_07, title, type: 'object', properties: {}, additionalProperties: true };
}

// The schema of one group row; its title is "Group" unless a group without one names it.
export function groupItemSkeleton(title = 'Group'): NonNullable<FieldSchema['itemSchema']> {
  return { ...formSchemaSkeleton(title), properties: {} };
}

export function isGroupField(field: FieldSchema | undefined): boolean {
  return field?.type === 'array' && field.format === 'group';
}

export function itemSchemaOf(key: string, field: FieldSchema): NonNullable<FieldSchema['itemSchema']> {
  return field.itemSchema ?? groupItemSkeleton(key);
}

// What a stored layout reads as: anything that is not a layout with blocks is an empty one.
export function readLayout(stored: unknown): FormLayout {
  if (!stored || typeof stored !== 'object') return EMPTY_LAYOUT;
  const blocks = (stored as { blocks?: unknown }).blocks;
  if (!Array.isArray(blocks)) return EMPTY_LAYOUT;
  return {
    version: 1,
    blocks: blocks.filter(
      (b): b is FormBlock =>
        !!b && typeof b === 'object' && ((b.kind === 'field' && typeof b.key === 'string') || (b.kind === 'markdown' && typeof b.content === 'string')),
    ),
  };
}

// A field key from its title: lower case, other characters as "_", "field" when nothing is left,
// then key_2, key_3, ... while the key is taken.
export function formFieldKey(title: string, properties: Record<string, unknown>): string {
  const base =
    title
      .trim()
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, '_')
      .replace(/^_+|_+$/g, '') || 'field';
  if (!(base in properties)) return base;
  for (let n = 2; ; n++) if (!(`${base}_${n}` in properties)) return `${base}_${n}`;
}

// A form field is always entered by the person filling the form: formulas, lookups, autonumbers
// and day lengths are not carried over, and a relation records its reverse key without making it.
export function formFieldFromRequest(request: NewColumnRequest, makeId: (n: number) => string = newIdentifier): FieldSchema {
  const field: FieldSchema = { type: request.type, title: request.title };
  if (request.format !== undefined) field.format = request.format;
  const description = request.description?.trim();
  if (description) field.description = description;
  if (request.options !== undefined) field.options = request.options;
  if (request.optionDisplay !== undefined) field.optionDisplay = request.optionDisplay;
  if (request.defaultOptionValue !== undefined) field.defaultOptionValue = request.defaultOptionValue;
  if (request.optionsSource !== undefined) field.optionsSource = request.optionsSource;
  if (typeof request.decimalPlaces === 'number') field.decimalPlaces = request.decimalPlaces;
  if (request.relationTarget) {
    field.type = 'relation';
    field.relation = {
      targetDocumentId: request.relationTarget.documentName,
      cardinality: request.relationTarget.cardinality,
      reverseFieldKey: `form_${makeId(6)}`,
    };
  }
  return field;
}

export function groupField(name: string): FieldSchema {
  return { type: 'array', format: 'group', title: name, itemSchema: groupItemSkeleton(), repeatable: false };
}

export function groupName(typed: string): string {
  return typed.trim() || 'Group';
}

// ---- layout changes ----

export function moveBlock(layout: FormLayout, index: number, delta: number): FormLayout {
  const to = index + delta;
  if (index < 0 || index >= layout.blocks.length || to < 0 || to >= layout.blocks.length) return layout;
  const blocks = layout.blocks.slice();
  [blocks[index], blocks[to]] = [blocks[to], blocks[index]];
  return { ...layout, blocks };
}

export function withoutBlock(layout: FormLayout, index: number): FormLayout {
  return { ...layout, blocks: layout.blocks.filter((_b, i) => i !== index) };
}

export function withMarkdown(layout: FormLayout, index: number, content: string): FormLayout {
  return { ...layout, blocks: layout.blocks.map((b, i) => (i === index && b.kind === 'markdown' ? { ...b, content } : b)) };
}

export function withoutProperty(schema: ListSchema, key: string): ListSchema {
  const properties = { ...schema.properties };
  delete properties[key];
  return { ...schema, properties };
}

// The schema with one group changed (its item schema filled in when it had none).
export function withGroup(schema: ListSchema, key: string, change: (field: FieldSchema) => FieldSchema): ListSchema {
  const field = schema.properties[key];
  if (!field) return schema;
  const filled = { ...field, itemSchema: itemSchemaOf(key, field) };
  return { ...schema, properties: { ...schema.properties, [key]: change(filled) } };
}

// ---- answers ----

export function newGroupRow(item: NonNullable<FieldSchema['itemSchema']>): GroupRow {
  const row: GroupRow = {};
  for (const [key, field] of Object.entries(item.properties)) row[key] = defaultValue(field);
  return row;
}

// The rows a group shows: every row of a repeatable group; the first (or one new) row otherwise.
export function groupRows(field: FieldSchema, key: string, value: unknown): GroupRow[] {
  const rows = Array.isArray(value) ? (value as GroupRow[]) : [];
  if (field.repeatable) return rows;
  return rows.length > 0 ? [rows[0]] : [newGroupRow(itemSchemaOf(key, field))];
}

// The group's value after one cell changed, coerced by its item field.
export function withGroupCell(field: FieldSchema, key: string, value: unknown, rowIndex: number, itemKey: string, cell: unknown): GroupRow[] {
  const item = itemSchemaOf(key, field);
  const current = Array.isArray(value) ? (value as GroupRow[]) : [];
  const rows = !field.repeatable && current.length === 0 ? [newGroupRow(item)] : current.slice();
  const itemField = item.properties[itemKey];
  rows[rowIndex] = { ...rows[rowIndex], [itemKey]: itemField ? coerceValue(cell, itemField) : cell };
  return rows;
}

export function withAnswer(data: FormData, key: string, field: FieldSchema, value: unknown): FormData {
  return { ...data, [key]: coerceValue(value, field) };
}

export function moveRow<T>(rows: readonly T[], index: number, delta: number): T[] {
  const to = index + delta;
  const next = rows.slice();
  if (to < 0 || to >= rows.length) return next;
  [next[index], next[to]] = [next[to], next[index]];
  return next;
}
