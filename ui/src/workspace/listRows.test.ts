import { describe, expect, it } from 'vitest';
import type { ListRow, ListSchema } from '../lists/model';
import { validateListRows } from './listRows';

const schema: ListSchema = {
  title: 'Tasks',
  type: 'object',
  properties: {
    id: { type: 'string', title: 'Id' },
    name: { type: 'string', title: 'Name' },
    status: { type: 'array', format: 'single-select', title: 'Status', options: [{ value: 'todo', label: 'Todo' }] },
    tags: { type: 'array', format: 'multi-select', title: 'Tags' },
    hours: { type: 'number', title: 'Hours' },
    done: { type: 'boolean', title: 'Done' },
  },
  additionalProperties: true,
} as ListSchema;

describe('validateListRows', () => {
  it.each<[string, ListRow[], string[]]>([
    ['values of their stored types', [{ id: 'a', name: 'x', status: 'todo', tags: ['t'], hours: 1.5, done: true }], []],
    ['absent values and keys that are no columns', [{ id: 'a', parentId: 'b', extra: 3 }], []],
    ['a number where text belongs', [{ id: 'a', name: 5 }], ['Row 1: /name must be string']],
    ['null is no text', [{ id: 'a', name: null }], ['Row 1: /name must be string']],
    ['a list in a single-select column', [{ id: 'a', status: ['todo'] }], ['Row 1: /status must be string']],
    ['text where a list, a number and a boolean belong', [{ id: 'a', tags: 'x', hours: '2', done: 'yes' }], [
      'Row 1: /tags must be array',
      'Row 1: /hours must be number',
      'Row 1: /done must be boolean',
    ]],
    ['sub-rows, indented by depth', [{ id: 'a', subRows: [{ id: 'b' }, { id: 'c', done: 1 }] }], ['  Row 2: /done must be boolean']],
  ])('%s', (_name, rows, errors) => {
    expect(validateListRows(schema, rows)).toEqual({ valid: errors.length === 0, errors });
  });
});
