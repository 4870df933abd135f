import { describe, expect, it } from 'vitest';
import type { LibraryItem } from '../libraries/types';
import { INDEX_BATCH, SearchIndex, rowsSearchText, searchEntryFor } from './searchIndex';

const note = (id: string, name: string, markdown: string): LibraryItem => ({
  id,
  name,
  kind: 'note',
  updatedAt: '',
  document: { rows: [], markdown },
});

async function indexOf(items: LibraryItem[]) {
  const index = new SearchIndex({ list: async () => items });
  await index.ensureIndex();
  return index;
}

describe('entries', () => {
  it('list rows: texts and numbers, sub-rows included, no booleans', () => {
    expect(rowsSearchText([{ a: 'x', b: 3, c: true, d: null, subRows: [{ e: 'deep', f: false }] }, { g: [1] }])).toBe(
      'x 3 deep',
    );
  });

  it('note: front matter is not content but its tags are indexed', () => {
    const entry = searchEntryFor(note('n.md', 'n', '---\ntags: [alpha, beta]\nsecret: hidden\n---\nBody text'));
    expect(entry.content).not.toContain('hidden');
    expect(entry.content).toContain('Body text');
    expect(entry.tags).toBe('alpha beta');
  });
});

describe('ranking and matching', () => {
  const items: LibraryItem[] = [
    note('body.md', 'Misc', 'The garden needs water.'),
    note('title.md', 'Garden plan', 'Nothing else here.'),
    note('cat.md', 'Pets', 'A cat sat.'),
    note('ox.md', 'Farm', 'An ox pulled.'),
    { id: 'L.json', name: 'Inventory', kind: 'list', updatedAt: '', document: { rows: [{ id: 'r1', sku: 'ZX-9981', ok: true }] } },
  ];

  it('a title hit outranks a body hit', async () => {
    const index = await indexOf(items);
    expect(index.search('garden').map((r) => r.id)).toEqual(['title.md', 'body.md']);
  });

  it.each([
    ['gard', ['title.md', 'body.md']], // prefix
    ['gardem', ['title.md', 'body.md']], // one edit on six letters
    ['cot', ['cat.md']], // one edit on three letters
    ['ax', []], // no fuzzy for two letters
    ['ox', ['ox.md']],
    ['9981', ['L.json']],
    ['true', []],
    ['   ', []],
  ])('query %j finds %j', async (query, ids) => {
    const index = await indexOf(items);
    expect(index.search(query).map((r) => r.id)).toEqual(ids);
  });

  it('results carry stored title and kind; rename then rebuild finds the new title', async () => {
    const list = [note('a.md', 'Alpha', '')];
    const index = new SearchIndex({ list: async () => list });
    await index.ensureIndex();
    expect(index.search('alpha')[0]).toMatchObject({ id: 'a.md', title: 'Alpha', kind: 'note' });
    list[0] = note('Omega.md', 'Omega', '');
    await index.ensureIndex();
    expect(index.search('omega')).toEqual([]);
    index.markStale();
    await index.ensureIndex();
    expect(index.search('omega').map((r) => r.id)).toEqual(['Omega.md']);
  });

  it('setting the same source keeps the index; another source drops it', async () => {
    const source = { list: async () => [note('a.md', 'Alpha', '')] };
    const index = new SearchIndex(source);
    await index.ensureIndex();
    index.setSource(source);
    expect(index.search('alpha').map((r) => r.id)).toEqual(['a.md']);
    index.setSource({ list: async () => [] });
    expect(index.search('alpha')).toEqual([]);
  });

  it('replaceDocument updates one entry and never builds', async () => {
    const none = new SearchIndex({ list: async () => [] });
    none.replaceDocument(note('x.md', 'x', 'zebra'));
    expect(none.search('zebra')).toEqual([]);
    const index = await indexOf([note('x.md', 'x', 'zebra')]);
    index.replaceDocument(note('x.md', 'x', 'lion'));
    index.replaceDocument(note('y.md', 'y', 'lion'));
    expect(index.search('zebra')).toEqual([]);
    expect(index.search('lion').map((r) => r.id).sort()).toEqual(['x.md', 'y.md']);
  });

  it('a failed build keeps the previous index', async () => {
    let fail = false;
    const index = new SearchIndex({
      list: async () => {
        if (fail) throw new Error('gone');
        return [note('k.md', 'Kept', '')];
      },
    });
    await index.ensureIndex();
    fail = true;
    index.markStale();
    await index.ensureIndex();
    expect(index.isBuilding).toBe(false);
    expect(index.search('kept').map((r) => r.id)).toEqual(['k.md']);
  });
});

describe('bulk build', () => {
  it('gives exactly the results of the plain build', async () => {
    const { addAllBulk, createSearchIndex, runSearch, searchEntryFor } = await import('./searchIndex');
    const words = 'garden plan river budget meeting note notes planning gardens alpha'.split(' ');
    const items = Array.from({ length: 60 }, (_, i) =>
      note(`n${i}.md`, `${words[i % 10]} ${i}`, Array.from({ length: 40 }, (_, j) => words[(i * 7 + j * 3) % 10]).join(' ')),
    );
    const plain = await createSearchIndex();
    plain.addAll(items.map(searchEntryFor));
    const bulk = await createSearchIndex();
    addAllBulk(bulk, items.map(searchEntryFor));
    for (const q of ['garden', 'gard', 'plann', 'rivr budget', 'note 7']) {
      expect(runSearch(bulk, q)).toEqual(runSearch(plain, q));
    }
    // After the build the plain path is back: removals and additions keep working.
    bulk.discard('n1.md');
    bulk.add(searchEntryFor(note('z.md', 'zebra', 'garden')));
    expect(runSearch(bulk, 'zebra').map((r) => r.id)).toEqual(['z.md']);
  });
});

describe('a library listed without documents', () => {
  it('reads the documents in batches and indexes them as the full listing would', async () => {
    const items: LibraryItem[] = [
      ...Array.from({ length: INDEX_BATCH + 2 }, (_, i) => note(`n${i}.md`, `Note ${i}`, `body word${i}`)),
      { id: 'L.table.json', name: 'Stock', kind: 'list', updatedAt: '', document: { rows: [{ id: 'r', sku: 'QX-1' }] } },
      { id: 'Plan.vorn', name: 'Budget', kind: 'workbook', updatedAt: '', document: { rows: [] } },
    ];
    const asked: number[] = [];
    const lazy = new SearchIndex({
      listsWholeTree: true,
      list: async () => {
        throw new Error('the whole listing is not asked for');
      },
      listItems: async () => items.map(({ document: _document, ...rest }) => rest),
      readItems: async (ids) => {
        asked.push(ids.length);
        return items.filter((i) => ids.includes(i.id));
      },
    });
    await lazy.ensureIndex();
    expect(asked).toEqual([INDEX_BATCH, 3]);
    const full = await indexOf(items);
    for (const query of ['word7', 'qx', 'budget', 'note 501']) {
      expect(lazy.search(query)).toEqual(full.search(query));
    }
    expect(lazy.search('word501')[0].id).toBe('n501.md');
  });
});
