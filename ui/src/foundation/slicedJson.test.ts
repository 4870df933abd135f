import { describe, expect, it } from 'vitest';
import { holdsLongArray, stringifyInSlices } from './slicedJson';

describe('JSON written in slices', () => {
  const rows = Array.from({ length: 5000 }, (_, i) => ({ id: `r${i}`, n: i, tags: i % 2 ? ['a'] : [], at: new Date(Date.UTC(2024, 0, 1 + (i % 28))), gone: undefined, f: () => 1 }));
  it.each([
    ['a long list inside a document', { libraryPath: '/l', id: 'x', document: { rows, markdown: 'm "quoted"\n', tags: [] } }],
    ['a long list of plain values with holes', { items: [...Array.from({ length: 3000 }, (_, i) => (i % 3 ? i : null)), undefined, 'é'] }],
    ['a short value', { a: [1, 2, { b: 'c' }] }],
  ])('%s gives the text JSON.stringify gives', async (_name, value) => {
    expect((await stringifyInSlices(value)).join('')).toBe(JSON.stringify(value));
  });

  it('finds long arrays near the top only', () => {
    expect(holdsLongArray({ document: { rows } })).toBe(true);
    expect(holdsLongArray({ a: [1, 2, 3] })).toBe(false);
  });
});
