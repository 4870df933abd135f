import { describe, expect, it } from 'vitest';
import { copyTargets, deleteConfirmText, deleteFailureText, externalPath, moveTargets, remapPathPrefix } from './references';

const folders = ['A', 'A/B', 'A/B/C', 'AB', 'D'].map((path) => ({ path, name: path }));

describe('Move/Copy targets', () => {
  it.each([
    [{ itemId: 'A', itemType: 'folder' as const }, ['', 'AB', 'D']],
    [{ itemId: 'A/B', itemType: 'folder' as const }, ['', 'A', 'AB', 'D']],
    [{ itemId: 'A/B/x.md', itemType: 'file' as const }, ['', 'A', 'A/B/C', 'AB', 'D']],
    [{ itemId: 'x.md', itemType: 'file' as const }, ['', 'A', 'A/B', 'A/B/C', 'AB', 'D']],
  ])('move %j offers %j', (state, paths) => {
    const targets = moveTargets(state, folders);
    expect(targets.map((t) => t.path)).toEqual(paths);
    expect(targets[0].label).toBe('(Root)');
  });

  it('copy offers root and every folder', () => {
    expect(copyTargets(folders).map((t) => t.label)).toEqual(['(Root)', 'A', 'A/B', 'A/B/C', 'AB', 'D']);
  });
});

describe('delete confirmation', () => {
  it.each([
    [{ files: 1, folders: 3 }, 'Contains 1 file and 3 folders.'],
    [{ files: 0, folders: 1 }, 'Contains 0 files and 1 folder.'],
    [{ files: 2, folders: 0 }, 'Contains 2 files and 0 folders.'],
  ])('folder counts %j', (childCounts, line) => {
    const text = deleteConfirmText({ kind: 'folder', id: 'P/Q', label: 'Q', childCounts });
    expect(text.title).toBe('Delete folder?');
    expect(text.message).toBe(`"Q" and everything inside it will be moved to the Recycle Bin.\n\n${line}`);
  });

  it.each(['item', 'tab'] as const)('%s', (kind) => {
    expect(deleteConfirmText({ kind, id: 'a.md', label: 'a' })).toEqual({
      title: 'Delete?',
      message: '"a" will be moved to the Recycle Bin.',
    });
  });

  it('failure text', () => {
    expect(deleteFailureText('a.md', 'busy')).toBe(
      `Couldn't delete "a.md". If it's open in another program, close it and try again.\n\nbusy`,
    );
  });
});

describe('references', () => {
  it.each([
    ['A', 'A2'],
    ['A/x.md', 'A2/x.md'],
    ['A\\B\\y.md', 'A2/B/y.md'],
    ['AB/z.md', 'AB/z.md'],
    ['other.md', 'other.md'],
  ])('remapPathPrefix A→A2: %s → %s', (from, to) => expect(remapPathPrefix('A', 'A2')(from)).toBe(to));

  it('external path encodes the item id', () => {
    expect(externalPath('lib1', 'Projects/Plan.md')).toBe(
      'http://127.0.0.1:39847/libraries/lib1/documents/Projects%2FPlan.md',
    );
  });
});
