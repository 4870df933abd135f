// The option icon names, in picker order.
export const OPTION_ICONS = [
  'star', 'flag', 'circle', 'circle-check', 'circle-x', 'alert-circle', 'exclamation-mark', 'check', 'x', 'clock',
  'flame', 'bolt', 'heart', 'sun', 'arrow-up', 'arrow-down', 'minus', 'square', 'square-rotated-forbid',
  'square-check', 'square-minus', 'square-dot', 'checkbox', 'square-forbid',
] as const;

export const OPTION_ICON_NAMES: ReadonlySet<string> = new Set(OPTION_ICONS);
