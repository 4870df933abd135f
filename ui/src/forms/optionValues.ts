// Stored values of options typed in the form's field dialog: the label lower-cased with other
// characters as "_"; a label of none of a-z and 0-9 (an emoji, a word in another script) gets a
// generated value rather than "", and a value already taken gets a number.
import { newIdentifier } from '../lists/model';

export function optionValueFor(label: string, taken: readonly string[], makeId: (n: number) => string = newIdentifier): string {
  const base =
    label
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, '_')
      .replace(/^_+|_+$/g, '') || `option_${makeId(6).toLowerCase()}`;
  if (!taken.includes(base)) return base;
  for (let n = 2; ; n++) if (!taken.includes(`${base}_${n}`)) return `${base}_${n}`;
}
