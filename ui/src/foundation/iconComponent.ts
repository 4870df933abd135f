// The icon set's components, drawn at their own size. The set draws every icon on a 24-unit grid
// that its box scales down, and clips to the box: each icon is then a scale and a clip of its own
// in the browser's paint, and while typing the browser regroups every painted piece of the window
// into layers on each frame (the moving caret forces it), so the window's sixty icons cost each
// keystroke as much as the editor's own regrouping. Here the icon's outlines are scaled to its
// size once, its grid is its box and nothing is clipped: the same pixels, no scale and no clip.
// The build puts `createIconComponent` in the place of the set's own factory (vite/iconsAtOwnSize.ts).
import { createElement, forwardRef, type ReactNode, type SVGProps } from 'react';

const GRID = 24;

type IconNode = [tag: string, attrs: Record<string, string>][];

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, 'stroke' | 'ref'> {
  size?: number | string;
  stroke?: number | string;
  title?: string;
}

// Numbers as path data writes them: "-.5", "1.5.5" (two numbers), "1e-3".
const NUMBER = /[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/y;
const COMMAND = /[MmLlHhVvCcSsQqTtAaZz]/y;
// Per command, its arguments' count; in an arc, the rotation (argument 2) and the two flags
// (3 and 4) keep their value.
const ARITY: Record<string, number> = { m: 2, l: 2, h: 1, v: 1, c: 6, s: 4, q: 4, t: 2, a: 7, z: 0 };

const trimmed = (n: number) => String(Math.round(n * 1e4) / 1e4);

// The path `d` with every length multiplied by `k`; throws on data it cannot read, so that a
// changed icon set fails loudly instead of drawing something else.
export function scalePathData(d: string, k: number): string {
  const out: string[] = [];
  let at = 0;
  let command = '';
  let arg = 0;
  const skipSeparators = () => {
    while (at < d.length && /[\s,]/.test(d[at])) at++;
  };
  for (skipSeparators(); at < d.length; skipSeparators()) {
    COMMAND.lastIndex = at;
    const c = COMMAND.exec(d);
    if (c) {
      command = c[0];
      arg = 0;
      at = COMMAND.lastIndex;
      out.push(command);
      continue;
    }
    const arity = ARITY[command.toLowerCase()];
    if (!arity) throw new Error(`path data: a number where none belongs at ${at} in "${d}"`);
    const index = arg % arity;
    const arc = command.toLowerCase() === 'a';
    let text: string;
    if (arc && (index === 3 || index === 4)) {
      // A flag is one digit, and may touch the next number.
      if (d[at] !== '0' && d[at] !== '1') throw new Error(`path data: an arc flag expected at ${at} in "${d}"`);
      text = d[at];
      at++;
    } else {
      NUMBER.lastIndex = at;
      const n = NUMBER.exec(d);
      if (!n) throw new Error(`path data: cannot read "${d.slice(at, at + 8)}" in "${d}"`);
      at = NUMBER.lastIndex;
      text = arc && index === 2 ? n[0] : trimmed(Number(n[0]) * k);
    }
    out.push(arg === 0 ? text : ` ${text}`);
    arg++;
  }
  return out.join('');
}

// The icon's nodes with their outlines at `size`, made once per size.
function nodesAt(iconNode: IconNode, size: number, cache: Map<number, ReactNode[]>): ReactNode[] {
  let nodes = cache.get(size);
  if (!nodes) {
    const k = size / GRID;
    nodes = iconNode.map(([tag, attrs]) => {
      if (tag !== 'path') throw new Error(`icon: cannot scale a <${tag}>`);
      return createElement(tag, { ...attrs, d: scalePathData(attrs.d, k) });
    });
    cache.set(size, nodes);
  }
  return nodes;
}

const OUTLINE = {
  xmlns: 'http://www.w3.org/2000/svg',
  fill: 'none',
  strokeLinecap: 'round',
  strokeLinejoin: 'round',
} as const;
const FILLED = { xmlns: 'http://www.w3.org/2000/svg', stroke: 'none' } as const;

// Same arguments, props and markup as the icon set's own factory, but for the grid and the clip.
// A size that is not a number of pixels ("1em") keeps the set's 24-unit grid.
export function createIconComponent(type: 'outline' | 'filled', iconName: string, iconNamePascal: string, iconNode: IconNode) {
  const cache = new Map<number, ReactNode[]>();
  const Component = forwardRef<SVGSVGElement, IconProps>(
    ({ color = 'currentColor', size = GRID, stroke = 2, title, className, children, ...rest }, ref) => {
      const px = typeof size === 'number' && size > 0 && Number.isFinite(size) ? size : null;
      const k = px === null ? 1 : px / GRID;
      const grid = px ?? GRID;
      const paint = type === 'filled' ? { ...FILLED, fill: color } : { ...OUTLINE, stroke: color, strokeWidth: Number(stroke) * k };
      return createElement(
        'svg',
        {
          ref,
          ...paint,
          width: size,
          height: size,
          viewBox: `0 0 ${grid} ${grid}`,
          overflow: 'visible',
          className: ['tabler-icon', `tabler-icon-${iconName}`, className].filter(Boolean).join(' '),
          ...rest,
        },
        [
          title && createElement('title', { key: 'svg-title' }, title),
          ...nodesAt(iconNode, grid, cache),
          ...(Array.isArray(children) ? children : [children]),
        ],
      );
    },
  );
  Component.displayName = iconNamePascal;
  return Component;
}

export default createIconComponent;
