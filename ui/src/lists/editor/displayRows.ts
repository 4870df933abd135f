// Stored rows to display rows (defaults, formulas, lookups) and back, with identity-keeping caches.
import {
  coerceValue,
  defaultValue,
  isFormulaField,
  isLookupField,
  joinValues,
  normalizeField,
  sameRowValues,
  textForm,
  type ListRow,
  type ListSchema,
  type Participant,
  type RelationTargets,
} from '../model';
import { compileSchemaFormulas, evaluateRowFormulas, hasFormulas, type FormulaSet } from '../formula';
import type { GridRow } from '../grid';

interface DisplayEntry {
  source: ListRow;
  display: GridRow;
}

export class DisplayRowCache {
  private properties: unknown = null;
  private entries = new Map<string, DisplayEntry>();

  build(
    rows: readonly ListRow[],
    schema: ListSchema,
    formulas: FormulaSet,
    participants: readonly Participant[] | undefined,
    relationTargets: RelationTargets | null | undefined,
    now: Date = new Date(),
  ): GridRow[] {
    if (this.properties !== schema.properties) {
      this.properties = schema.properties;
      this.entries.clear();
    }
    const props = schema.properties;
    const lookups = Object.entries(props).filter(([, f]) => isLookupField(f));
    const linkedSets = new Map<string, FormulaSet>();
    const withFormulas = hasFormulas(formulas);
    // Defaults and multi-select keys once per pass; list defaults are copied per row.
    const defaults = Object.entries(props)
      .filter(([k]) => k !== 'id')
      .map(([k, f]) => [k, defaultValue(f)] as const);
    const multiKeys = new Set(Object.keys(props).filter((k) => normalizeField(props[k]).format === 'multi-select'));
    const seen = new Set<string>();
    const out = rows.map((row, index) => {
      const key = typeof row.id === 'string' && row.id !== '' ? row.id : `temp-row-${index}`;
      seen.add(key);
      const cached = this.entries.get(key);
      if (cached && cached.source === row) return cached.display;
      const display: GridRow = { _id: key };
      if (row.parentId !== undefined) display.parentId = row.parentId;
      for (const [k, d] of defaults) display[k] = Array.isArray(d) ? [...d] : d;
      for (const [k, v] of Object.entries(row)) {
        if (k === 'id' || k === 'subRows') continue;
        display[k] = multiKeys.has(k) && Array.isArray(v) ? joinValues(v) : v;
      }
      if (withFormulas) {
        try {
          for (const [k, v] of evaluateRowFormulas(row, schema, formulas, { now, participants })) {
            display[k] = multiKeys.has(k) && Array.isArray(v) ? joinValues(v) : v;
          }
        } catch {
          // a failing formula set leaves the stored values shown
        }
      }
      for (const [k, f] of lookups) display[k] = lookupValue(row, schema, f.computed!, relationTargets, linkedSets, now, participants);
      const result = cached && sameRowValues(cached.display, display) ? cached.display : display;
      this.entries.set(key, { source: row, display: result });
      return result;
    });
    for (const k of [...this.entries.keys()]) if (!seen.has(k)) this.entries.delete(k);
    return out;
  }

  /** The stored row a display key was last built from. */
  sourceOf(key: string): ListRow | undefined {
    return this.entries.get(key)?.source;
  }
}

function lookupValue(
  row: ListRow,
  schema: ListSchema,
  computed: { relationFieldKey?: string; targetFieldKey?: string },
  targets: RelationTargets | null | undefined,
  linkedSets: Map<string, FormulaSet>,
  now: Date,
  participants: readonly Participant[] | undefined,
): unknown {
  const relKey = computed.relationFieldKey ?? '';
  const relField = schema.properties[relKey];
  const targetKey = relField?.relation?.targetDocumentId ?? relField?.relation?.targetDocumentName;
  const many = relField?.relation?.cardinality !== 'one';
  const linked = targetKey ? targets?.[targetKey] : undefined;
  const fieldKey = computed.targetFieldKey;
  const ids = Array.isArray(row[relKey]) ? (row[relKey] as unknown[]).map(textForm) : [];
  const values: unknown[] = [];
  if (linked && fieldKey && targetKey) {
    const targetField = linked.schema.properties[fieldKey];
    for (const id of ids) {
      const lr = linked.rows.find((r) => r.id === id);
      if (!lr) continue;
      let v = lr[fieldKey];
      if (v === undefined && isFormulaField(targetField)) {
        let set = linkedSets.get(targetKey);
        if (!set) linkedSets.set(targetKey, (set = compileSchemaFormulas(linked.schema)));
        v = evaluateRowFormulas(lr, linked.schema, set, { now, participants }).get(fieldKey);
      }
      if (v === undefined) continue;
      values.push(targetField ? coerceValue(v, targetField) : v);
    }
  }
  return many ? values : (values[0] ?? '');
}

export class WriteBackCache {
  private properties: unknown = null;
  private entries = new Map<string, { source: GridRow; stored: ListRow }>();

  /**
   * `sourceOf` gives the stored row a display row came from; a written-back row equal to it keeps
   * that object, so unchanged rows keep their identity through the next display pass.
   */
  toStored(display: readonly GridRow[], schema: ListSchema, makeId: () => string, sourceOf?: (key: string) => ListRow | undefined): ListRow[] {
    if (this.properties !== schema.properties) {
      this.properties = schema.properties;
      this.entries.clear();
    }
    const props = schema.properties;
    const seen = new Set<string>();
    const out = display.map((d) => {
      seen.add(d._id);
      const cached = this.entries.get(d._id);
      if (cached && cached.source === d) return cached.stored;
      const id = d._id.startsWith('temp-row-') ? makeId() : d._id;
      const stored: ListRow = { id };
      for (const [k, v] of Object.entries(d)) {
        if (k === '_id' || k === 'subRows') continue;
        const f = props[k];
        if (f && isFormulaField(f)) continue;
        stored[k] = f && k !== 'id' ? coerceValue(v, f) : v;
      }
      const previous = cached?.stored ?? sourceOf?.(d._id);
      const result = previous && sameRowValues(previous, stored) ? previous : stored;
      this.entries.set(d._id, { source: d, stored: result });
      return result;
    });
    for (const k of [...this.entries.keys()]) if (!seen.has(k)) this.entries.delete(k);
    return out;
  }
}
