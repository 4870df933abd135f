// Stored rows to display rows (defaults, formulas, lookups) and back, with identity-keeping caches.
import {
  coerceValue,
  defaultValue,
  isComputed,
  isFormulaField,
  isLookupField,
  joinValues,
  normalizeField,
  sameRowValues,
  textForm,
  type FieldSchema,
  type ListRow,
  type ListSchema,
  type Participant,
  type RelationTargets,
} from '../model';
import { compileSchemaFormulas, evaluateRowFormulas, hasFormulas, type FormulaSet } from '../formula';
import { hasHierarchy, type GridRow } from '../grid';

interface DisplayEntry {
  source: ListRow;
  display: GridRow;
}

function displayKey(row: ListRow, index: number): string {
  return typeof row.id === 'string' && row.id !== '' ? row.id : `temp-row-${index}`;
}

/**
 * Removes the entries of keys that the pass did not meet. Every key met has an entry, so when the
 * map holds no more entries than the pass had rows, nothing is stale and the sweep is skipped.
 */
function dropStale<T>(entries: Map<string, unknown>, list: readonly T[], keyOf: (item: T, index: number) => string): void {
  if (entries.size <= list.length) return;
  const seen = new Set(list.map(keyOf));
  for (const k of [...entries.keys()]) if (!seen.has(k)) entries.delete(k);
}

/** What one pass over the rows works out once: defaults, multi-select keys, lookups, linked formulas. */
class DisplayPass {
  private readonly defaults: (readonly [string, unknown])[];
  private readonly multiKeys: Set<string>;
  // Per default: whether its column is a multi-select list; and the keys the defaults cover.
  private readonly multi: boolean[];
  private readonly columnKeys: Set<string>;
  private readonly lookups: [string, FieldSchema][];
  private readonly linkedSets = new Map<string, FormulaSet>();
  private readonly withFormulas: boolean;
  /** What the display rows read besides their own row: participants for formulas, each lookup's linked list. */
  readonly inputs: readonly unknown[];

  constructor(
    private readonly schema: ListSchema,
    private readonly formulas: FormulaSet,
    private readonly participants: readonly Participant[] | undefined,
    private readonly relationTargets: RelationTargets | null | undefined,
    private readonly now: Date,
  ) {
    const props = schema.properties;
    this.lookups = Object.entries(props).filter(([, f]) => isLookupField(f));
    this.withFormulas = hasFormulas(formulas);
    this.inputs = [
      this.withFormulas ? participants : null,
      ...this.lookups.map(([, f]) => relationTargets?.[lookupTarget(schema, f.computed!.relationFieldKey) ?? '']),
    ];
    // List defaults are copied per row.
    this.defaults = Object.entries(props)
      .filter(([k]) => k !== 'id')
      .map(([k, f]) => [k, defaultValue(f)] as const);
    this.multiKeys = new Set(Object.keys(props).filter((k) => normalizeField(props[k]).format === 'multi-select'));
    this.multi = this.defaults.map(([k]) => this.multiKeys.has(k));
    this.columnKeys = new Set(this.defaults.map(([k]) => k));
  }

  display(row: ListRow, key: string): GridRow {
    const display = key === row.id && row.subRows === undefined ? this.copied(row, key) : this.built(row, key);
    const { multiKeys } = this;
    if (this.withFormulas) {
      try {
        for (const [k, v] of evaluateRowFormulas(row, this.schema, this.formulas, { now: this.now, participants: this.participants })) {
          display[k] = multiKeys.has(k) && Array.isArray(v) ? joinValues(v) : v;
        }
      } catch {
        // a failing formula set leaves the stored values shown
      }
    }
    for (const [k, f] of this.lookups) {
      display[k] = lookupValue(row, this.schema, f.computed!, this.relationTargets, this.linkedSets, this.now, this.participants);
    }
    return display;
  }

  /**
   * A row with its own identifier and no sub-rows is copied whole in one step, which for a long list
   * costs a fraction of a copy key by key; the copy also holds `id`, the same as its `_id`.
   */
  private copied(row: ListRow, key: string): GridRow {
    const { defaults, multi } = this;
    const has = Object.prototype.hasOwnProperty;
    const display: GridRow = { _id: key, ...row };
    for (let j = 0; j < defaults.length; j++) {
      const k = defaults[j][0];
      const v = display[k];
      if (v === undefined && !has.call(display, k)) {
        const d = defaults[j][1];
        display[k] = Array.isArray(d) ? [...d] : d;
      } else if (multi[j] && Array.isArray(v)) display[k] = joinValues(v);
    }
    return display;
  }

  private built(row: ListRow, key: string): GridRow {
    const { defaults, multi, multiKeys } = this;
    const has = Object.prototype.hasOwnProperty;
    const display: GridRow = { _id: key };
    if (row.parentId !== undefined) display.parentId = row.parentId;
    // The schema's columns in its order, then the row's other keys: no entry arrays, and the row's
    // keys are walked a second time only when it holds keys the schema does not name.
    let met = 0;
    for (let j = 0; j < defaults.length; j++) {
      const [k, d] = defaults[j];
      const v = row[k];
      // `subRows` is never a row's value; `parentId` is not counted, as the walk below skips it.
      if (k === 'subRows' || (v === undefined && !has.call(row, k))) {
        display[k] = Array.isArray(d) ? [...d] : d;
        continue;
      }
      if (k !== 'parentId') met++;
      display[k] = multi[j] && Array.isArray(v) ? joinValues(v) : v;
    }
    let own = 0;
    for (const k in row) if (k !== 'id' && k !== 'subRows' && k !== 'parentId' && has.call(row, k)) own++;
    if (own > met) {
      for (const k in row) {
        if (k === 'id' || k === 'subRows' || k === 'parentId' || !has.call(row, k) || this.columnKeys.has(k)) continue;
        const v = row[k];
        display[k] = multiKeys.has(k) && Array.isArray(v) ? joinValues(v) : v;
      }
    }
    return display;
  }
}

export class DisplayRowCache {
  private properties: unknown = null;
  private entries = new Map<string, DisplayEntry>();
  // The last pass: its stored rows and what it gave, for passes that replace a few rows in place.
  // A first pass of a long list may give only its first rows; the next pass builds the rest first.
  private lastRows: readonly ListRow[] | null = null;
  private lastOut: GridRow[] = [];
  // How many rows of the last pass have their entry: a first pass leaves the entries to `settle`,
  // so a long list shows its rows before a map of every row is made.
  private entered = 0;
  // What the last pass's rows read besides themselves: when it changes, they are built again.
  private inputs: readonly unknown[] = [];

  /** Whether the last pass gave only the first rows of its list. */
  get partial(): boolean {
    return this.lastRows !== null && this.lastOut.length < this.lastRows.length;
  }

  /**
   * The display rows of `rows`. A first pass over more than `head` rows that form no tree gives only
   * the first `head` of them (`partial`): the caller shows them and asks again for the rest.
   */
  build(
    rows: readonly ListRow[],
    schema: ListSchema,
    formulas: FormulaSet,
    participants: readonly Participant[] | undefined,
    relationTargets: RelationTargets | null | undefined,
    now: Date = new Date(),
    head = Infinity,
  ): GridRow[] {
    if (this.properties !== schema.properties) {
      this.properties = schema.properties;
      this.entries.clear();
      this.lastRows = null;
      this.lastOut = [];
      this.entered = 0;
    }
    const pass = new DisplayPass(schema, formulas, participants, relationTargets, now);
    const renew = this.lastRows !== null && (pass.inputs.length !== this.inputs.length || pass.inputs.some((x, i) => x !== this.inputs[i]));
    this.inputs = pass.inputs;
    if (this.partial) {
      const left = this.lastRows!;
      const from = this.lastOut.length;
      this.lastOut = this.lastOut.concat(left.slice(from).map((row, k) => pass.display(row, displayKey(row, from + k))));
    }
    // The same number of rows: only rows that are not the objects of the last pass are built, the
    // rest keep their display rows and the pass walks no map (an edit replaces one row in place).
    const last = this.lastRows;
    if (last && last.length === rows.length && !renew) {
      let out: GridRow[] | null = null;
      for (let i = 0; i < rows.length; i++) {
        if (rows[i] === last[i]) continue;
        if (!out) {
          this.settle();
          out = this.lastOut.slice();
        }
        out[i] = this.one(rows[i], i, pass, false);
      }
      this.lastRows = rows;
      if (out) this.lastOut = out;
      // Entries of rows that left in place of others: their keys are no longer met.
      if (out) dropStale(this.entries, rows, displayKey);
      return this.lastOut;
    }
    this.settle();
    const first = this.entries.size === 0;
    const shown = first && rows.length > head && !hasHierarchy(rows, (r) => r.id) ? rows.slice(0, head) : rows;
    // Other linked rows or participants: every row is built again, and keeps its display row when
    // it shows the same.
    const out = first ? shown.map((row, index) => pass.display(row, displayKey(row, index))) : rows.map((row, index) => this.one(row, index, pass, renew));
    if (!first) dropStale(this.entries, rows, displayKey);
    this.lastRows = rows;
    this.lastOut = out;
    this.entered = first ? 0 : rows.length;
    return out;
  }

  /**
   * Enters the last pass's rows that have no entry yet, while `more()` allows (every one without
   * it). True once all that were built are in.
   */
  settle(more?: () => boolean): boolean {
    const rows = this.lastRows;
    if (!rows) return true;
    const built = this.lastOut.length;
    let i = this.entered;
    for (; i < built; i++) {
      if (more && (i & 255) === 0 && i !== this.entered && !more()) break;
      const key = displayKey(rows[i], i);
      this.entries.set(key, { source: rows[i], display: this.lastOut[i] });
    }
    this.entered = i;
    return i >= built;
  }

  private one(row: ListRow, index: number, pass: DisplayPass, renew: boolean): GridRow {
    const key = displayKey(row, index);
    const cached = this.entries.get(key);
    if (cached && cached.source === row && !renew) return cached.display;
    const display = pass.display(row, key);
    const result = cached && sameRowValues(cached.display, display) ? cached.display : display;
    this.entries.set(key, { source: row, display: result });
    return result;
  }

  /** The stored row a display key was last built from. */
  sourceOf(key: string): ListRow | undefined {
    this.settle();
    return this.entries.get(key)?.source;
  }
}

/**
 * The row the details panel and the record dialog edit: every column's stored value (its default when
 * the row has none), with computed columns as the display row shows them. Display rows join
 * multi-select lists into text for the grid; editors outside the grid must never see that text.
 */
export function recordRow(display: GridRow, source: ListRow | undefined, schema: ListSchema): GridRow {
  const out: GridRow = { _id: display._id };
  if (display.parentId !== undefined) out.parentId = display.parentId;
  for (const [k, f] of Object.entries(schema.properties)) {
    if (k === 'id') continue;
    if (isComputed(f) || !source || !Object.prototype.hasOwnProperty.call(source, k)) out[k] = display[k];
    else out[k] = source[k];
  }
  return out;
}

/** The key of the list a lookup's relation column links to. */
function lookupTarget(schema: ListSchema, relationKey: string | undefined): string | undefined {
  const relation = schema.properties[relationKey ?? '']?.relation;
  return relation?.targetDocumentId ?? relation?.targetDocumentName;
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
  const targetKey = lookupTarget(schema, relKey);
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

interface ColumnPlan {
  field: FieldSchema;
  formula: boolean;
  /** What the list shows in a cell the row does not hold; written back only once the user set it. */
  empty: unknown;
  /** Stored forms of plain values already converted, for columns whose stored form is a plain value too. */
  memo: Map<unknown, unknown> | null;
}

const MEMO_LIMIT = 10_000;

function columnPlans(schema: ListSchema): Map<string, ColumnPlan> {
  const plans = new Map<string, ColumnPlan>();
  for (const [key, field] of Object.entries(schema.properties)) {
    const f = normalizeField(field);
    const plain = f.type === 'date' || f.type === 'number' || (f.type === 'array' && f.format === 'single-select');
    plans.set(key, { field, formula: isFormulaField(field), empty: defaultValue(field), memo: plain ? new Map() : null });
  }
  return plans;
}

function isPlain(v: unknown): boolean {
  return v === null || v === undefined || typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean';
}

export class WriteBackCache {
  private properties: unknown = null;
  private plans = new Map<string, ColumnPlan>();
  private entries = new Map<string, { source: GridRow; stored: ListRow }>();
  // The display rows of the last finished prime.
  private primed: readonly GridRow[] | null = null;

  /**
   * `sourceOf` gives the stored row a display row came from; a written-back row equal to it keeps
   * that object, so unchanged rows keep their identity through the next display pass.
   */
  toStored(display: readonly GridRow[], schema: ListSchema, makeId: () => string, sourceOf?: (key: string) => ListRow | undefined): ListRow[] {
    this.follow(schema);
    const out = display.map((d) => this.storedFor(d, makeId, sourceOf));
    dropStale(this.entries, display, (d) => d._id);
    return out;
  }

  /**
   * Works out stored rows ahead of the next write-back, from `from` on while `more()` allows, so that
   * the first edit of a long list does not convert every row at once. Rows with a temporary key wait
   * for the write-back, which gives them their identifier. Returns where to go on.
   */
  prime(display: readonly GridRow[], schema: ListSchema, from: number, more: () => boolean, sourceOf?: (key: string) => ListRow | undefined): number {
    this.follow(schema);
    // After a full pass, a new array of the same length needs only the rows it replaced.
    const done = this.primed;
    if (from === 0 && done && done !== display && done.length === display.length) {
      for (let j = 0; j < display.length; j++) {
        const d = display[j];
        if (d !== done[j] && !d._id.startsWith('temp-row-')) this.storedFor(d, () => d._id, sourceOf);
      }
      this.primed = display;
      return display.length;
    }
    let i = from;
    for (; i < display.length; i++) {
      if ((i & 63) === 0 && i !== from && !more()) break;
      const d = display[i];
      if (d._id.startsWith('temp-row-')) continue;
      this.storedFor(d, () => d._id, sourceOf);
    }
    if (i >= display.length) this.primed = display;
    return i;
  }

  /** The stored form of one cell's value, as the whole write-back would give it; formula columns store nothing. */
  storedValue(key: string, value: unknown, schema: ListSchema): { value: unknown } | null {
    this.follow(schema);
    const plan = this.plans.get(key);
    if (plan?.formula) return null;
    return { value: this.convert(key, value, plan) };
  }

  private follow(schema: ListSchema): void {
    if (this.properties !== schema.properties) {
      this.properties = schema.properties;
      this.entries.clear();
      this.plans = columnPlans(schema);
      this.primed = null;
    }
  }

  private storedFor(d: GridRow, makeId: () => string, sourceOf?: (key: string) => ListRow | undefined): ListRow {
    const cached = this.entries.get(d._id);
    if (cached && cached.source === d) return cached.stored;
    const previous = cached?.stored ?? sourceOf?.(d._id);
    const id = d._id.startsWith('temp-row-') ? makeId() : d._id;
    // Most rows convert to exactly the row they came from: compare first, build only when they differ.
    if (previous && this.convertsTo(d, id, previous)) {
      this.entries.set(d._id, { source: d, stored: previous });
      return previous;
    }
    const stored: ListRow = { id };
    for (const k in d) {
      if (k === '_id' || k === 'subRows' || !Object.prototype.hasOwnProperty.call(d, k)) continue;
      const plan = this.plans.get(k);
      if (plan?.formula) continue;
      const out = this.convert(k, d[k], plan);
      // A cell the row never held stays empty while it still shows the column's default (an
      // unticked box, 0), so a save writes no value the user did not give.
      if (previous && plan && !Object.prototype.hasOwnProperty.call(previous, k) && sameValue(out, plan.empty)) continue;
      stored[k] = out;
    }
    this.entries.set(d._id, { source: d, stored });
    return stored;
  }

  private convert(key: string, v: unknown, plan: ColumnPlan | undefined): unknown {
    if (!plan || key === 'id') return v;
    if (!plan.memo || !isPlain(v)) return coerceValue(v, plan.field);
    let out = plan.memo.get(v);
    if (out === undefined && !plan.memo.has(v)) {
      out = coerceValue(v, plan.field);
      if (plan.memo.size < MEMO_LIMIT) plan.memo.set(v, out);
    }
    return out;
  }

  /** Whether the stored form of `d` equals `previous` key by key (lists element by element). */
  private convertsTo(d: GridRow, id: string, previous: ListRow): boolean {
    const has = Object.prototype.hasOwnProperty;
    let count = 1;
    let storedId: unknown = id;
    for (const k in d) {
      if (k === '_id' || k === 'subRows' || !has.call(d, k)) continue;
      const plan = this.plans.get(k);
      if (plan?.formula) continue;
      const out = this.convert(k, d[k], plan);
      if (k === 'id') {
        storedId = out;
        continue;
      }
      if (!has.call(previous, k)) {
        if (plan && sameValue(out, plan.empty)) continue;
        return false;
      }
      count++;
      if (!sameValue(previous[k], out)) return false;
    }
    return has.call(previous, 'id') && previous.id === storedId && Object.keys(previous).length === count;
  }
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => x === b[i]);
}

const SLICE_MS = 8;
// While the page never idles (a long scroll), a short slice still runs this often.
const FORCED_EVERY_MS = 250;
const FORCED_SLICE_MS = 3;

/**
 * Runs `step` in idle slices until it returns false; `more()` tells the step whether the slice has
 * time left. Uses idle callbacks where the page has them, short timeouts elsewhere. Returns the cancel.
 */
export function whenIdle(step: (more: () => boolean) => boolean): () => void {
  let handle: ReturnType<typeof setTimeout> | number | null = null;
  const idle = typeof requestIdleCallback === 'function' ? requestIdleCallback : null;
  const schedule = () => {
    if (idle) {
      handle = idle(
        (deadline) => {
          const end = performance.now() + FORCED_SLICE_MS;
          const more = deadline.didTimeout ? () => performance.now() < end : () => deadline.timeRemaining() > 1;
          if (step(more)) schedule();
          else handle = null;
        },
        { timeout: FORCED_EVERY_MS },
      );
    } else {
      handle = setTimeout(() => {
        const end = performance.now() + SLICE_MS;
        if (step(() => performance.now() < end)) schedule();
        else handle = null;
      }, 16);
    }
  };
  schedule();
  return () => {
    if (handle === null) return;
    if (idle) cancelIdleCallback(handle as number);
    else clearTimeout(handle as ReturnType<typeof setTimeout>);
    handle = null;
  };
}
