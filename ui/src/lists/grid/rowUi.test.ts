import { describe, expect, it } from 'vitest';
import { commentCountBadge, commentTooltipLines, commentsLabel, dropPositionAt, dropTargetFor, groupCommentsByRow, placeTooltip, type DisplayItem, type RowComment } from '.';

describe('row drop target', () => {
  it.each([
    [0, 32, 'before'],
    [10, 32, 'before'],
    [10.6, 32, 'child'],
    [16, 32, 'child'],
    [21.4, 32, 'child'],
    [21.5, 32, 'after'],
    [32, 32, 'after'],
  ] as const)('pointer at %d of a %d px row drops %s', (y, h, expected) => {
    expect(dropPositionAt(y, h)).toBe(expected);
  });

  it('a group row stands for "before" its first member, whatever the height', () => {
    const group: DisplayItem = { kind: 'group', id: 'status:a', key: 'status', value: 'a', label: 'a', count: 2, rows: [{ _id: 'm1' }, { _id: 'm2' }], expanded: false };
    expect(dropTargetFor(group, 30, 32)).toEqual({ rowId: 'm1', position: 'before' });
    expect(dropTargetFor({ ...group, rows: [] }, 30, 32)).toBeNull();
    expect(dropTargetFor({ kind: 'row', row: { _id: 'r' }, depth: 0, hasChildren: false, expanded: false }, 16, 32)).toEqual({ rowId: 'r', position: 'child' });
  });
});

describe('comment bubble', () => {
  const c = (author: string, content: string, createdAt: string): RowComment => ({ targetId: 'r', author, content, createdAt });

  it.each([
    [1, '1 comment, open', '1'],
    [2, '2 comments, open', '2'],
    [9, '9 comments, open', '9'],
    [10, '10 comments, open', '9+'],
  ])('%i comments are named %j with the badge %j', (n, label, badge) => {
    expect(commentsLabel(n)).toBe(label);
    expect(commentCountBadge(n)).toBe(badge);
  });

  it('the tooltip lists the four newest with participant names, white space folded, long texts cut', () => {
    const long = 'x'.repeat(141);
    const lines = commentTooltipLines(
      [
        c('p1', 'oldest', '2026-01-01T00:00:00Z'),
        c('p1', '  two\n\nlines  ', '2026-01-05T00:00:00Z'),
        c('ghost', long, '2026-01-04T00:00:00Z'),
        c('p2', 'x'.repeat(140), '2026-01-03T00:00:00Z'),
        c('p2', 'third', '2026-01-02T00:00:00Z'),
        c('p2', 'second oldest', '2026-01-01T12:00:00Z'),
      ],
      [
        { id: 'p1', name: 'Ada' },
        { id: 'p2', name: 'Bo' },
      ],
    );
    expect(lines).toEqual(['Ada: two lines', `ghost: ${'x'.repeat(139)}…`, `Bo: ${'x'.repeat(140)}`, 'Bo: third', '+2 more…']);
  });

  it('comments group by their target row; records without a target are skipped', () => {
    const grouped = groupCommentsByRow([c('a', '1', ''), { ...c('a', '2', ''), targetId: 's' }, { content: 'lost' } as unknown as RowComment]);
    expect(Object.keys(grouped)).toEqual(['r', 's']);
    expect(groupCommentsByRow(undefined)).toEqual({});
  });
});

describe('tooltip placement', () => {
  const page = { width: 1000, height: 800 };
  const size = { width: 280, height: 100 };
  it.each([
    ['right of the anchor', { left: 100, top: 100, right: 120, bottom: 120 }, 'right', { left: 126, top: 100 }],
    ['flipped to the left at the right edge', { left: 900, top: 100, right: 920, bottom: 120 }, 'right', { left: 614, top: 100 }],
    ['shifted up at the bottom edge', { left: 100, top: 780, right: 120, bottom: 800 }, 'right', { left: 126, top: 692 }],
    ['below the anchor', { left: 100, top: 100, right: 300, bottom: 132 }, 'bottom', { left: 100, top: 138 }],
    ['above the anchor near the bottom', { left: 900, top: 760, right: 990, bottom: 792 }, 'bottom', { left: 712, top: 654 }],
  ] as const)('%s', (_name, anchor, placement, expected) => {
    expect(placeTooltip(anchor, size, page, placement)).toEqual(expected);
  });
});
