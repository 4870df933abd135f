// The participants of a library (participants.json in its hidden folder, on disk, in the remote
// library, or in the browser's storage) and the operations the settings pages run on them.
import type { Library } from '../foundation';
import type { Participant } from '../lists/model';

export type { Participant };

export interface ParticipantsFile {
  version: 1;
  participants: Participant[];
}

export const PARTICIPANTS_FILE = 'participants.json';
export const BROWSER_PARTICIPANTS_KEY = 'vorn.settings.participants';
export const DUPLICATE_EMAIL_TEXT = 'A participant with this email already exists.';

/** The storage the page's own JSON values live in (the browser build). */
export interface JsonStore {
  read<T = unknown>(key: string): T | null;
  write(key: string, value: unknown): void;
}

export interface ParticipantsPorts {
  isDesktop: () => boolean;
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  readRemote: (library: Library) => Promise<unknown>;
  writeRemote: (library: Library, contents: string) => Promise<unknown>;
  stableId: (text: string) => Promise<string>;
  warn: (message: string, error: unknown) => void;
}

export type ParticipantsMode = 'remote' | 'local' | 'browser';

export function participantsFileText(participants: readonly Participant[]): string {
  return JSON.stringify({ version: 1, participants }, null, 2);
}

function participantsOf(value: unknown): Participant[] {
  const list = value && typeof value === 'object' ? (value as { participants?: unknown }).participants : undefined;
  return Array.isArray(list) ? (list as Participant[]) : [];
}

function parsed(text: unknown): unknown {
  if (typeof text !== 'string') return text ?? null;
  return JSON.parse(text) as unknown;
}

const emailKey = (email: unknown) => (typeof email === 'string' ? email.trim().toLowerCase() : '');

export class ParticipantsRepository {
  readonly mode: ParticipantsMode;

  constructor(
    private readonly store: JsonStore,
    private readonly library: Library | null,
    private readonly ports: ParticipantsPorts,
  ) {
    const desktop = ports.isDesktop();
    if (library?.kind === 'remote' && desktop) this.mode = 'remote';
    else if (library?.path && library.kind !== 'remote' && desktop) this.mode = 'local';
    else this.mode = 'browser';
  }

  async getParticipants(): Promise<Participant[]> {
    if (this.mode === 'browser') {
      const stored = this.store.read(BROWSER_PARTICIPANTS_KEY);
      if (stored && Array.isArray((stored as { participants?: unknown }).participants)) return participantsOf(stored);
      this.store.write(BROWSER_PARTICIPANTS_KEY, { version: 1, participants: [] });
      return [];
    }
    try {
      const text =
        this.mode === 'remote'
          ? await this.ports.readRemote(this.library!)
          : await this.ports.invoke('vorn_read_participants', { libraryPath: this.library!.path });
      return participantsOf(parsed(text));
    } catch (error) {
      this.ports.warn(
        this.mode === 'remote'
          ? 'Failed to load participants from remote library, using empty list:'
          : 'Failed to load participants, using empty list:',
        error,
      );
      return [];
    }
  }

  async setParticipants(participants: Participant[]): Promise<void> {
    if (this.mode === 'browser') {
      this.store.write(BROWSER_PARTICIPANTS_KEY, { version: 1, participants });
      return;
    }
    const text = participantsFileText(participants);
    if (this.mode === 'remote') await this.ports.writeRemote(this.library!, text);
    else await this.ports.invoke('vorn_write_participants', { libraryPath: this.library!.path, data: text });
  }

  /** A new participant; an e-mail already in the library (in any letter case) is refused, as import does. */
  async createParticipant(name: string, email: string): Promise<Participant> {
    const address = email.trim();
    const current = await this.getParticipants();
    if (current.some((p) => emailKey(p.email) === address.toLowerCase())) throw new Error(DUPLICATE_EMAIL_TEXT);
    const participant: Participant = { id: await this.ports.stableId(address), name, email: address };
    await this.setParticipants([...current, participant]);
    return participant;
  }

  async updateParticipant(id: string, name: string): Promise<Participant[]> {
    const next = (await this.getParticipants()).map((p) => (p.id === id ? { ...p, name } : p));
    await this.setParticipants(next);
    return next;
  }

  async deleteParticipant(id: string): Promise<Participant[]> {
    const next = (await this.getParticipants()).filter((p) => p.id !== id);
    await this.setParticipants(next);
    return next;
  }

  /** Adds the entries whose e-mail is neither blank nor present yet; the others count as skipped. */
  async importParticipants(entries: readonly { name?: unknown; email?: unknown }[]): Promise<{ added: number; skipped: number }> {
    const current = await this.getParticipants();
    const seen = new Set(current.map((p) => emailKey(p.email)));
    const added: Participant[] = [];
    for (const entry of entries) {
      const address = typeof entry?.email === 'string' ? entry.email.trim() : '';
      if (!address || seen.has(address.toLowerCase())) continue;
      seen.add(address.toLowerCase());
      added.push({ id: await this.ports.stableId(address), name: typeof entry.name === 'string' ? entry.name : '', email: address });
    }
    if (added.length > 0) await this.setParticipants([...current, ...added]);
    return { added: added.length, skipped: entries.length - added.length };
  }
}

/** "Imported n participant(s), skipped m duplicate(s)." */
export function importReportText({ added, skipped }: { added: number; skipped: number }): string {
  return `Imported ${added} participant${added === 1 ? '' : 's'}, skipped ${skipped} duplicate${skipped === 1 ? '' : 's'}.`;
}

/** The participants list of an import file: its `participants` when that is a list. */
export function importEntries(text: string): { name?: unknown; email?: unknown }[] {
  return participantsOf(JSON.parse(text) as unknown);
}
