// Entries and results of the picker cells: recurrence presets with the custom rule, relation targets.
import {
  RECURRENCE_PRESETS,
  parseRecurrence,
  primaryFieldKey,
  recurrenceLabel,
  relationTargetKey,
  textForm,
  type FieldSchema,
  type RelationTargets,
  type SelectOption,
} from '../model';

export const CUSTOM_RECURRENCE = '__custom_recurrence__';
export type CustomUnit = 'DAILY' | 'WEEKLY' | 'MONTHLY';
export const CUSTOM_UNITS: readonly { value: CustomUnit; label: string }[] = [
  { value: 'DAILY', label: 'days' },
  { value: 'WEEKLY', label: 'weeks' },
  { value: 'MONTHLY', label: 'months' },
];

function isPreset(rule: string): boolean {
  return RECURRENCE_PRESETS.some((p) => p.value === rule);
}

/** The presets, the stored rule when it is no preset, then "Custom…". */
export function recurrenceEntries(stored: unknown): SelectOption[] {
  const rule = typeof stored === 'string' ? stored : '';
  const entries = RECURRENCE_PRESETS.map((p) => ({ ...p }));
  if (rule.trim() && !isPreset(rule)) entries.push({ value: rule, label: recurrenceLabel(rule) || rule });
  entries.push({ value: CUSTOM_RECURRENCE, label: 'Custom…' });
  return entries;
}

/** Where the custom popover starts: the stored rule when it fits the popover, else every 2 weeks. */
export function customRecurrenceStart(stored: unknown): { interval: number; unit: CustomUnit } {
  const rule = typeof stored === 'string' && !isPreset(stored) ? parseRecurrence(stored) : null;
  if (rule && !rule.byDay && (rule.freq === 'DAILY' || rule.freq === 'WEEKLY' || rule.freq === 'MONTHLY')) {
    return { interval: rule.interval, unit: rule.freq };
  }
  return { interval: 2, unit: 'WEEKLY' };
}

/** The rule written by "OK", or null when the number is not a finite number of at least 1. */
export function customRecurrenceRule(interval: number, unit: CustomUnit): string | null {
  if (!Number.isFinite(interval) || interval < 1) return null;
  return `FREQ=${unit};INTERVAL=${Math.max(1, Math.floor(interval))}`;
}

export type RelationChoices = { loaded: false; text: string } | { loaded: true; many: boolean; entries: SelectOption[] };

/** The target rows a relation cell can link, or the "not loaded" text. */
export function relationChoices(field: FieldSchema, targets: RelationTargets | null | undefined): RelationChoices {
  const relation = field.relation;
  const key = relationTargetKey(field);
  const target = key ? targets?.[key] : undefined;
  if (!target) {
    const name = relation?.targetDocumentId || relation?.targetDocumentName || 'Target';
    return { loaded: false, text: `${name} not loaded` };
  }
  const primary = primaryFieldKey(target.schema);
  return {
    loaded: true,
    many: relation?.cardinality === 'many',
    entries: target.rows.map((r) => ({ value: String(r.id), label: (primary ? textForm(r[primary]) : '') || 'Untitled' })),
  };
}

export function starLabel(set: boolean): string {
  return set ? 'Marked important' : 'Mark as important';
}

/** The address a link cell opens: an absolute http, https or file address; anything else is plain text. */
export function linkHref(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (!/^(https?|file):/i.test(text)) return null;
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' || url.protocol === 'file:' ? text : null;
  } catch {
    return null;
  }
}
