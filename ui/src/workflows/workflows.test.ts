import { describe, expect, it } from 'vitest';
import type { ListSchema } from '../lists/model';
import { applyMetadataPatch } from '../lists/document';
import { diskRoot, fakeMetadataBackend } from '../tasks/testing';
import { dueLabel, groupWorkflows, suggestsCompletion, workflowProgress, workflowTiming, type ListMetadata } from './workflowProgress';
import { WorkflowListsRepository, updateWorkflowEntry } from './repository';

const NOW = new Date(2024, 4, 20, 10, 0);
const withStatus = (field: ListSchema['properties'][string]): ListSchema => ({
  type: 'object',
  properties: { id: { type: 'string' }, name: { type: 'string', title: 'Name' }, s: field },
});

describe('progress and buckets', () => {
  it('a boolean Done column with 3 of 4 rows done is 75 %', () => {
    const p = workflowProgress(withStatus({ type: 'boolean', title: 'Done' }), [
      { id: '1', s: true },
      { id: '2', s: true },
      { id: '3', s: true },
      { id: '4', s: false },
    ]);
    expect(p).toEqual({
      statusKey: 's',
      totalRows: 4,
      doneRows: 3,
      percentDone: 75,
      buckets: [
        { value: 'true', label: 'Done', count: 3, done: true },
        { value: 'false', label: 'Not Done', count: 1, done: false },
      ],
    });
  });

  it('a select column counts each row for its first option, and rows without one under "(No status)"', () => {
    const schema = withStatus({
      type: 'array',
      format: 'multi-select',
      title: 'Status',
      options: [
        { value: 'todo', label: 'Todo', color: 'gray' },
        { value: 'doing', label: 'Doing' },
        { value: 'done', label: 'Done' },
      ],
    });
    const p = workflowProgress(schema, [
      { id: '1', s: ['doing', 'todo'] },
      { id: '2', s: ['done'] },
      { id: '3', s: [] },
      { id: '4', s: ['gone'] },
    ]);
    expect(p.buckets.map((b) => [b.label, b.count, b.done])).toEqual([
      ['Todo', 1, false],
      ['Doing', 0, false],
      ['Done', 1, true],
      ['(No status)', 2, false],
    ]);
    expect(p.buckets[0].color).toBe('gray');
    expect([p.doneRows, p.percentDone]).toEqual([1, 25]);
  });

  it.each([
    ['no status column', { type: 'string', title: 'Notes' }, [{ id: '1' }], { totalRows: 1, doneRows: 0, percentDone: 0, buckets: [] }],
    ['no rows', { type: 'boolean', title: 'Done' }, [], { statusKey: 's', totalRows: 0, doneRows: 0, percentDone: 0 }],
    ['2 of 3 rounds to 67', { type: 'boolean', title: 'Done' }, [{ id: '1', s: true }, { id: '2', s: true }, { id: '3' }], { percentDone: 67 }],
  ] as const)('%s', (_n, field, rows, expected) => {
    expect(workflowProgress(withStatus(field), rows)).toMatchObject(expected);
  });

  it('the nudge shows only with every step done, some rows, and not yet complete', () => {
    const all = { totalRows: 2, doneRows: 2, percentDone: 100, buckets: [] };
    expect(suggestsCompletion(all, {})).toBe(true);
    expect(suggestsCompletion(all, { complete: true })).toBe(false);
    expect(suggestsCompletion({ ...all, totalRows: 0, percentDone: 0 }, {})).toBe(false);
  });
});

describe('timing', () => {
  it.each([
    [{ start: '2024-05-10' }, { ageDays: 10, daysUntilDue: undefined, overdue: false }],
    [{ start: '2024-05-10', complete: true, completedAt: '2024-05-13' }, { ageDays: 3, overdue: false }],
    [{ due: '2024-05-19' }, { daysUntilDue: -1, overdue: true }],
    [{ due: '2024-05-19', complete: true }, { daysUntilDue: -1, overdue: false }],
  ])('%#', (metadata, expected) => expect(workflowTiming(metadata, NOW)).toMatchObject(expected));

  it.each([
    [0, 'Due today'],
    [1, 'Due tomorrow'],
    [5, 'Due in 5d'],
    [-1, 'Overdue 1d'],
  ])('due label of %i days', (days, label) => expect(dueLabel(days)).toBe(label));
});

describe('metadata patches', () => {
  const doc = { tags: [], markdown: '', rows: [], metadata: { kind: 'workflow', attachmentsFolder: 'files' } };
  it('ticking Complete dates it today, unticking removes the date, ticking on a later day re-dates it', () => {
    const ticked = applyMetadataPatch(doc, { complete: true }, NOW);
    expect(ticked.metadata).toEqual({ kind: 'workflow', attachmentsFolder: 'files', complete: true, completedAt: '2024-05-20' });
    const unticked = applyMetadataPatch(ticked, { complete: false }, NOW);
    expect(unticked.metadata).toEqual({ kind: 'workflow', attachmentsFolder: 'files', complete: false });
    expect(applyMetadataPatch(unticked, { complete: true }, new Date(2024, 4, 22)).metadata?.completedAt).toBe('2024-05-22');
  });
  it('removing the last key removes the metadata', () => {
    expect('metadata' in applyMetadataPatch({ ...doc, metadata: { kind: 'workflow' } }, { kind: undefined }, NOW)).toBe(false);
  });
});

describe('the workflows panel groups', () => {
  const entry = (name: string, metadata: ListMetadata, percentDone = 0) => ({ name, metadata, progress: { percentDone } });
  it('overdue, active and complete, each in its order; empty groups left out', () => {
    const groups = groupWorkflows(
      [
        entry('b', {}, 50),
        entry('a', {}, 50),
        entry('late', { due: '2024-05-19' }),
        entry('c', {}, 90),
        entry('old', { complete: true, completedAt: '2024-05-01' }),
        entry('undated', { complete: true }),
        entry('new', { complete: true, completedAt: '2024-05-18' }),
      ],
      NOW,
      'en',
    );
    expect(groups.map((g) => [g.label, g.entries.map((e) => e.name)])).toEqual([
      ['Overdue', ['late']],
      ['Active', ['c', 'a', 'b']],
      ['Complete', ['new', 'old', 'undated']],
    ]);
    expect(groupWorkflows([entry('x', {})], NOW).map((g) => g.label)).toEqual(['Active']);
  });
});

describe('workflow lists file', () => {
  const schema = withStatus({ type: 'boolean', title: 'Done' });
  it('a tracked list is upserted last; an untracked one is removed; overlapping updates both land', async () => {
    const repo = new WorkflowListsRepository(diskRoot(fakeMetadataBackend().invoke), () => NOW);
    const tracked = { metadata: { kind: 'workflow', start: '2024-05-01' }, rows: [{ id: '1', s: true }] };
    await Promise.all([
      updateWorkflowEntry(repo, 'A', 'A', schema, tracked),
      updateWorkflowEntry(repo, 'B', 'B', schema, tracked),
      updateWorkflowEntry(repo, 'C', 'C', schema, tracked),
    ]);
    await updateWorkflowEntry(repo, 'A', 'A', schema, tracked);
    await updateWorkflowEntry(repo, 'B', 'B', schema, { metadata: {}, rows: [] });
    const entries = await repo.read();
    expect(entries.map((e) => e.listId)).toEqual(['C', 'A']);
    expect(entries[1]).toMatchObject({ name: 'A', metadata: { kind: 'workflow' }, progress: { percentDone: 100 }, updatedAt: NOW.toISOString() });
    await repo.renameListId('C', 'D', 'Dee');
    await repo.removeByPrefix('A');
    expect((await repo.read()).map((e) => [e.listId, e.name])).toEqual([['D', 'Dee']]);
  });
});
