import { describe, expect, it } from 'vitest';
import { OPTION_PALETTE, optionFillVar, paletteEntry } from './palette';

describe('option palette', () => {
  it('holds the ten colours in picker order, each filled at 30 %', () => {
    expect(OPTION_PALETTE.map((e) => e.name)).toEqual(['Neutral', 'Red', 'Pink', 'Purple', 'Blue', 'Cyan', 'Green', 'Lime', 'Yellow', 'Orange']);
    expect(OPTION_PALETTE[1]).toEqual({ name: 'Red', value: '#fa5252', background: 'rgba(250, 82, 82, 0.30)', text: '#343a40', border: 'transparent' });
  });

  it.each([
    ['#FA5252', 'Red', 'var(--vorn-option-red)'],
    ['#40c057', 'Green', 'var(--vorn-option-green)'],
    [' #228BE6 ', 'Blue', 'var(--vorn-option-blue)'],
    ['#123456', 'Neutral', 'var(--vorn-option-neutral)'],
    ['red', 'Neutral', 'var(--vorn-option-neutral)'],
    [undefined, 'Neutral', 'var(--vorn-option-neutral)'],
  ])('colour %j shows the %s fill', (color, name, fill) => {
    expect(paletteEntry(color).name).toBe(name);
    expect(optionFillVar(color)).toBe(fill);
  });
});
