import { describe, expect, it } from 'vitest';
import { workbookListAddress } from './ListSurface';

describe('the address of a list inside a workbook', () => {
  it.each([
    ['/home/u/Lib/Plans/Q3.vorn::d1', '/home/u/Lib', { workbookName: 'Q3', documentId: 'Plans/Q3.vorn::d1' }],
    ['/home/u/Lib/Q3.vorn::d1', '/home/u/Lib', { workbookName: 'Q3', documentId: 'Q3.vorn::d1' }],
    ['/elsewhere/Q3.vorn::d1', '/home/u/Lib', { workbookName: 'Q3', documentId: undefined }],
    ['/home/u/Lib/Q3.vorn::d1', null, { workbookName: 'Q3', documentId: undefined }],
    ['Tasks.table.json', '/home/u/Lib', {}],
  ])('%s in %s', (id, root, expected) => {
    expect(workbookListAddress(id, { libraryRoot: root })).toEqual(expected);
  });

  it('takes the open workbook\'s own name', () => {
    expect(workbookListAddress('/l/a.vorn::d', { workbookNameForTab: () => 'Budget' }).workbookName).toBe('Budget');
  });
});
