import { describe, expect, it } from 'vitest';
import type { HistoryEntry } from '../lists/document';
import type { ListSchema } from '../lists/model';
import {
  addComment,
  addReply,
  commentTimeline,
  deleteComment,
  describeHistoryEntry,
  editComment,
  emptyDocumentComments,
  formatHistoryValue,
  newComment,
  removeCommentAnchor,
  toggleCommentResolved,
  type Comment,
} from './comments';
import { COMMENTS_CHANGED_TEXT, WorkbookCommentsRepository } from './repository';

const c = (id: string, extra: Partial<Comment> = {}): Comment => ({
  id,
  author: 'p1',
  content: id,
  createdAt: '2024-05-01T10:00:00.000Z',
  replies: [],
  ...extra,
});

// One thread with a reply, one without a replies key (as an older file may hold), one row comment
// carrying a key this page does not know.
const base = (): Comment[] => [
  c('a', { replies: [c('a1')] }),
  { id: 'b', author: '', content: 'b', createdAt: 'x' },
  c('r', { targetId: 'row-1', custom: { kept: true } }),
];

describe('comment operations', () => {
  const reply = c('new-reply');
  const cases: [string, (list: Comment[]) => Comment[], (out: Comment[]) => void][] = [
    ['add appends', (l) => addComment(l, c('z')), (out) => expect(out.map((x) => x.id)).toEqual(['a', 'b', 'r', 'z'])],
    ['reply appends to the thread', (l) => addReply(l, 'a', reply), (out) => expect(out[0].replies?.map((x) => x.id)).toEqual(['a1', 'new-reply'])],
    ['reply to a comment without replies creates the list', (l) => addReply(l, 'b', reply), (out) => expect(out[1].replies).toEqual([reply])],
    ['reply to a reply adds nothing', (l) => addReply(l, 'a1', reply), (out) => expect(out).toEqual(base())],
    ['resolve sets resolved', (l) => toggleCommentResolved(l, 'b'), (out) => expect(out[1].resolved).toBe(true)],
    ['resolve twice keeps the key, false', (l) => toggleCommentResolved(toggleCommentResolved(l, 'b'), 'b'), (out) => expect(out[1]).toHaveProperty('resolved', false)],
    ['resolve a reply', (l) => toggleCommentResolved(l, 'a1'), (out) => expect(out[0].replies?.[0].resolved).toBe(true)],
    ['edit a comment', (l) => editComment(l, 'r', '  new text '), (out) => expect(out[2]).toMatchObject({ content: 'new text', targetId: 'row-1', custom: { kept: true } })],
    ['edit a reply', (l) => editComment(l, 'a1', 'changed'), (out) => expect(out[0].replies?.[0].content).toBe('changed')],
    ['edit with a blank text changes nothing', (l) => editComment(l, 'a', '   '), (out) => expect(out).toEqual(base())],
    ['delete a thread takes its replies', (l) => deleteComment(l, 'a'), (out) => expect(out.map((x) => x.id)).toEqual(['b', 'r'])],
    ['delete a reply keeps the thread', (l) => deleteComment(l, 'a1'), (out) => expect(out[0]).toMatchObject({ id: 'a', replies: [] })],
    ['delete an unknown id changes nothing', (l) => deleteComment(l, 'nope'), (out) => expect(out).toEqual(base())],
  ];
  it.each(cases)('%s, leaving its input as it was', (_name, run, check) => {
    const input = base();
    const out = run(input);
    check(out);
    expect(input).toEqual(base());
  });

  it('makes new comments with a UUID, the author, a UTC time and the row only when given', () => {
    const made = newComment('p1', 'Hello', 'row-9');
    expect(made.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect(made).toMatchObject({ author: 'p1', content: 'Hello', targetId: 'row-9', replies: [] });
    expect(made.createdAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect('targetId' in newComment('', 'x')).toBe(false);
    expect(emptyDocumentComments('doc-1')).toEqual({ version: 1, documentId: 'doc-1', comments: [] });
  });

  it('removes every anchor of a comment and keeps the highlighted text', () => {
    const md = 'A <span data-vorn-comment="k.1">marked\ntext</span> and <span  data-vorn-comment=\'k.1\'>again</span>, <span data-vorn-comment="k21">other</span>';
    expect(removeCommentAnchor(md, 'k.1')).toBe('A marked\ntext and again, <span data-vorn-comment="k21">other</span>');
  });
});

describe('row history merged with comments', () => {
  const h = (id: string, at: string, by = 'p2'): HistoryEntry => ({ id, rowId: 'row-1', at, by, via: 'self-declared', kind: 'updated', changes: [] });
  it.each([
    [
      'by time, a comment first when times are equal',
      [c('c1', { createdAt: new Date(2024, 4, 1, 10, 0).toISOString() }), c('c2', { createdAt: new Date(2024, 4, 1, 9, 0).toISOString() })],
      [h('h1', '2024-05-01T10:00'), h('h2', '2024-05-01T08:30')],
      ['h2', 'c2', 'c1', 'h1'],
    ],
    [
      'comments of the HTTP interface (RFC 3339, 8-character ids) among the page\'s own',
      [c('Xy12Ab34', { createdAt: '2024-05-01T12:00:00.5Z', author: 'Agent' }), c('page', { createdAt: '2024-05-01T11:00:00.000Z' })],
      [],
      ['page', 'Xy12Ab34'],
    ],
    ['unreadable times count as the earliest', [c('late'), c('bad', { createdAt: 'soon' })], [h('hbad', 'whenever')], ['bad', 'hbad', 'late']],
  ])('%s', (_name, comments, history, order) => {
    expect(commentTimeline(comments, history).map((e) => (e.kind === 'comment' ? e.comment.id : e.entry.id))).toEqual(order);
  });
});

describe('history texts', () => {
  const schema = {
    properties: {
      status: { type: 'array', format: 'single-select', title: 'Status', options: [{ value: 'todo', label: 'To do' }, { value: 'done', label: 'Done' }] },
      tags: { type: 'array', format: 'multi-select', title: 'Tags', options: [{ value: 'a', label: 'Alpha' }] },
      owner: { type: 'array', format: 'single-select', optionsSource: 'participants', title: 'Owner' },
      name: { type: 'string', title: 'Name' },
    },
  } as unknown as ListSchema;
  const participants = [{ id: 'p1', name: 'Ann', email: 'ann@ex.com' }];
  it.each([
    ['an option by its label', 'todo', 'status', 'To do'],
    ['nothing', null, 'status', '—'],
    ['an empty text', '', 'name', '—'],
    ['options of a multi-select, unknown ones as text', ['a', 'zz'], 'tags', 'Alpha, zz'],
    ['an empty list', [], 'tags', '—'],
    ['a participant by name', 'p1', 'owner', 'Ann'],
    ['a list of a plain column', ['x', 'y'], 'name', 'x, y'],
    ['a number', 3, 'name', '3'],
  ])('formats %s', (_name, value, key, text) => {
    expect(formatHistoryValue(value, schema.properties[key as string], participants)).toBe(text);
  });

  it('describes changes, creations and deletions', () => {
    const entry = (kind: HistoryEntry['kind'], changes: HistoryEntry['changes'] = []): HistoryEntry => ({ id: 'h', rowId: 'r', at: '', by: '', via: 'self-declared', kind, changes });
    expect(describeHistoryEntry(entry('created'))).toBe('created this row');
    expect(describeHistoryEntry(entry('deleted'))).toBe('deleted this row');
    expect(
      describeHistoryEntry(
        entry('updated', [
          { key: 'status', title: 'Status', from: 'todo', to: null },
          { key: 'name', title: 'Name', from: 'a', to: 'b' },
        ]),
        schema,
      ),
    ).toBe('Status: To do → —; Name: a → b');
  });
});

describe('the comments repository', () => {
  // A file that a second writer (the HTTP interface) changes between the page's read and write.
  function fakeBackEnd(interfere: number) {
    let file: unknown = null;
    let writes = 0;
    const calls: string[] = [];
    const invoke = async <T,>(cmd: string, args?: Record<string, unknown>): Promise<T> => {
      calls.push(cmd);
      if (cmd === 'vorn_read_workbook_comments') {
        const read = file;
        if (writes < interfere) {
          writes++;
          const current = (file as { comments: Comment[] } | null)?.comments ?? [];
          file = { version: 1, documentId: 'doc-1', comments: [...current, c(`http-${writes}`, { targetId: 'row-1' })] };
        }
        return structuredClone(read) as T;
      }
      const expected = args?.expected;
      const now = file ?? emptyDocumentComments('doc-1');
      if (expected !== undefined && JSON.stringify(expected) !== JSON.stringify(now)) throw COMMENTS_CHANGED_TEXT;
      file = args?.comments;
      return null as T;
    };
    return { invoke, file: () => file as { comments: Comment[] }, calls };
  }

  it('keeps a comment the HTTP interface added between the read and the write', async () => {
    const back = fakeBackEnd(2);
    const repo = new WorkbookCommentsRepository(back.invoke, '/s');
    const written = await repo.update('doc-1', (list) => addComment(list, c('mine', { targetId: 'row-1' })));
    expect(back.file().comments.map((x) => x.id)).toEqual(['http-1', 'http-2', 'mine']);
    expect(written.comments.map((x) => x.id)).toEqual(['http-1', 'http-2', 'mine']);
    expect(back.calls.filter((x) => x === 'vorn_write_workbook_comments')).toHaveLength(3);
  });

  it('gives up after a few refusals and passes other failures on at once', async () => {
    const back = fakeBackEnd(100);
    await expect(new WorkbookCommentsRepository(back.invoke, '/s').update('doc-1', (l) => l)).rejects.toBe(COMMENTS_CHANGED_TEXT);
    const failing = async () => {
      throw 'Permission denied';
    };
    await expect(new WorkbookCommentsRepository(failing, '/s').update('doc-1', (l) => l)).rejects.toBe('Permission denied');
  });
});
