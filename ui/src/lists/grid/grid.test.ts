import { describe, expect, it } from 'vitest';
import type { ListRow, ListSchema } from '../model';
import {
  applyPaste,
  buildTree,
  copyBlock,
  deleteRows,
  duplicateRows,
  heldReason,
  indentParent,
  indentRows,
  moveRow,
  outdentRows,
  canOutdent,
  insertRow,
  readClipboardHtml,
  readPasteSource,
  runPipeline,
  searchRows,
  type GridRow,
} from '.';

const schema: ListSchema = {
  properties: {
    title: { type: 'string', title: 'Title' },
    n: { type: 'number' },
    calc: { type: 'string', computed: { kind: 'formula', expression: '1' } },
    tags: { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'Alpha' }] },
  },
  primaryField: 'title',
};
const cols = ['__actions', 'title', 'n', 'calc', 'tags'];
const g = (id: string, extra: Record<string, unknown> = {}): GridRow => ({ _id: id, title: id, n: 0, calc: '', tags: [], ...extra });

describe('clipboard', () => {
  it('copies TSV with CRLF and an HTML table with the hidden cells', () => {
    const rows = [g('a', { title: 'x<y', n: 1 }), g('b', { title: 'say "hi"\tthere', n: 2 })];
    const out = copyBlock(rows, cols, schema, { anchor: { rowIndex: 0, columnIndex: 1 }, focus: { rowIndex: 1, columnIndex: 2 } })!;
    expect(out.text).toBe('x<y\t1\r\n"say ""hi""\tthere"\t2');
    expect(out.html.startsWith('<table><tbody><tr><td>x&lt;y</td><td>1</td></tr>')).toBe(true);
    expect(out.html).toMatch(/<\/tbody><\/table><span data-vorn-cells="[^"]+" style="display:none"><\/span>$/);
    expect(readClipboardHtml(out.html)).toEqual({
      columns: [schema.properties.title, schema.properties.n],
      values: [
        ['x<y', 1],
        ['say "hi"\tthere', 2],
      ],
    });
  });

  it('multi-select cells (shown as one joined text) go into the hidden cells as their stored lists', () => {
    const tagged: ListSchema = {
      properties: { tags: { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'Alpha' }, { value: 'b', label: 'Beta' }] } },
    };
    const sel = { anchor: { rowIndex: 0, columnIndex: 1 }, focus: { rowIndex: 1, columnIndex: 1 } };
    const out = copyBlock([{ _id: 'x', tags: 'a, b' }, { _id: 'y', tags: '' }], ['__actions', 'tags'], tagged, sel)!;
    expect(out.text).toBe('Alpha; Beta\r\n');
    expect(readClipboardHtml(out.html)?.values).toEqual([[['a', 'b']], [[]]]);
  });

  it('copying a selection that covers no field column gives nothing', () => {
    expect(copyBlock([g('a')], cols, schema, { anchor: { rowIndex: 0, columnIndex: 0 }, focus: { rowIndex: 0, columnIndex: 0 } })).toBeNull();
  });

  it('plain text with a quoted TAB and doubled quote reads as two cells', () => {
    expect(readPasteSource(null, 'a\t"b\tc""d"')).toEqual({ kind: 'text', rows: [['a', 'b\tc"d']] });
    expect(readPasteSource('<table><tr><td>z</td></tr></table>', 'z')).toEqual({ kind: 'text', rows: [['z']] });
    expect(readPasteSource('<span data-vorn-cells="%ZZ"></span>', '')).toBeNull();
  });
});

describe('paste', () => {
  const rows = [g('a'), g('b'), g('c')];
  let k = 0;
  const make = () => g(`new${++k}`, { title: '' });

  it('one cell fills the whole selected block', () => {
    const src = readPasteSource(null, '7')!;
    const res = applyPaste(rows, rows, cols, schema, { anchor: { rowIndex: 0, columnIndex: 1 }, focus: { rowIndex: 2, columnIndex: 2 } }, src, make)!;
    expect(res.rows.map((r) => [r.title, r.n])).toEqual([
      ['7', 7],
      ['7', 7],
      ['7', 7],
    ]);
  });

  it('three rows pasted on the last row append two rows and select the block', () => {
    const src = readPasteSource(null, 'x\ny\nz')!;
    const res = applyPaste(rows, rows, cols, schema, { anchor: { rowIndex: 2, columnIndex: 1 }, focus: { rowIndex: 2, columnIndex: 1 } }, src, make)!;
    expect(res.rows.map((r) => r.title)).toEqual(['a', 'b', 'x', 'y', 'z']);
    expect(res.newRows).toHaveLength(2);
    expect(res.block).toEqual({ anchor: { rowIndex: 2, columnIndex: 1 }, focus: { rowIndex: 4, columnIndex: 1 } });
  });

  it('a computed column is left alone and cells past the last field column are dropped', () => {
    const src = readPasteSource(null, '5\tq\tAlpha\textra')!;
    const res = applyPaste(rows, rows, cols, schema, { anchor: { rowIndex: 0, columnIndex: 2 }, focus: { rowIndex: 0, columnIndex: 2 } }, src, make)!;
    expect(res.rows[0]).toMatchObject({ n: 5, calc: '', tags: ['a'] });
  });

  it.each([
    ['-3', -3],
    ['1,000', 1000],
    ['2.5', 2.5],
    ['abc', 'unchanged'],
    ['', 'unchanged'],
  ])('text %j pasted into a number cell', (text, expected) => {
    const numbers: ListSchema = { properties: { n: { type: 'number', format: 'decimal', decimalPlaces: 1 } } };
    const r = [{ _id: 'a', n: 4 }, { _id: 'b', n: '' }];
    const sel = { anchor: { rowIndex: 0, columnIndex: 1 }, focus: { rowIndex: 1, columnIndex: 1 } };
    const res = applyPaste(r, r, ['__actions', 'n'], numbers, sel, readPasteSource(null, `${text}\n${text}\n`) ?? { kind: 'text', rows: [[text]] }, make);
    if (expected === 'unchanged') expect(res).toBeNull();
    else expect(res!.rows.map((x) => x.n)).toEqual([expected, expected]);
  });

  it.each<[string, string, number]>([
    ['$5', 'currency', 5],
    ['-$1,250.50', 'currency', -1250.5],
    ['12%', 'percentage', 12],
  ])('text %j pasted into an empty %s cell reads as the number it shows', (text, format, expected) => {
    const numbers: ListSchema = { properties: { n: { type: 'number', format, decimalPlaces: 2 } } };
    const r = [{ _id: 'a', n: '' }];
    const sel = { anchor: { rowIndex: 0, columnIndex: 1 }, focus: { rowIndex: 0, columnIndex: 1 } };
    const res = applyPaste(r, r, ['__actions', 'n'], numbers, sel, { kind: 'text', rows: [[text]] }, make);
    expect(res!.rows[0].n).toBe(expected);
  });

  it('cells of a compatible column keep their stored value; plain text into a relation empties it', () => {
    const rel: ListSchema = { properties: { link: { type: 'relation', relation: { targetDocumentId: 'T', cardinality: 'many' } } } };
    const r = [{ _id: 'a', link: ['x'] }];
    const sel = { anchor: { rowIndex: 0, columnIndex: 1 }, focus: { rowIndex: 0, columnIndex: 1 } };
    const html = copyBlock([{ _id: 'z', link: ['y1', 'y2'] }], ['__actions', 'link'], rel, sel)!.html;
    expect(applyPaste(r, r, ['__actions', 'link'], rel, sel, readPasteSource(html, 'ignored')!, make)!.rows[0].link).toEqual(['y1', 'y2']);
    expect(applyPaste(r, r, ['__actions', 'link'], rel, sel, readPasteSource(null, 'y1')!, make)!.rows[0].link).toEqual([]);
  });
});

const R = (id: string, parentId?: string): ListRow => (parentId ? { id, parentId } : { id });
const ids = (rows: ListRow[]) => rows.map((r) => (r.parentId ? `${r.id}<${r.parentId}` : r.id));

describe('row operations', () => {
  const tree = [R('a'), R('a1', 'a'), R('a2', 'a'), R('b'), R('c')];
  let n = 0;
  const makeId = () => `n${++n}`;

  it('insert child goes after the run of descendants', () => {
    expect(ids(insertRow(tree, 'a', 'child', R('x'))!)).toEqual(['a', 'a1<a', 'a2<a', 'x<a', 'b', 'c']);
  });

  it('duplicating a row with its own sub-row copies the subtree once', () => {
    n = 0;
    const res = duplicateRows(tree, ['a', 'a1'], { properties: {} }, makeId);
    expect(ids(res.rows)).toEqual(['a', 'a1<a', 'a2<a', 'n1', 'n2<n1', 'n3<n1', 'b', 'c']);
    expect(res.firstCopyId).toBe('n1');
  });

  it('indent uses the nearest earlier sibling; disabled on the first row', () => {
    expect(indentParent(tree, ['a'])).toBeNull();
    expect(ids(indentRows(tree, ['b'])!)).toEqual(['a', 'a1<a', 'a2<a', 'b<a', 'c']);
  });

  it('outdent takes the parent\'s parent; disabled on top-level rows', () => {
    expect(canOutdent(tree, 'a')).toBe(false);
    expect(ids(outdentRows(tree, 'a1', ['a1'])!)).toEqual(['a', 'a1', 'a2<a', 'b', 'c']);
  });

  it('move: onto own descendant does nothing; "after" a parent lands right after it', () => {
    expect(moveRow(tree, 'a', 'a1', 'child')).toBeNull();
    expect(ids(moveRow(tree, 'c', 'a', 'after')!)).toEqual(['a', 'c', 'a1<a', 'a2<a', 'b']);
    expect(ids(moveRow(tree, 'a', 'c', 'child')!)).toEqual(['b', 'c', 'a<c', 'a1<a', 'a2<a']);
  });

  it('delete keeps the sub-rows, which show at the top level', () => {
    const left = deleteRows(tree, ['a']);
    expect(ids(left)).toEqual(['a1<a', 'a2<a', 'b', 'c']);
    expect(buildTree(left.map((r) => ({ ...r, _id: r.id }))).map((t) => t.row._id)).toEqual(['a1', 'a2', 'b', 'c']);
  });
});

describe('displayed rows', () => {
  const rows: GridRow[] = [g('root'), g('mid', { parentId: 'root' }), g('leaf', { parentId: 'mid', title: 'needle' }), g('kid', { parentId: 'leaf' }), g('other')];
  it('a matching sub-row shows with its ancestors and descendants', () => {
    expect(searchRows(rows, 'NEEDLE', schema, ['title'], new Map()).map((r) => r._id)).toEqual(['root', 'mid', 'leaf', 'kid']);
    expect(searchRows(rows, 'zzz', schema, ['title'], new Map())).toEqual([]);
  });

  it('self-parents and loops are top-level rows', () => {
    const loop = [g('s', { parentId: 's' }), g('x', { parentId: 'y' }), g('y', { parentId: 'x' }), g('z', { parentId: 'x' })];
    expect(buildTree(loop).map((t) => t.row._id)).toEqual(['s', 'x', 'y', 'z']);
  });

  it('under a sort a held row keeps its place until released, with reason "reorder"', () => {
    const list = [g('a', { title: 'Item 1' }), g('b', { title: 'Item 2' }), g('c', { title: 'Item 3' })];
    const edited = { ...list[0], title: 'Item 9' };
    const now = [edited, list[1], list[2]];
    const base = { schema, search: '', visibleKeys: ['title'], filters: [], sorting: [{ id: 'title', desc: false }], expanded: true as const, summaries: {} };
    const held = new Map([['a', list[0]]]);
    const order = (h: Map<string, GridRow>) => runPipeline({ ...base, rows: now, held: h }).items.map((i) => (i.kind === 'row' ? i.row._id : i.id));
    expect(order(held)).toEqual(['a', 'b', 'c']);
    expect(order(new Map())).toEqual(['b', 'c', 'a']);
    expect(heldReason(edited, list[0], { ...base, sortKeys: ['title'] })).toBe('reorder');
    expect(heldReason(edited, list[0], { ...base, sortKeys: ['title'], search: 'item 1' })).toBe('unsearched');
    expect(heldReason(edited, list[0], { ...base, sortKeys: [], filters: [{ id: 'title', value: '1' }] })).toBe('filtered');
  });

  it('grouping labels groups with their row counts, in first-row order', () => {
    const s: ListSchema = { properties: { title: { type: 'string' }, done: { type: 'boolean', title: 'Done' } } };
    const list = [g('a', { done: false }), g('b', { done: true }), g('c', { done: false })];
    const out = runPipeline({ rows: list, schema: s, search: '', visibleKeys: ['title', 'done'], filters: [], sorting: [], groupBy: 'done', expanded: true, summaries: {}, held: new Map() });
    expect(out.items.filter((i) => i.kind === 'group').map((i) => (i.kind === 'group' ? `${i.label} (${i.count})` : ''))).toEqual([
      'Not Done (2)',
      'Done (1)',
    ]);
  });

  it('a failing parent hides its subtree under a filter', () => {
    const list = [g('p', { title: 'no' }), g('c', { parentId: 'p', title: 'yes' }), g('q', { title: 'yes' })];
    const out = runPipeline({ rows: list, schema, search: '', visibleKeys: ['title'], filters: [{ id: 'title', value: 'yes' }], sorting: [], expanded: true, summaries: {}, held: new Map() });
    expect(out.items.map((i) => (i.kind === 'row' ? i.row._id : ''))).toEqual(['q']);
  });
});
