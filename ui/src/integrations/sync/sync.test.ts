import { describe, expect, it, vi } from 'vitest';
import { syncHash } from './syncHash';
import { airtableFieldsByName, airtableValueToLocal, changedAirtableFields, columnsByTitle, localValueToAirtable, rowToAirtableFields, writableValues } from './airtableValues';
import { runAirtableSync } from './airtableSync';
import { laterPass, noNewMessages, runSlackSync, slackConversationLabel, unmatchedRows, type SlackCalls } from './slackSync';
import { syncOutcome } from './outcome';
import { RunGuard, type SyncEnvironment, type SyncRunResult } from './syncConfig';

describe('syncHash', () => {
  it.each([
    // 32-bit FNV-1a over the UTF-16 code units of the canonical text, lower-case hex, no leading zeros.
    [{ b: [true, null], a: 1 }, 'c1201ca'],
    [{ name: 'Zoë 😀' }, '13194637'],
  ])('%o', (value, hash) => {
    expect(syncHash(value)).toBe(hash);
  });

  it('ignores key order at every depth and keeps keys whose value is absent', () => {
    expect(syncHash({ a: 1, b: { c: 2, d: [1, { e: 3, f: 4 }] } })).toBe(syncHash({ b: { d: [1, { f: 4, e: 3 }], c: 2 }, a: 1 }));
    expect(syncHash({ a: 1, b: undefined })).not.toBe(syncHash({ a: 1 }));
    expect(syncHash({ a: 1, b: undefined })).toBe(syncHash({ a: 1, b: null }));
  });
});

describe('unit conversions', () => {
  const percent = { id: 'f', name: 'Share', type: 'percent' };
  const duration = { id: 'f', name: 'Time', type: 'duration' };
  const number = { type: 'number', format: 'percentage' };
  it.each([
    [percent, 0.25, 25],
    [duration, 5400, 90],
  ])('%o: %s from Airtable is %s in the list, and back', (field, remote, local) => {
    expect(airtableValueToLocal(remote, field, number)).toBe(local);
    expect(localValueToAirtable(local, field, number)).toBe(remote);
  });
});

describe('a row against its record', () => {
  const fields = airtableFieldsByName([
    { id: 'f1', name: 'Name', type: 'singleLineText' },
    { id: 'f2', name: 'Done', type: 'checkbox' },
    { id: 'f3', name: 'Time', type: 'duration', options: { durationFormat: 'h:mm:ss' } },
    { id: 'f4', name: 'Count', type: 'number', options: { precision: 0 } },
    { id: 'f5', name: 'Twice', type: 'formula', options: { result: { type: 'number' } } },
    { id: 'f6', name: 'Team', type: 'multipleRecordLinks' },
  ]);
  const titles = columnsByTitle({
    properties: {
      id: { type: 'string', title: 'Id' },
      name: { type: 'string', title: 'Name' },
      done: { type: 'boolean', title: 'Done' },
      time: { type: 'number', format: 'duration', title: 'Time' },
      count: { type: 'number', format: 'integer', title: 'Count' },
      twice: { type: 'number', title: 'Twice', computed: { kind: 'formula', expression: 'time * 2' } },
      team: { type: 'string', title: 'Team' },
    },
  });
  // Airtable leaves empty fields out; 5,407 s is 90 whole minutes in the list.
  const record = { id: 'rec1', fields: { Name: 'Ann', Time: 5407, Twice: 10814 } };
  it.each([
    ['as imported', { id: 'r', name: 'Ann', time: 90 }, []],
    ['after a save filled in the defaults', { id: 'r', name: 'Ann', time: 90, done: false, count: 0, team: '' }, []],
    ['with the title edited', { id: 'r', name: 'Anna', time: 90, done: false }, ['Name']],
    ['with the box ticked and a count', { id: 'r', name: 'Ann', time: 90, done: true, count: 3 }, ['Done', 'Count']],
    ['with the duration changed', { id: 'r', name: 'Ann', time: 95 }, ['Time']],
  ])('%s: changed fields %j', (_what, row, changed) => {
    expect(changedAirtableFields(row, record, titles, fields)).toEqual(changed);
  });

  it('holds the same hash for an empty box and an unticked one, and sends no computed or link field', () => {
    expect(syncHash(writableValues({ id: 'r', name: 'Ann', done: false, count: 0 }, titles, fields))).toBe(
      syncHash(writableValues({ id: 'r', name: 'Ann' }, titles, fields)),
    );
    expect(Object.keys(rowToAirtableFields({ id: 'r', name: 'Ann' }, titles, fields))).toEqual(['Name', 'Done', 'Time', 'Count']);
  });
});

describe('a Slack conversation as the user knows it', () => {
  const ann = { id: 'U1', name: 'ann', profile: { real_name: 'Ann Lee' } };
  it.each([
    [{ id: 'C1', name: 'general' }, [], '#general'],
    [{ id: 'C2', name: 'secret', is_private: true }, [], 'secret'],
    [{ id: 'D1', is_im: true, user: 'U1' }, [ann], 'Direct message with Ann Lee'],
    [{ id: 'D1', is_im: true, user: 'U1' }, [], 'Direct message'],
  ])('%o', (conversation, users, label) => {
    expect(slackConversationLabel(conversation, users)).toBe(label);
  });
});

describe('what a run tells the user', () => {
  it.each([
    ['Slack in the background, 280 new', 'slack', { proposedToLocal: 4, warnings: [laterPass(280)], waiting: 270 }, false, ['warning', [laterPass(280), '270 messages still wait: Sync now reads the next 10.']]],
    ['Slack in the background, nothing new', 'slack', { proposedToLocal: 0, warnings: [noNewMessages] }, false, null],
    ['Slack in the background, rows that fit no column', 'slack', { proposedToLocal: 0, warnings: [unmatchedRows(2, ['Nope'])] }, false, ['warning', [unmatchedRows(2, ['Nope'])]]],
    ['Slack now, nothing new', 'slack', { proposedToLocal: 0, warnings: [noNewMessages] }, true, ['warning', [noNewMessages]]],
    ['Slack now, rows proposed and more waiting', 'slack', { proposedToLocal: 3, warnings: [], waiting: 5 }, true, ['warning', ['3 rows from Slack wait for your review.', '5 messages still wait: Sync now reads the next 5.']]],
    ['Airtable in the background, pushed', 'airtable', { proposedToLocal: 0, pushedToRemote: 1, warnings: [] }, false, null],
    ['Airtable now, pushed', 'airtable', { proposedToLocal: 0, pushedToRemote: 2, warnings: [] }, true, ['info', ['Pushed 2 local change(s) to Airtable. Nothing new to bring in.']]],
    ['Airtable now, nothing', 'airtable', { proposedToLocal: 0, pushedToRemote: 0, warnings: [] }, true, ['info', ['Nothing to sync — already up to date.']]],
  ] as const)('%s', (_what, connector, result, manual, expected) => {
    const told = syncOutcome(connector, { ...result, warnings: [...result.warnings] }, manual);
    expect(told && [told.tone, told.lines]).toEqual(expected);
  });
});

function environment(config: unknown): { env: SyncEnvironment; invoke: ReturnType<typeof vi.fn> } {
  const invoke = vi.fn(async (cmd: string) => (cmd === 'vorn_read_workbook_sync_config' ? config : null));
  const env: SyncEnvironment = {
    invoke: invoke as unknown as SyncEnvironment['invoke'],
    isDesktop: () => true,
    requireAppDir: async () => '/app',
    workbookPathForContentDir: () => '/w.vorn',
    markSessionDirty: () => {},
    saveSession: async () => [],
    now: () => new Date('2026-01-01T00:00:00Z'),
    newRowId: () => 'new',
  };
  return { env, invoke };
}
const request = { contentDir: '/session', libraryId: 'lib', docId: 'doc', source: 'test' };
const noSlack: SlackCalls = { getHistory: vi.fn(), loadUsers: vi.fn(), extract: vi.fn() };

describe('run guard', () => {
  it.each([
    ['no settings', null],
    ['settings of the other connector', { version: 1, connector: 'slack', enabled: true }],
  ])('Airtable: %s is not-configured after the settings read alone', async (_name, config) => {
    const { env, invoke } = environment(config);
    expect(await runAirtableSync(env, request, { mayPush: true })).toEqual({
      skipped: 'not-configured',
      proposedToLocal: 0,
      pushedToRemote: 0,
      warnings: [],
    });
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['vorn_read_workbook_sync_config']);
  });

  it('Slack: an Airtable list is not-configured', async () => {
    const { env } = environment({ version: 1, connector: 'airtable', enabled: true, remote: {}, links: [] });
    expect(await runSlackSync(env, noSlack, request, { mayRead: true })).toMatchObject({ skipped: 'not-configured', proposedToLocal: 0 });
  });

  it('answers already-running for a second run of one list, and runs again once the first ended', async () => {
    const guard = new RunGuard();
    let finish!: () => void;
    const busy: SyncRunResult = { skipped: 'already-running', proposedToLocal: 0, warnings: [] };
    const first = guard.run('/s', 'doc', busy, () => new Promise((r) => (finish = () => r({ proposedToLocal: 1, warnings: [] }))));
    expect(await guard.run('/s', 'doc', busy, async () => ({ proposedToLocal: 2, warnings: [] }))).toBe(busy);
    // Another list runs meanwhile.
    expect(await guard.run('/s', 'other', busy, async () => ({ proposedToLocal: 3, warnings: [] }))).toEqual({ proposedToLocal: 3, warnings: [] });
    finish();
    expect(await first).toEqual({ proposedToLocal: 1, warnings: [] });
    expect(await guard.run('/s', 'doc', busy, async () => ({ proposedToLocal: 4, warnings: [] }))).toEqual({ proposedToLocal: 4, warnings: [] });
  });

  it('lets a new run through after a failed one', async () => {
    const guard = new RunGuard();
    const busy: SyncRunResult = { skipped: 'already-running', proposedToLocal: 0, warnings: [] };
    await expect(guard.run('/s', 'doc', busy, async () => Promise.reject(new Error('boom')))).rejects.toThrow('boom');
    expect(await guard.run('/s', 'doc', busy, async () => ({ proposedToLocal: 1, warnings: [] }))).toEqual({ proposedToLocal: 1, warnings: [] });
  });
});
