import { describe, expect, it } from 'vitest';
import type { ListSchema } from '../model';
import { compileSchemaFormulas } from '../formula';
import { DisplayRowCache, WriteBackCache, handoffPrompt, isSingleAddress, notificationMailto } from '.';

const schema: ListSchema = {
  properties: {
    title: { type: 'string' },
    mail: { type: 'string', format: 'email' },
    who: { type: 'array', format: 'multi-select', optionsSource: 'participants' },
    tags: { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }] },
  },
  primaryField: 'title',
};

describe('mailto link', () => {
  it.each([
    ['a@x.org', true],
    ['a@x.org, b@y.org', false],
    ['a@x.org?cc=evil@z', false],
    ['not an address', false],
  ])('%j is one address: %j', (text, expected) => {
    expect(isSingleAddress(text)).toBe(expected);
  });

  it('encodes every address on its own and leaves out values that are not one address', () => {
    const rows = [
      { id: '1', title: 'Fix', mail: 'o+1@x.org', who: ['p'] },
      { id: '2', title: 'Ship', mail: 'a@x.org&body=spoof', who: [] },
      { id: '3', title: '', mail: 'c@x.org', who: [] },
    ];
    const url = notificationMailto(rows, schema, {
      documentName: 'Tasks',
      workbookName: 'Book',
      participants: [{ id: 'p', name: 'Pat', email: 'p&q@x.org' }],
    });
    expect(url).toBe(
      'mailto:o%2B1%40x.org?subject=' +
        encodeURIComponent("FYI: Notification from Vorn regarding 'Fix, Ship'") +
        '&cc=p%26q%40x.org,c%40x.org&body=' +
        encodeURIComponent("Please review the subject item in workbook 'Book', list 'Tasks'."),
    );
  });

  it('falls back to the document name without primary values', () => {
    expect(notificationMailto([{ id: '1', title: ' ' }], schema, { documentName: 'L' })).toBe(
      'mailto:?subject=' + encodeURIComponent("FYI: Notification from Vorn regarding 'L'") + '&body=' + encodeURIComponent("Please review the subject item in list 'L'."),
    );
  });

  it('hand-off prompt uses the default instructions and names the row', () => {
    expect(handoffPrompt(schema, undefined, 'r1')).toMatch(/as a row comment\.\n\ndocID: \(unknown\)\nrowID: r1$/);
  });
});

describe('display rows and write-back', () => {
  const f: ListSchema = { properties: { ...schema.properties, calc: { type: 'string', computed: { kind: 'formula', expression: 'upper(title)' } } } };
  it('fills defaults, joins multi-select lists, and writes back stored rows with ids and lists', () => {
    const cache = new DisplayRowCache();
    const stored = [{ id: 'r1', title: 'x', tags: ['a', 'b'] }, { title: 'no id' } as never];
    const display = cache.build(stored, f, compileSchemaFormulas(f), [], null);
    expect(display[0]).toMatchObject({ _id: 'r1', title: 'x', mail: '', tags: 'a, b' });
    expect(display[1]._id).toBe('temp-row-1');
    const again = cache.build([...stored], f, compileSchemaFormulas(f), [], null);
    expect(again[0]).toBe(display[0]);
    const back = new WriteBackCache().toStored(display, f, () => 'NEW');
    expect(back[0]).toMatchObject({ id: 'r1', tags: ['a', 'b'] });
    expect(back[0]).not.toHaveProperty('calc');
    expect(back[1].id).toBe('NEW');
  });
});

describe('display rows of a first pass', () => {
  const s: ListSchema = { properties: { title: { type: 'string' }, n: { type: 'number' }, tags: schema.properties.tags } };
  const sets = compileSchemaFormulas(s);
  it.each([
    ['a row with every column', { id: 'a', title: 't', n: 2, tags: ['a'] }, { _id: 'a', id: 'a', title: 't', n: 2, tags: 'a' }],
    ['missing columns show their defaults', { id: 'a' }, { _id: 'a', id: 'a', title: '', n: 0, tags: [] }],
    ['keys beyond the columns are kept, lists among them joined only for list columns', { id: 'a', title: 't', extra: ['x', 'y'], more: 1 }, { _id: 'a', id: 'a', title: 't', n: 0, tags: [], extra: ['x', 'y'], more: 1 }],
    ['a child row keeps its parent; sub-rows are not values', { id: 'a', parentId: 'p', subRows: [{ id: 'c' }], n: 1 }, { _id: 'a', parentId: 'p', title: '', n: 1, tags: [] }],
    ['a row without its own identifier gets a temporary key and no "id"', { id: 7, title: 't', tags: ['a', 'b'] }, { _id: 'temp-row-0', title: 't', n: 0, tags: 'a, b' }],
  ])('%s', (_name, row, expected) => {
    expect(new DisplayRowCache().build([row as never], s, sets, [], null)[0]).toEqual(expected);
  });

  it('a pass of the first rows only is finished by the next pass, which keeps their display rows', () => {
    const stored = Array.from({ length: 10 }, (_, i) => ({ id: `r${i}`, title: `t${i}` }));
    const cache = new DisplayRowCache();
    const head = cache.build(stored, s, sets, [], null, undefined, 3);
    expect(head.map((d) => d._id)).toEqual(['r0', 'r1', 'r2']);
    expect(cache.partial).toBe(true);
    expect(cache.settle()).toBe(true);
    expect(cache.sourceOf('r2')).toBe(stored[2]);
    const edited = stored.slice();
    edited[8] = { id: 'r8', title: 'T' };
    const all = cache.build(edited, s, sets, [], null, undefined, 3);
    expect(cache.partial).toBe(false);
    expect(all).toHaveLength(10);
    expect(all.slice(0, 3)).toEqual(head);
    expect(all[0]).toBe(head[0]);
    expect(all[8]).toMatchObject({ _id: 'r8', title: 'T' });
    expect(cache.sourceOf('r9')).toBe(stored[9]);
    // Rows that form a tree are built whole: a child may come after the first rows.
    const tree = [{ id: 'p', title: 'P' }, { id: 'x', title: 'X' }, { id: 'c', title: 'C', parentId: 'p' }];
    expect(new DisplayRowCache().build(tree, s, sets, [], null, undefined, 1)).toHaveLength(3);
  });

  it('lookups follow other linked rows while the list\'s own rows stay the same', () => {
    const linked: ListSchema = {
      properties: {
        rel: { type: 'relation', relation: { targetDocumentName: 'T', cardinality: 'many' } },
        look: { type: 'string', computed: { kind: 'lookup', relationFieldKey: 'rel', targetFieldKey: 'name' } },
      },
    } as never;
    const linkedSets = compileSchemaFormulas(linked);
    const targets = (name: string) => ({ T: { schema: { properties: { name: { type: 'string' } } }, rows: [{ id: 't1', name }] } }) as never;
    const stored = [{ id: 'a', rel: ['t1'] }, { id: 'b', rel: [] }];
    const cache = new DisplayRowCache();
    const old = targets('Old') as Record<string, unknown>;
    const before = cache.build(stored, linked, linkedSets, [], old as never);
    // Another list changed: nothing this list shows comes from it.
    const other = cache.build(stored, linked, linkedSets, [], { ...old, U: { schema: { properties: {} }, rows: [] } } as never);
    expect(other[0]).toBe(before[0]);
    const after = cache.build(stored, linked, linkedSets, [], targets('New'));
    expect(after[0].look).toEqual(['New']);
    // A row that shows the same keeps its display row.
    expect(after[1]).toBe(before[1]);
  });

  it('writes the display rows back to the stored rows they came from', () => {
    const stored = [{ id: 'a', title: 't', n: 2, tags: ['a', 'b'] }, { id: 7, title: 'u' } as never];
    const display = new DisplayRowCache();
    const shown = display.build(stored, s, sets, [], null);
    const back = new WriteBackCache();
    const edited = [{ ...shown[0], title: 'T' }, shown[1]];
    const out = back.toStored(edited, s, () => 'NEW', (k) => display.sourceOf(k));
    expect(out[0]).toEqual({ id: 'a', title: 'T', n: 2, tags: ['a', 'b'] });
    // A row whose identifier was not its own gets a new one, not the old value back.
    expect(out[1]).toMatchObject({ id: 'NEW', title: 'u' });
  });

  it('edits before the entries are in keep the other rows and find every source', () => {
    const stored = [{ id: 'a', title: 'x' }, { id: 'b', title: 'y' }, { title: 'no id' } as never];
    const cache = new DisplayRowCache();
    const first = cache.build(stored, s, sets, [], null);
    const edited = [stored[0], { id: 'b', title: 'Y' }, stored[2]];
    const next = cache.build(edited, s, sets, [], null);
    expect(next[0]).toBe(first[0]);
    expect(next[2]).toBe(first[2]);
    expect(next[1]).toMatchObject({ _id: 'b', title: 'Y' });
    expect(cache.sourceOf('a')).toBe(stored[0]);
    expect(cache.sourceOf('b')).toBe(edited[1]);
    expect(cache.sourceOf('temp-row-2')).toBe(stored[2]);
    // A row added: the rows kept keep their display rows.
    const added = cache.build([...edited, { id: 'c', title: 'z' }], s, sets, [], null);
    expect(added.slice(0, 3)).toEqual(next);
    expect(added[0]).toBe(first[0]);
  });

  it('entries go in a slice at a time', () => {
    const stored = Array.from({ length: 600 }, (_, i) => ({ id: `r${i}`, title: `${i}` }));
    const cache = new DisplayRowCache();
    cache.build(stored, s, sets, [], null);
    let slices = 0;
    while (!cache.settle(() => false)) slices++;
    expect(slices).toBeGreaterThan(1);
    expect(cache.sourceOf('r599')).toBe(stored[599]);
  });
});

describe('write-back primed ahead of the first edit', () => {
  const s: ListSchema = {
    properties: {
      title: { type: 'string' },
      n: { type: 'number', format: 'integer' },
      due: { type: 'date', format: 'date-only' },
      status: { type: 'array', format: 'single-select', options: [{ value: 'open', label: 'Open' }] },
      tags: { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'A' }] },
    },
  };
  // Stored values in other forms than their stored form: the write-back converts them either way.
  const stored = [
    { id: 'r1', title: 'a', n: 1.6, due: '2026-03-05T00:00', status: 'Open', tags: ['a'] },
    { id: 'r2', title: 'b', n: '7', due: '2026-03-05', status: 'open', tags: 'a' },
    { id: 'r3', title: 'c', n: 1.6, due: '2026-03-05T00:00', status: 'Open' },
    { title: 'no id', n: 2 } as never,
  ];

  it.each([
    ['rows 2 on primed', 2],
    ['every row primed', 0],
  ])('%s: the first edit writes what an unprimed write-back writes', (_name, from) => {
    const run = (prime: number | null) => {
      const display = new DisplayRowCache();
      const rows = display.build(stored, s, compileSchemaFormulas(s), [], null);
      const back = new WriteBackCache();
      if (prime !== null) expect(back.prime(rows, s, prime, () => true, (k) => display.sourceOf(k))).toBe(rows.length);
      let ids = 0;
      const edited = rows.map((r, i) => (i === 1 ? { ...r, title: 'B' } : r));
      return back.toStored(edited, s, () => `NEW${++ids}`, (k) => display.sourceOf(k));
    };
    const expected = run(null);
    expect(expected[0]).toEqual({ id: 'r1', title: 'a', n: 2, due: '2026-03-05T00:00', status: 'open', tags: ['a'] });
    expect(expected[1]).toMatchObject({ id: 'r2', title: 'B', n: 7 });
    expect(expected[3].id).toBe('NEW1');
    expect(run(from)).toEqual(expected);
  });

  it('a primed row keeps its stored object through the write-back; an unchanged row keeps its source', () => {
    const display = new DisplayRowCache();
    const source = [{ id: 'k', title: 'kept', n: 1, due: '', status: '', tags: [] }, ...stored];
    const rows = display.build(source, s, compileSchemaFormulas(s), [], null);
    const back = new WriteBackCache();
    expect(back.prime(rows, s, 0, () => true, (k) => display.sourceOf(k))).toBe(rows.length);
    const out = back.toStored(rows, s, () => 'NEW', (k) => display.sourceOf(k));
    expect(out[0]).toBe(source[0]);
    expect(back.toStored(rows, s, () => 'NEW', (k) => display.sourceOf(k))[1]).toBe(out[1]);
  });
});

describe('write-back keeps the previous stored row exactly when it is equal key by key', () => {
  const s: ListSchema = {
    properties: {
      title: { type: 'string' },
      n: { type: 'number' },
      tags: { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }] },
      calc: { type: 'string', computed: { kind: 'formula', expression: '1' } },
    },
  };
  const display = { _id: 'r', title: 't', n: 2, tags: 'a, b', calc: 'x', parentId: 'p' };
  it.each([
    ['equal', { id: 'r', title: 't', n: 2, tags: ['a', 'b'], parentId: 'p' }, true],
    ['equal in another key order', { parentId: 'p', tags: ['a', 'b'], n: 2, title: 't', id: 'r' }, true],
    ['a list element differs', { id: 'r', title: 't', n: 2, tags: ['a'], parentId: 'p' }, false],
    ['a value in another form', { id: 'r', title: 't', n: '2', tags: ['a', 'b'], parentId: 'p' }, false],
    ['an extra key', { id: 'r', title: 't', n: 2, tags: ['a', 'b'], parentId: 'p', subRows: [] }, false],
    ['a missing key', { id: 'r', title: 't', n: 2, tags: ['a', 'b'] }, false],
    ['another id', { id: 'q', title: 't', n: 2, tags: ['a', 'b'], parentId: 'p' }, false],
  ])('%s', (_name, previous, kept) => {
    const out = new WriteBackCache().toStored([display], s, () => 'NEW', () => previous as never)[0];
    expect(out === previous).toBe(kept);
    expect(out).toEqual({ id: 'r', title: 't', n: 2, tags: ['a', 'b'], parentId: 'p' });
  });
});

describe('write-back leaves out the cells a row never held', () => {
  const s: ListSchema = {
    properties: { title: { type: 'string' }, done: { type: 'boolean' }, n: { type: 'number' }, due: { type: 'date', format: 'date-only' } },
  };
  const stored = [{ id: 'a', title: 'x' }, { id: 'b', title: 'y', done: false, n: 0 }];
  const writeBack = (change: (row: Record<string, unknown>) => Record<string, unknown>) => {
    const cache = new DisplayRowCache();
    const rows = cache.build(stored, s, compileSchemaFormulas(s), [], null);
    return new WriteBackCache().toStored(rows.map((r, i) => (i === 0 ? (change(r) as typeof r) : r)), s, () => 'NEW', (k) => cache.sourceOf(k));
  };

  it('keeps the row as it was while its empty cells still show the defaults', () => {
    const out = writeBack((r) => r);
    expect(out[0]).toBe(stored[0]);
    expect(out[1]).toBe(stored[1]);
    expect(writeBack((r) => ({ ...r, title: 'X' }))[0]).toEqual({ id: 'a', title: 'X' });
  });

  it('writes the cells the user set, an unticked box among them once it was ticked', () => {
    expect(writeBack((r) => ({ ...r, done: true, n: 3 }))[0]).toEqual({ id: 'a', title: 'x', done: true, n: 3 });
  });
});
