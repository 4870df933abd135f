import { describe, expect, it } from 'vitest';
import { draggedWidth, fittedWidth, headerTooltip, heldReleaseDelay, hierarchyColumn, pinnedColumns, placeAfter, sortDirectionOf } from '.';

describe('column widths', () => {
  it.each([
    [[], 40],
    [[10, 20], 40],
    [[120.2, 99], 123],
    [[NaN, 50], 52],
    [[5000], 800],
  ])('fitting natural widths %j gives %i', (widths, expected) => {
    expect(fittedWidth(widths)).toBe(expected);
  });

  it.each([
    [150, 30, 180],
    [150, -200, 40],
    [150, 10.6, 161],
    [150, NaN, 150],
  ])('dragging %i by %d gives %i', (start, delta, expected) => {
    expect(draggedWidth(start, delta)).toBe(expected);
  });
});

describe('headers', () => {
  it.each([
    ['n', undefined, 'n'],
    ['n', { title: 'Count' }, 'Count'],
    ['n', { title: 'Count', description: ' How many ' }, 'Count\n\nHow many'],
  ])('tooltip of %s %j', (key, field, expected) => {
    expect(headerTooltip(key, field)).toBe(expected);
  });

  it('sort direction of a column', () => {
    const sorting = [{ id: 'a', desc: false }, { id: 'b', desc: true }];
    expect([sortDirectionOf(sorting, 'a'), sortDirectionOf(sorting, 'b'), sortDirectionOf(sorting, 'c')]).toEqual(['asc', 'desc', undefined]);
  });
});

describe('held-row release', () => {
  it.each([
    [null, 1000, 0],
    [1000, 1500, 600],
    [1000, 1799, 600],
    [1000, 1800, 0],
    [2000, 1000, 0],
  ])('last press %j, now %i: waits %i ms', (press, now, expected) => {
    expect(heldReleaseDelay(press, now)).toBe(expected);
  });
});

describe('placing new columns', () => {
  it.each([
    [['a', 'b', 'c', 'n'], ['n'], 'a', ['a', 'n', 'b', 'c']],
    [['a', 'b', 'n', 'm'], ['n', 'm'], 'a', ['a', 'n', 'm', 'b']],
    [['a', 'b', 'n'], ['n'], 'gone', ['a', 'b', 'n']],
    [['a', 'b', 'n'], ['n'], 'b', ['a', 'b', 'n']],
  ])('%j with new %j after %s', (order, added, after, expected) => {
    expect(placeAfter(order, added, after)).toEqual(expected);
  });
});

describe('hierarchy column', () => {
  const props = {
    done: { type: 'boolean' },
    tag: { type: 'array', format: 'single-select', optionDisplay: 'icon' as const },
    title: { type: 'string' },
  };
  it.each([
    [['done', 'tag', 'title'], 'title'],
    [['done', 'tag'], 'done'],
    [[], 'k0'],
  ])('visible %j carry the tree in %s', (visible, expected) => {
    expect(hierarchyColumn(visible, props, ['k0'])).toBe(expected);
  });
});

describe('frozen columns', () => {
  const columns = ['__drag', '__rowNumber', '__actions', 'a', 'title', 'b'];
  const widths = [18, 32, 28, 150, 300, 150];
  it.each([
    ['not frozen', 'title', false, [], -1],
    ['the leading columns and the primary field', 'title', true, [0, 18, 50, null, 78, null], 4],
    ['only the leading columns when the primary field is hidden', 'gone', true, [0, 18, 50, null, null, null], 2],
    ['only the leading columns without a primary field', undefined, true, [0, 18, 50, null, null, null], 2],
  ])('%s', (_name, primary, freeze, left, last) => {
    expect(pinnedColumns(columns, widths, 3, primary, freeze)).toEqual({ left, last });
  });
});
