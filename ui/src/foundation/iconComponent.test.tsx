import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { createIconComponent, scalePathData } from './iconComponent';

describe('scalePathData', () => {
  it.each([
    ['moves and lines, absolute and relative', 'M18 6l-12 12', 0.5, 'M9 3l-6 6'],
    ['an arc keeps its rotation and flags', 'M3 12a9 9 0 1 0 18 0', 0.5, 'M1.5 6a4.5 4.5 0 1 0 9 0'],
    ['a turned arc', 'M0 0a2 3 45 0 1 4 6', 2, 'M0 0a4 6 45 0 1 8 12'],
    ['flags written together, touching the next number', 'M0 0a1 1 0 011 1', 2, 'M0 0a2 2 0 0 1 2 2'],
    ['repeated arcs without the letter again', 'M0 0a1 1 30 0 1 2 2 1 1 30 1 0 2 2', 2, 'M0 0a2 2 30 0 1 4 4 2 2 30 1 0 4 4'],
    ['numbers that start with a point or touch', 'M7.708 3.721a3.982 3.982 0 0 1 2.292 -.721M1.5.5', 2, 'M15.416 7.442a7.964 7.964 0 0 1 4.584 -1.442M3 1'],
    ['repeated coordinates after a move', 'M0 0 10 10', 0.5, 'M0 0 5 5'],
    ['one-number commands and a close', 'M4 4h16v-3H2V1z', 0.5, 'M2 2h8v-1.5H1V0.5z'],
    ['curves with commas and exponents', 'M0,0c0 -.308 .035,-.609 .1 -8e-1s1 2 3 4q1 1 2 2t5 5', 10, 'M0 0c0 -3.08 0.35 -6.09 1 -8s10 20 30 40q10 10 20 20t50 50'],
  ])('%s', (_, d, k, scaled) => {
    expect(scalePathData(d, k)).toBe(scaled);
  });

  it.each([
    ['a number before any command', '5 5'],
    ['a stray word', 'M0 0 L x'],
    ['an arc flag that is no flag', 'M0 0a1 1 0 2 1 1 1'],
    ['a number after a close', 'M0 0z 5'],
  ])('refuses %s', (_, d) => {
    expect(() => scalePathData(d, 2)).toThrow(/path data/);
  });
});

describe('createIconComponent', () => {
  const IconX = createIconComponent('outline', 'x', 'X', [
    ['path', { d: 'M18 6l-12 12', key: 'svg-0' }],
    ['path', { d: 'M6 6l12 12', key: 'svg-1' }],
  ]);
  const svg = (markup: string) => new DOMParser().parseFromString(markup, 'image/svg+xml').documentElement;

  it('draws the outlines at the icon size, on a grid of that size and unclipped', () => {
    const el = svg(renderToStaticMarkup(<IconX size={16} stroke={1.8} className="extra" aria-label="Close" />));
    expect(el.getAttribute('viewBox')).toBe('0 0 16 16');
    expect([el.getAttribute('width'), el.getAttribute('height')]).toEqual(['16', '16']);
    // 1.8 units of the 24-unit grid drawn in 16 pixels: the same 1.2 pixels as before.
    expect(Number(el.getAttribute('stroke-width'))).toBeCloseTo(1.2, 6);
    expect(el.getAttribute('overflow')).toBe('visible');
    expect(el.getAttribute('stroke')).toBe('currentColor');
    expect(el.getAttribute('class')).toBe('tabler-icon tabler-icon-x extra');
    expect(el.getAttribute('aria-label')).toBe('Close');
    expect([...el.querySelectorAll('path')].map((p) => p.getAttribute('d'))).toEqual(['M12 4l-8 8', 'M4 4l8 8']);
  });

  it('keeps the 24-unit grid for a size that is not in pixels', () => {
    const el = svg(renderToStaticMarkup(<IconX size="1em" stroke={1.8} />));
    expect(el.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(el.getAttribute('stroke-width')).toBe('1.8');
    expect(el.querySelector('path')?.getAttribute('d')).toBe('M18 6l-12 12');
  });

  it('fills a filled icon with its colour and draws no outline', () => {
    const Dot = createIconComponent('filled', 'dot', 'Dot', [['path', { d: 'M12 7a5 5 0 1 1 0 10a5 5 0 0 1 0 -10', key: 'svg-0' }]]);
    const el = svg(renderToStaticMarkup(<Dot size={12} color="#f00" />));
    expect([el.getAttribute('fill'), el.getAttribute('stroke'), el.getAttribute('stroke-width')]).toEqual(['#f00', 'none', null]);
    expect(el.querySelector('path')?.getAttribute('d')).toBe('M6 3.5a2.5 2.5 0 1 1 0 5a2.5 2.5 0 0 1 0 -5');
  });
});
