// Filtering and the highlighted entry of the searchable selects (select, multi-select, relation).
import type { SelectOption } from '../model';

/** Entries whose label holds the search text; all entries while the search is blank or shows the current label. */
export function filterEntries<T extends SelectOption>(entries: readonly T[], search: string, currentLabel = ''): T[] {
  const needle = search.trim().toLowerCase();
  if (!needle || search === currentLabel) return [...entries];
  return entries.filter((e) => e.label.toLowerCase().includes(needle));
}

/** Index of the entry Enter picks: the first shown one while the search is not blank and differs from the current label. */
export function highlightIndex(shown: readonly SelectOption[], search: string, currentLabel = ''): number {
  if (!search.trim() || search === currentLabel) return -1;
  return shown.length ? 0 : -1;
}

/** The next highlighted index for an arrow key, wrapping at both ends. */
export function stepHighlight(index: number, count: number, delta: 1 | -1): number {
  if (count === 0) return -1;
  if (index < 0) return delta === 1 ? 0 : count - 1;
  return (index + delta + count) % count;
}

/** A single select's pick: picking the current value again deselects it (the empty text). */
export function singlePick(current: string, picked: string): string {
  return picked === current ? '' : picked;
}

/** A multi select's pick toggles the value in the list, keeping the order of the rest. */
export function multiPick(current: readonly string[], picked: string): string[] {
  return current.includes(picked) ? current.filter((v) => v !== picked) : [...current, picked];
}
