// The option colour palette: the colour stored in an option's `color` and the pill fill shown for it.

export interface PaletteEntry {
  name: string;
  /** The colour stored in an option's `color`. */
  value: string;
  /** The value at 30 % opacity: the pill's fill in the light theme. */
  background: string;
  text: string;
  border: string;
}

const entry = (name: string, value: string, rgb: string): PaletteEntry => ({
  name,
  value,
  background: `rgba(${rgb}, 0.30)`,
  text: '#343a40',
  border: 'transparent',
});

export const OPTION_PALETTE: readonly PaletteEntry[] = [
  entry('Neutral', '#868e96', '134, 142, 150'),
  entry('Red', '#fa5252', '250, 82, 82'),
  entry('Pink', '#e64980', '230, 73, 128'),
  entry('Purple', '#7950f2', '121, 80, 242'),
  entry('Blue', '#228be6', '34, 139, 230'),
  entry('Cyan', '#15aabf', '21, 170, 191'),
  entry('Green', '#40c057', '64, 192, 87'),
  entry('Lime', '#82c91e', '130, 201, 30'),
  entry('Yellow', '#fab005', '250, 176, 5'),
  entry('Orange', '#fd7e14', '253, 126, 20'),
];

/** The entry whose value is the colour (ignoring case); Neutral for any other colour or none. */
export function paletteEntry(color: unknown): PaletteEntry {
  const wanted = typeof color === 'string' ? color.trim().toLowerCase() : '';
  return OPTION_PALETTE.find((e) => e.value === wanted) ?? OPTION_PALETTE[0];
}

/** The style variable holding the pill fill of a colour in the current theme (options.css). */
export function optionFillVar(color: unknown): string {
  return `var(--vorn-option-${paletteEntry(color).name.toLowerCase()})`;
}
