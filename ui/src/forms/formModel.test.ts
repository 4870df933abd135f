import { describe, expect, it } from 'vitest';
import type { FieldSchema } from '../lists/model';
import {
  formFieldFromRequest,
  formFieldKey,
  groupRows,
  moveBlock,
  readLayout,
  withAnswer,
  withGroupCell,
  type FormLayout,
} from './formModel';

describe('form field keys', () => {
  it('makes name, name_2 and name_3 of "Name", "name" and "Name!", and field of "***"', () => {
    const properties: Record<string, unknown> = {};
    for (const title of ['Name', 'name', 'Name!']) properties[formFieldKey(title, properties)] = {};
    expect(Object.keys(properties)).toEqual(['name', 'name_2', 'name_3']);
    expect(formFieldKey('***', {})).toBe('field');
    expect(formFieldKey('  Start date (UTC) ', {})).toBe('start_date_utc');
  });
});

describe('fields from column requests', () => {
  it('keeps only what an entered field needs', () => {
    const field = formFieldFromRequest({
      type: 'number',
      format: 'decimal',
      title: 'Amount',
      description: '  In euros  ',
      decimalPlaces: 2,
      formula: 'a + b',
      dayLengthHours: 8,
      autonumber: true,
    });
    expect(field).toEqual({ type: 'number', format: 'decimal', title: 'Amount', description: 'In euros', decimalPlaces: 2 });
  });

  it('drops a blank description', () => {
    expect(formFieldFromRequest({ type: 'string', title: 'Note', description: '   ' })).toEqual({ type: 'string', title: 'Note' });
  });

  it('records a relation with a reverse key but makes nothing in the target', () => {
    const field = formFieldFromRequest(
      { type: 'string', title: 'Client', relationTarget: { documentName: 'doc-clients', cardinality: 'one' } },
      () => 'Ab3_x9',
    );
    expect(field).toEqual({
      type: 'relation',
      title: 'Client',
      relation: { targetDocumentId: 'doc-clients', cardinality: 'one', reverseFieldKey: 'form_Ab3_x9' },
    });
  });
});

describe('answers', () => {
  const group: FieldSchema = {
    type: 'array',
    format: 'group',
    title: 'Applicant',
    repeatable: false,
    itemSchema: { properties: { name: { type: 'string', title: 'Name' }, age: { type: 'number', format: 'integer', title: 'Age' } } },
  };

  it('shows one row of defaults for a single group without rows, and stores exactly one row on edit', () => {
    expect(groupRows(group, 'applicant', undefined)).toEqual([{ name: '', age: 0 }]);
    expect(withGroupCell(group, 'applicant', undefined, 0, 'age', '41.6')).toEqual([{ name: '', age: 42 }]);
  });

  it('shows every row of a repeatable group, none when the value is not a list', () => {
    const repeatable = { ...group, repeatable: true };
    expect(groupRows(repeatable, 'applicant', 'junk')).toEqual([]);
    const rows = [{ name: 'A', age: 1 }, { name: 'B', age: 2 }];
    expect(groupRows(repeatable, 'applicant', rows)).toBe(rows);
    expect(withGroupCell(repeatable, 'applicant', rows, 1, 'name', 'Bea')).toEqual([{ name: 'A', age: 1 }, { name: 'Bea', age: 2 }]);
    expect(rows[1].name).toBe('B');
  });

  it.each<[string, FieldSchema, unknown, unknown]>([
    ['integer', { type: 'number', format: 'integer' }, '12.7', 13],
    ['checkbox', { type: 'boolean' }, 'TRUE', true],
    ['single select by label', { type: 'array', format: 'single-select', options: [{ value: 'hi', label: 'High' }] }, ' high ', 'hi'],
    ['multi select', { type: 'array', format: 'multi-select', options: [{ value: 'a', label: 'A' }] }, 'A, b', ['a', 'b']],
    ['text', { type: 'string' }, 42, '42'],
  ])('coerces a %s answer', (_name, field, typed, stored) => {
    expect(withAnswer({ keep: 1 }, 'k', field, typed)).toEqual({ keep: 1, k: stored });
  });
});

describe('layout', () => {
  const layout: FormLayout = {
    version: 1,
    blocks: [
      { kind: 'field', key: 'a' },
      { kind: 'markdown', content: '# Hi' },
      { kind: 'field', key: 'b' },
    ],
  };

  it.each([
    [0, -1, ['a', '# Hi', 'b']],
    [0, 1, ['# Hi', 'a', 'b']],
    [2, -1, ['a', 'b', '# Hi']],
    [2, 1, ['a', '# Hi', 'b']],
  ])('moves block %i by %i', (index, delta, order) => {
    const moved = moveBlock(layout, index, delta);
    expect(moved.blocks.map((b) => (b.kind === 'field' ? b.key : b.content))).toEqual(order);
  });

  it('reads an absent or broken layout as empty and drops malformed blocks', () => {
    expect(readLayout(null).blocks).toEqual([]);
    expect(readLayout({ version: 1 }).blocks).toEqual([]);
    expect(readLayout({ version: 1, blocks: [{ kind: 'field', key: 'x' }, { kind: 'field' }, 'x', { kind: 'markdown', content: '' }] }).blocks).toEqual([
      { kind: 'field', key: 'x' },
      { kind: 'markdown', content: '' },
    ]);
  });
});
