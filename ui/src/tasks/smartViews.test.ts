import { describe, expect, it } from 'vitest';
import { buildSmartViews, dateLabel, smartView, smartViewSize, updateSmartViews, viewCount, type BuiltViews } from './smartViews';
import { notificationsFor, runTaskNotifier, triggerTime, type NotifierDeps } from './notifier';
import type { TaskIndexEntry } from './taskIndex';

const NOW = new Date(2024, 4, 20, 10, 0); // a Monday
const task = (rowId: string, more: Partial<TaskIndexEntry> = {}): TaskIndexEntry => ({ listId: 'L', rowId, title: rowId, ...more });
const ids = (groups: { label?: string; tasks: TaskIndexEntry[] }[]) => groups.map((g) => [g.label ?? '', g.tasks.map((t) => t.rowId)]);

describe('smart views', () => {
  const entries = [
    task('yesterday', { due: '2024-05-19' }),
    task('myday', { tags: ['my day'], due: '2024-05-25' }),
    task('today', { reminder: '2024-05-20T08:00' }),
    task('tomorrow', { due: '2024-05-21', important: true }),
    task('week', { due: '2024-05-27' }),
    task('later', { due: '2024-05-28' }),
    task('starred', { important: true }),
    task('done', { done: true, completedAt: '2024-05-18', due: '2024-05-01' }),
    task('done2', { done: true, completedAt: '2024-05-19' }),
    task('undated-done', { done: true }),
  ];
  const views = buildSmartViews(entries, NOW, 'en');
  it.each([
    ['today', [['', ['myday']], ['Suggestions', ['yesterday', 'today']]]],
    ['important', [['', ['tomorrow', 'starred']]]],
    [
      'planned',
      [
        ['Overdue', ['yesterday']],
        ['Today', ['today']],
        ['Tomorrow', ['tomorrow']],
        ['This week', ['myday', 'week']],
        ['Later', ['later']],
      ],
    ],
    ['completed', [['', ['done2', 'done']]]],
  ] as const)('%s', (view, expected) => expect(ids(views[view])).toEqual(expected));

  it('inside a group: dated first, earlier first, important first on the same date, then the title', () => {
    const [group] = buildSmartViews(
      [task('b', { important: true }), task('a', { important: true }), task('z', { important: true, due: '2024-06-01' }), task('y', { important: true, due: '2024-06-01' })],
      NOW,
      'en',
    ).important;
    expect(group.tasks.map((t) => t.rowId)).toEqual(['y', 'z', 'a', 'b']);
    const [sameDay] = buildSmartViews([task('plain', { due: '2024-06-01' }), task('star', { due: '2024-06-01', important: true })], NOW, 'en').planned;
    expect(sameDay.tasks.map((t) => t.rowId)).toEqual(['star', 'plain']);
  });

  it('tasks equal in every key are ordered by list id, then row id; completed ones of a day by title', () => {
    const same = { title: 'Pay', due: '2024-06-01' };
    const [group] = buildSmartViews([task('r2', { ...same, listId: 'B' }), task('r9', same), task('r1', { ...same, listId: 'B' })], NOW, 'en').planned;
    expect(group.tasks.map((t) => `${t.listId}/${t.rowId}`)).toEqual(['B/r1', 'B/r2', 'L/r9']);
    const day = { done: true as const, completedAt: '2024-05-19' };
    const [completed] = buildSmartViews([task('b', day), task('a', day), task('c', { ...day, completedAt: '2024-05-20' })], NOW, 'en').completed;
    expect(completed.tasks.map((t) => t.rowId)).toEqual(['c', 'a', 'b']);
  });

  describe('built again from the views before', () => {
    const SMART_VIEW_IDS = ['today', 'important', 'planned', 'completed'] as const;
    const viewsOf = (built: BuiltViews) => Object.fromEntries(SMART_VIEW_IDS.map((view) => [view, smartView(built, view)]));
    const other = Array.from({ length: 40 }, (_, i) => task(`o${i}`, { listId: 'O', title: `Task ${i % 7}`, due: `2024-05-${String(15 + (i % 10)).padStart(2, '0')}`, important: i % 5 === 0 ? true : undefined }));
    const base = [...entries, ...other];
    const cases: [string, (e: TaskIndexEntry[]) => TaskIndexEntry[]][] = [
      ['a task ticked done', (e) => e.map((t) => (t.rowId === 'yesterday' ? { ...t, done: true, completedAt: '2024-05-20' } : t))],
      ['a task marked important', (e) => e.map((t) => (t.rowId === 'o3' ? { ...t, important: true } : t))],
      ['a task removed', (e) => e.filter((t) => t.rowId !== 'o7')],
      ['a task added with a title and date another list has', (e) => [...e, task('n1', { listId: 'A', title: 'Task 2', due: '2024-05-17' })]],
      ['a list rebuilt to the end, unchanged', (e) => [...e.filter((t) => t.listId !== 'L'), ...e.filter((t) => t.listId === 'L')]],
      ['twenty tasks moved to other dates', (e) => e.map((t) => (t.listId === 'O' && Number(t.rowId.slice(1)) < 20 ? { ...t, due: '2024-05-23' } : t))],
      ['every task changed', (e) => e.map((t) => ({ ...t, title: `${t.title}!` }))],
    ];
    it.each(cases)('%s', (_, change) => {
      // With every view sorted before the change, and with only the today view.
      for (const shown of [SMART_VIEW_IDS, ['today'] as const]) {
        const before = updateSmartViews(null, base, NOW, 'en');
        for (const view of shown) smartView(before, view);
        const next = change(base);
        const after = updateSmartViews(before, next, NOW, 'en');
        expect(viewsOf(after)).toEqual(buildSmartViews(next, NOW, 'en'));
        expect(viewsOf(before)).toEqual(buildSmartViews(base, NOW, 'en'));
        expect(SMART_VIEW_IDS.map((view) => smartViewSize(after, view))).toEqual(SMART_VIEW_IDS.map((view) => viewCount(smartView(after, view))));
      }
    });

    it('a new day sorts everything again', () => {
      const before = updateSmartViews(null, base, NOW, 'en');
      const tomorrow = new Date(2024, 4, 21, 9, 0);
      expect(viewsOf(updateSmartViews(before, base, tomorrow, 'en'))).toEqual(buildSmartViews(base, tomorrow, 'en'));
    });
  });

  it('an empty today view has no suggestions group; counts add the groups up', () => {
    const empty = buildSmartViews([], NOW);
    expect(ids(empty.today)).toEqual([['', []]]);
    expect(viewCount(views.planned)).toBe(6);
  });

  it.each([
    ['2024-05-20', 'Today'],
    ['2024-05-21T09:30', 'Tomorrow'],
    ['2024-05-19', 'Yesterday'],
    ['2024-05-23', 'Thursday'],
    ['2024-05-27', '27 May'],
    ['2023-12-01', '1 Dec 2023'],
    ['soon', 'soon'],
  ])('date label of %s', (text, label) => expect(dateLabel(text, NOW, 'en-GB')).toBe(label));
});

describe('reminders', () => {
  function harness(entries: TaskIndexEntry[], { granted = true, grantOnRequest = true } = {}) {
    const stored = new Map<string, string>();
    const sent: { title: string; body: string }[] = [];
    const asked: string[] = [];
    let now = NOW;
    const deps: NotifierDeps = {
      libraryPath: '/lib',
      readTaskLists: async () => [{ listId: 'L' }],
      readTaskIndex: async () => entries,
      notifications: {
        isPermissionGranted: async () => granted,
        requestPermission: async () => {
          asked.push('request');
          return grantOnRequest ? 'granted' : 'denied';
        },
        notify: async (m) => void sent.push(m),
      },
      store: { read: (k) => stored.get(k) ?? null, write: (k, v) => void stored.set(k, v) },
      now: () => now,
    };
    return { deps, sent, asked, stored, setNow: (d: Date) => (now = d) };
  }

  it('four tasks due: one summary; a second run: nothing', async () => {
    const h = harness([task('a', { due: '2024-05-19' }), task('b', { due: '2024-05-20' }), task('c', { reminder: '2024-05-20T09:59' }), task('d', { due: '2024-05-01', reminder: '2024-05-25' }), task('e', { done: true, due: '2024-05-01' })]);
    await runTaskNotifier(h.deps);
    expect(h.sent).toEqual([{ title: 'Tasks due', body: "4 tasks have a due or reminder date that's arrived." }]);
    await runTaskNotifier(h.deps);
    expect(h.sent).toHaveLength(1);
  });

  it('three due: three notifications with the title and "Due" or "Reminder"', () => {
    expect(notificationsFor([{ entry: task('Pay'), trigger: 'due' }, { entry: task('Call'), trigger: 'reminder' }, { entry: task('Mail'), trigger: 'due' }])).toEqual([
      { title: 'Pay', body: 'Due' },
      { title: 'Call', body: 'Reminder' },
      { title: 'Mail', body: 'Due' },
    ]);
  });

  it('a date without a time of day arrives at 09:00, once; a changed date notifies again', async () => {
    const h = harness([task('a', { due: '2024-05-20' })]);
    h.setNow(new Date(2024, 4, 20, 8, 59));
    await runTaskNotifier(h.deps);
    expect(h.sent).toEqual([]);
    h.setNow(new Date(2024, 4, 20, 9, 0));
    await runTaskNotifier(h.deps);
    await runTaskNotifier(h.deps);
    expect(h.sent).toEqual([{ title: 'a', body: 'Due' }]);
    const moved = harness([task('a', { due: '2024-05-19' })]);
    moved.stored.set('vorn.tasks.notified./lib', JSON.stringify(['L|a|due|2024-05-20']));
    await runTaskNotifier(moved.deps);
    expect(moved.sent).toEqual([{ title: 'a', body: 'Due' }]);
  });

  it('a denied permission records nothing, so the next run asks again', async () => {
    const h = harness([task('a', { due: '2024-05-19' })], { granted: false, grantOnRequest: false });
    await runTaskNotifier(h.deps);
    await runTaskNotifier(h.deps);
    expect(h.sent).toEqual([]);
    expect(h.asked).toEqual(['request', 'request']);
    expect(h.stored.size).toBe(0);
  });

  it('keys older than 90 days are dropped; unreadable values stay', async () => {
    const h = harness([task('a', { due: '2024-05-19' })]);
    h.stored.set('vorn.tasks.notified./lib', JSON.stringify(['L|x|due|2024-01-01', 'L|y|due|2024-03-01', 'L|z|due|someday']));
    await runTaskNotifier(h.deps);
    expect(JSON.parse(h.stored.get('vorn.tasks.notified./lib') ?? '[]')).toEqual(['L|y|due|2024-03-01', 'L|z|due|someday', 'L|a|due|2024-05-19']);
  });

  it.each([
    ['2024-05-20', new Date(2024, 4, 20, 9, 0)],
    ['2024-05-20T18:30', new Date(2024, 4, 20, 18, 30)],
    ['2024-05-20T18:30Z', new Date(Date.UTC(2024, 4, 20, 18, 30))],
    ['whenever', null],
  ])('trigger time of %s', (text, expected) => expect(triggerTime(text)).toEqual(expected));
});
