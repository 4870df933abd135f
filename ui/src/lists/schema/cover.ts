// Repairing a schema so that it has a column for every key its rows carry.
import type { FieldSchema, ListRow, ListSchema } from '../model';

/** "due_date" → "Due Date": runs of "_" or "-" become one space, each word capitalised. */
export function titleFromKey(key: string): string {
  return key
    .replace(/[_-]+/g, ' ')
    .replace(/(^|\s)(\S)/g, (_m, space: string, ch: string) => space + ch.toUpperCase());
}

/** A field from a key's values: one kind of scalar decides; lists, objects and mixtures give none. */
export function inferField(key: string, rows: readonly ListRow[]): FieldSchema | null {
  const values = rows.map((r) => r[key]).filter((v) => v !== null && v !== undefined && v !== '');
  if (values.length === 0) return null;
  const title = titleFromKey(key);
  if (values.every((v) => typeof v === 'number')) {
    // Fractions keep their decimals instead of being rounded by the integer default.
    const fractions = values.some((v) => !Number.isInteger(v));
    return fractions ? { type: 'number', format: 'decimal', title } : { type: 'number', title };
  }
  if (values.every((v) => typeof v === 'boolean')) return { type: 'boolean', title };
  if (values.every((v) => typeof v === 'string')) return { type: 'string', title };
  return null;
}

/**
 * Keys of deleted columns. A column's schema is saved at once while its rows wait for the document's
 * save, so stored rows may still hold its values: covering never brings such a key back.
 */
export function deletedColumnKeys(schema: ListSchema): string[] {
  const keys = schema.deletedColumns;
  return Array.isArray(keys) ? keys.filter((k): k is string => typeof k === 'string') : [];
}

function withDeleted(schema: ListSchema, keys: readonly string[]): ListSchema {
  const { deletedColumns: _old, ...rest } = schema;
  return keys.length ? { ...rest, deletedColumns: [...keys] } : rest;
}

/** The schema noting `keys` as deleted columns. */
export function markColumnsDeleted(schema: ListSchema, keys: readonly string[]): ListSchema {
  const before = deletedColumnKeys(schema);
  const added = keys.filter((k) => k !== 'id' && !before.includes(k));
  return added.length ? withDeleted(schema, [...before, ...added]) : schema;
}

/**
 * Drops the notes of deleted columns whose key is a column again, and, given the stored rows, those
 * no row holds any more. Returns the same object when nothing was dropped.
 */
export function pruneDeletedColumns(schema: ListSchema, rows?: readonly ListRow[] | null): ListSchema {
  const before = deletedColumnKeys(schema);
  if (before.length === 0) return schema.deletedColumns === undefined ? schema : withDeleted(schema, []);
  const held = (key: string) => !rows || rows.some((r) => r && typeof r === 'object' && Object.prototype.hasOwnProperty.call(r, key));
  const kept = before.filter((k) => !Object.prototype.hasOwnProperty.call(schema.properties ?? {}, k) && held(k));
  return kept.length === before.length ? schema : withDeleted(schema, kept);
}

/** The rows last found covered by a list's columns, by place; held weakly, as a closed list's rows are not kept for it. */
export interface CoveredRows {
  rows: WeakRef<readonly ListRow[]> | null;
}

/**
 * The schema with a column appended for every top-level row key that names none, except the keys of
 * deleted columns. Returns the same object when nothing was missing. `known` holds the rows last
 * found covered by these same columns: a row that is the same object at the same place is not read
 * again, so the check before each save of a long list reads only the rows that changed.
 */
export function ensureSchemaCovers(schema: ListSchema, rows: readonly ListRow[] | null | undefined, known?: CoveredRows): ListSchema {
  if (!rows || rows.length === 0) return schema;
  const properties = schema.properties ?? {};
  const covered = new Set(['parentId', 'subRows', ...deletedColumnKeys(schema), ...Object.keys(properties)]);
  const missing: string[] = [];
  const last = known?.rows?.deref();
  // The keys of the row read last, each of them already looked up: a long list's rows mostly hold
  // the same keys in the same order, so most keys cost a comparison instead of a set lookup.
  let seen: string[] = [];
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    if (!row || typeof row !== 'object' || (last && last[i] === row)) continue;
    let same = 0;
    let differs = false;
    for (const key in row) {
      if (!differs && seen[same] === key) {
        same++;
        continue;
      }
      differs = true;
      if (covered.has(key) || !Object.prototype.hasOwnProperty.call(row, key)) continue;
      if (!missing.includes(key)) missing.push(key);
    }
    if (differs || same !== seen.length) seen = Object.keys(row);
  }
  if (known) known.rows = missing.length === 0 ? new WeakRef(rows) : null;
  if (missing.length === 0) return schema;
  const added: Record<string, FieldSchema> = {};
  for (const key of missing) {
    const pairing = Object.entries(properties).find(
      ([, f]) => f?.type === 'relation' && f.relation?.reverseFieldKey === key,
    );
    if (pairing) {
      const [pairKey, pairField] = pairing;
      added[key] = {
        type: 'relation',
        title: titleFromKey(key),
        relation: { ...pairField.relation, reverseFieldKey: pairKey, isReverse: true },
      };
      continue;
    }
    added[key] = inferField(key, rows) ?? { type: 'string', format: 'short-text', title: titleFromKey(key) };
  }
  return { ...schema, properties: { ...properties, ...added } };
}
