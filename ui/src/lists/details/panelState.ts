// The side panel's width and its pending edits, apart from the component so they can be tested.
import { coerceValue, normalizeField, type FieldSchema, type ListSchema } from '../model';

export const PANEL_WIDTH_KEY = 'vorn.ui.rowDetailsPanelWidth';
export const PANEL_MIN = 240;
export const PANEL_MAX = 600;
export const PANEL_DEFAULT = 320;

export const clampWidth = (w: number) => Math.min(PANEL_MAX, Math.max(PANEL_MIN, Math.round(w)));

/** The stored width: its leading whole number, held in range; 320 when there is none. */
export function readPanelWidth(stored: string | null): number {
  const m = /^\s*(\d+)/.exec(stored ?? '');
  return m ? clampWidth(Number(m[1])) : PANEL_DEFAULT;
}

/** Text and number fields wait for the focus to leave; every other field writes at once. */
export function writesAtOnce(field: FieldSchema | undefined): boolean {
  if (!field) return true;
  const f = normalizeField(field);
  if (f.type === 'number') return false;
  return !(f.type === 'string' && f.format !== 'folder');
}

/** The pending values in their stored forms; keys without a column pass unchanged. */
export function coercePending(values: Record<string, unknown>, schema: ListSchema): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(values)) out[k] = schema.properties[k] ? coerceValue(v, schema.properties[k]) : v;
  return out;
}

/** The keys the panel shows: the field order, without ids and keys that are not columns. */
export function shownFieldKeys(order: readonly string[], schema: ListSchema): string[] {
  return order.filter((k) => k !== 'id' && k !== '_id' && !!schema.properties[k]);
}

/** Whether the working copy differs from the row: key counts, lists item by item, else identity. */
export function rowsDiffer(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return true;
  return keys.some((k) => {
    const x = a[k];
    const y = b[k];
    if (Array.isArray(x) && Array.isArray(y)) return x.length !== y.length || x.some((v, i) => v !== y[i]);
    return x !== y;
  });
}
