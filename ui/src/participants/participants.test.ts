import { describe, expect, it, vi } from 'vitest';
import type { Library } from '../foundation';
import { stableId } from '../foundation/ids';
import { DUPLICATE_EMAIL_TEXT, ParticipantsRepository, importEntries, importReportText, participantsFileText, type JsonStore } from './repository';
import { maskedKey } from './access';

const local: Library = { id: 'L1', name: 'Lib', path: '/lib' };

// participants.json of a local library behind the two commands.
function localRepository(initial = '{"version":1,"participants":[]}') {
  let file = initial;
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    if (cmd === 'vorn_read_participants') return file;
    if (cmd === 'vorn_write_participants') file = String(args?.data);
    return null;
  });
  const store: JsonStore = { read: () => null, write: () => {} };
  const repo = new ParticipantsRepository(store, local, {
    isDesktop: () => true,
    invoke: invoke as never,
    readRemote: async () => null,
    writeRemote: async () => null,
    stableId,
    warn: vi.fn(),
  });
  return { repo, file: () => file, invoke };
}

describe('participants', () => {
  it('creates a participant with the trimmed e-mail and its stable id, and refuses the same e-mail again', async () => {
    const { repo, file } = localRepository();
    const ann = await repo.createParticipant('Ann', ' Ann@Ex.com ');
    expect(ann).toEqual({ id: await stableId('Ann@Ex.com'), name: 'Ann', email: 'Ann@Ex.com' });
    expect(ann.id).toBe(await stableId('ann@ex.com'));
    expect(file()).toBe(participantsFileText([ann]));
    await expect(repo.createParticipant('Other Ann', 'ann@ex.COM')).rejects.toThrow(DUPLICATE_EMAIL_TEXT);
    expect(JSON.parse(file()).participants).toHaveLength(1);
  });

  it('imports new addresses once and counts duplicates and blank ones as skipped', async () => {
    const { repo, file } = localRepository();
    await repo.createParticipant('Ann', 'ann@ex.com');
    const entries = importEntries(
      JSON.stringify({
        participants: [
          { name: 'Bob', email: ' bob@ex.com' },
          { name: 'Ann again', email: 'ANN@ex.com' },
          { name: 'Blank', email: '  ' },
          { name: 'Bob twice', email: 'Bob@Ex.com' },
          { name: 'No e-mail' },
        ],
      }),
    );
    const report = await repo.importParticipants(entries);
    expect(report).toEqual({ added: 1, skipped: 4 });
    expect(importReportText(report)).toBe('Imported 1 participant, skipped 4 duplicates.');
    expect(JSON.parse(file()).participants.map((p: { email: string }) => p.email)).toEqual(['ann@ex.com', 'bob@ex.com']);
  });

  it.each([
    ['{}', { added: 0, skipped: 0 }, 'Imported 0 participants, skipped 0 duplicates.'],
    ['{"participants":[{"name":"A","email":"a@x"},{"name":"B","email":"b@x"}]}', { added: 2, skipped: 0 }, 'Imported 2 participants, skipped 0 duplicates.'],
    ['{"participants":[{"name":"A","email":""}]}', { added: 0, skipped: 1 }, 'Imported 0 participants, skipped 1 duplicate.'],
  ])('imports %s', async (text, report, message) => {
    const { repo, invoke } = localRepository();
    expect(await repo.importParticipants(importEntries(text))).toEqual(report);
    expect(importReportText(report)).toBe(message);
    // Nothing is written when nothing was added.
    expect(invoke.mock.calls.some(([cmd]) => cmd === 'vorn_write_participants')).toBe(report.added > 0);
  });

  it('renames and deletes by id, and reads an unreadable file as no participants', async () => {
    const { repo } = localRepository();
    const ann = await repo.createParticipant('Ann', 'ann@ex.com');
    expect(await repo.updateParticipant(ann.id, 'Annie')).toEqual([{ ...ann, name: 'Annie' }]);
    expect(await repo.deleteParticipant(ann.id)).toEqual([]);
    const broken = localRepository('{oops');
    expect(await broken.repo.getParticipants()).toEqual([]);
  });

  it('chooses its storage by the library and the shell', () => {
    const store: JsonStore = { read: () => null, write: () => {} };
    const ports = (desktop: boolean) => ({
      isDesktop: () => desktop,
      invoke: vi.fn() as never,
      readRemote: async () => null,
      writeRemote: async () => null,
      stableId,
      warn: vi.fn(),
    });
    const remote: Library = { ...local, kind: 'remote', remote: { accountId: 'a', service: 'sharepoint', config: {} } };
    expect(new ParticipantsRepository(store, remote, ports(true)).mode).toBe('remote');
    expect(new ParticipantsRepository(store, local, ports(true)).mode).toBe('local');
    expect(new ParticipantsRepository(store, local, ports(false)).mode).toBe('browser');
    expect(new ParticipantsRepository(store, null, ports(true)).mode).toBe('browser');
  });

  it('masks an access key but its last four characters', () => {
    expect(maskedKey('abcdefghijklmnopqrstuvwxyz012345')).toBe(`${'•'.repeat(28)}2345`);
    expect(maskedKey('abc')).toBe('•••');
  });
});
