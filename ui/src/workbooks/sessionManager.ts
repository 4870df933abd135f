// The page's register of open workbooks. The back end unpacks a `.vorn` file into a session folder
// and edits its documents there; this keeps, per workbook address, the session folder, the manifest
// read at open, whether the session holds changes the file lacks, and the file's modification time
// as last seen, which every save and external-change check hands back for the conflict test.
import type { Library, RemoteLibraryInfo } from '../foundation';
import { errorText } from '../foundation';
import { isRemoteAddress, parseRemoteWorkbookAddress } from '../tabs';
import { mapWorkbookOpenError } from './errors';

export type InvokeFn = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export interface DocumentEntry {
  id: string;
  name: string;
  kind: string;
}

export interface WorkbookManifest {
  version: number;
  id: string;
  documents: DocumentEntry[];
}

export interface OpenWorkbookSession {
  workbookPath: string;
  contentDir: string;
  manifest: WorkbookManifest;
  isDirty: boolean;
  // Local files only: the modification time the session was last in step with.
  sourceMtime?: string;
  // Unsaved changes that live only in the session (no tab holds them): Discard drops them too.
  held?: Set<HeldChange>;
}

export type HeldChange = 'comments' | 'review';

export interface SaveReply {
  status: 'saved' | 'conflictStaged';
  newMtime?: string | null;
  conflictedDocIds?: string[];
  // What was taken from another writer's version of the file, or kept beside it.
  message?: string;
  takenDocIds?: string[];
}

interface PollReply {
  changed: boolean;
  newMtime: string | null;
  conflictedDocIds?: string[];
  message?: string;
  takenDocIds?: string[];
}

// What a save or a check for outside changes tells the user, and the documents it changed.
export interface SessionNotice {
  address: string;
  message: string;
  takenDocIds: string[];
  // Documents whose other version now waits for review.
  filedDocIds?: string[];
}

export interface SessionDeps {
  invoke: InvokeFn;
  isDesktop(): boolean;
  log(event: string, detail: Record<string, unknown>): void;
  readLibraries(): Promise<Library[]>;
  requireAppDir(): Promise<string>;
}

export const NEEDS_DESKTOP = 'Workbooks can only be opened in the Vorn desktop app.';
export const NOT_OPEN = 'Workbook is not open';
export const NO_MANIFEST = 'Workbook has no manifest — this file may be corrupt.';
export const REMOTE_GONE = 'The library this workbook belongs to is no longer configured as a remote library.';

export type CloseOutcome = 'closed' | 'conflictStaged';

export class WorkbookSessionManager {
  private readonly sessions = new Map<string, OpenWorkbookSession>();
  private readonly opening = new Map<string, Promise<OpenWorkbookSession>>();
  private readonly saving = new Set<Promise<unknown>>();
  private readonly noticeListeners = new Set<(notice: SessionNotice) => void>();

  constructor(private readonly deps: SessionDeps) {}

  private requireDesktop(): void {
    if (!this.deps.isDesktop()) throw new Error(NEEDS_DESKTOP);
  }

  findSession(address: string): OpenWorkbookSession | undefined {
    return this.sessions.get(address);
  }

  isSessionOpen(address: string): boolean {
    return this.sessions.has(address);
  }

  openAddresses(): string[] {
    return [...this.sessions.keys()];
  }

  workbookPathForContentDir(contentDir: string): string | undefined {
    const wanted = contentDir.replace(/\\/g, '/');
    for (const session of this.sessions.values()) {
      if (session.contentDir.replace(/\\/g, '/') === wanted) return session.workbookPath;
    }
    return undefined;
  }

  // ---- opening ----

  // An open address answers its session whatever the password; two opens of one address share one call.
  getOrOpenSession(address: string, password?: string | null): Promise<OpenWorkbookSession> {
    const open = this.sessions.get(address);
    if (open) return Promise.resolve(open);
    const pending = this.opening.get(address);
    if (pending) return pending;
    const started = this.openSessionNow(address, password ?? null).finally(() => this.opening.delete(address));
    this.opening.set(address, started);
    return started;
  }

  private async openSessionNow(address: string, password: string | null): Promise<OpenWorkbookSession> {
    const existing = this.sessions.get(address);
    if (existing) return existing;
    this.requireDesktop();
    let contentDir: string;
    try {
      contentDir = isRemoteAddress(address)
        ? await this.openRemote(address, password)
        : await this.deps.invoke<string>('vorn_open_workbook', { path: address, password });
    } catch (error) {
      throw mapWorkbookOpenError(error);
    }
    const manifest = await this.readSessionManifest(contentDir);
    if (!manifest) throw new Error(NO_MANIFEST);
    const session: OpenWorkbookSession = { workbookPath: address, contentDir, manifest, isDirty: false };
    if (!isRemoteAddress(address)) session.sourceMtime = await this.deps.invoke<string>('vorn_get_file_mtime', { path: address });
    this.sessions.set(address, session);
    return session;
  }

  private async openRemote(address: string, password: string | null): Promise<string> {
    const parsed = parseRemoteWorkbookAddress(address);
    const remote = parsed ? await this.remoteInfo(parsed.libraryId) : null;
    if (!parsed || !remote) throw new Error(REMOTE_GONE);
    const appDir = await this.deps.requireAppDir();
    return this.deps.invoke<string>('vorn_remote_open_workbook', { appDir, remote, path: parsed.path, password });
  }

  private async remoteInfo(libraryId: string): Promise<RemoteLibraryInfo | null> {
    const library = (await this.deps.readLibraries()).find((l) => l.id === libraryId);
    return library?.remote ?? null;
  }

  readSessionManifest(contentDir: string): Promise<WorkbookManifest | null> {
    return this.deps.invoke<WorkbookManifest | null>('vorn_read_manifest', { tempPath: contentDir });
  }

  // ---- saving ----

  // Answers the ids of the documents filed for review because the file changed meanwhile (empty
  // when the file was written); the session then stays dirty and knows the new time, so the next
  // save writes.
  async saveSession(address: string): Promise<string[]> {
    this.deps.log('save.request', { workbook: address, dirty: this.sessions.get(address)?.isDirty ?? false });
    const run = this.packSessionNow(address);
    this.saving.add(run);
    try {
      const conflicted = await run;
      this.deps.log('save.result', { workbook: address, conflicted, stillDirty: this.sessions.get(address)?.isDirty ?? false });
      return conflicted;
    } catch (error) {
      this.deps.log('save.failed', { workbook: address, error: errorText(error) });
      throw error;
    } finally {
      this.saving.delete(run);
    }
  }

  private async packSessionNow(address: string): Promise<string[]> {
    const session = this.sessions.get(address);
    if (!session) throw new Error(NOT_OPEN);
    this.requireDesktop();
    let reply: SaveReply;
    if (isRemoteAddress(address)) {
      reply = await this.deps.invoke<SaveReply>('vorn_remote_save_workbook', { tempPath: session.contentDir });
    } else {
      reply = await this.deps.invoke<SaveReply>('vorn_save_workbook', {
        tempPath: session.contentDir,
        destPath: address,
        knownMtime: session.sourceMtime ?? null,
      });
      if (session.sourceMtime !== undefined && typeof reply.newMtime === 'string') session.sourceMtime = reply.newMtime;
    }
    if (reply.message || reply.takenDocIds?.length) {
      this.notify({ address, message: reply.message ?? '', takenDocIds: reply.takenDocIds ?? [] });
    }
    if (reply.status === 'conflictStaged') {
      session.isDirty = true;
      return reply.conflictedDocIds ?? [];
    }
    session.isDirty = false;
    session.held = undefined;
    return [];
  }

  // Listens for what saves and checks took from other writers; answers the unsubscribe.
  listenNotices(listener: (notice: SessionNotice) => void): () => void {
    this.noticeListeners.add(listener);
    return () => this.noticeListeners.delete(listener);
  }

  private notify(notice: SessionNotice): void {
    for (const listener of this.noticeListeners) listener(notice);
  }

  // The session's unsaved changes that no tab holds.
  heldChanges(address: string): HeldChange[] {
    return [...(this.sessions.get(address)?.held ?? [])];
  }

  private async settleSaves(): Promise<void> {
    await Promise.allSettled([...this.saving]);
  }

  async checkSessionForExternalChanges(address: string): Promise<void> {
    const session = this.sessions.get(address);
    if (!session || session.sourceMtime === undefined || !this.deps.isDesktop()) return;
    const reply = await this.deps.invoke<PollReply>('vorn_check_workbook_for_external_changes', {
      workbookPath: address,
      contentDir: session.contentDir,
      knownMtime: session.sourceMtime,
    });
    if (reply.changed && typeof reply.newMtime === 'string') session.sourceMtime = reply.newMtime;
    const filed = reply.conflictedDocIds ?? [];
    if (reply.message || reply.takenDocIds?.length || filed.length) {
      const names = filed.map((id) => session.manifest.documents.find((d) => d.id === id)?.name ?? id);
      const waiting = filed.length
        ? `Another copy of this workbook changed ${names.map((n) => `"${n}"`).join(', ')}. Those changes are waiting for your review.`
        : '';
      const message = [reply.message ?? '', waiting].filter((t) => t !== '').join(' ');
      this.notify({ address, message, takenDocIds: reply.takenDocIds ?? [], filedDocIds: filed });
    }
  }

  // `held`: the change lives only in the session (a comment, an accepted review change).
  markSessionDirty(address: string, held?: HeldChange): void {
    const session = this.sessions.get(address);
    if (!session) return;
    if (!session.isDirty) this.deps.log('dirty', { workbook: address });
    session.isDirty = true;
    if (held) (session.held ??= new Set()).add(held);
  }

  // ---- closing ----

  // A dirty session is saved first. A save that failed keeps the session (the error reaches the
  // caller); one that filed documents for review keeps it too, with its reviews, and answers
  // "conflictStaged".
  async closeSession(address: string): Promise<CloseOutcome> {
    const session = this.sessions.get(address);
    if (!session) return 'closed';
    this.deps.log('close.request', { workbook: address, dirty: session.isDirty, inFlight: this.saving.size });
    await this.settleSaves();
    if (session.isDirty && (await this.saveSession(address)).length > 0) return 'conflictStaged';
    if (this.deps.isDesktop()) await this.deps.invoke('vorn_close_workbook', { tempPath: session.contentDir });
    this.sessions.delete(address);
    return 'closed';
  }

  async discardSession(address: string): Promise<void> {
    const session = this.sessions.get(address);
    if (!session) return;
    if (this.deps.isDesktop()) await this.deps.invoke('vorn_close_workbook', { tempPath: session.contentDir });
    this.sessions.delete(address);
  }

  async closeAllSessions(): Promise<void> {
    this.sessions.clear();
    if (this.deps.isDesktop()) await this.deps.invoke('vorn_close_all_workbooks', {});
  }

  // Before quitting: every dirty session is saved; answers the addresses still unsaved.
  async saveAllSessions(): Promise<string[]> {
    this.deps.log('quit.save-all', { inFlight: this.saving.size, sessions: [...this.sessions.keys()] });
    await this.settleSaves();
    const unsaved: string[] = [];
    for (const [address, session] of [...this.sessions]) {
      if (!session.isDirty) continue;
      try {
        await this.saveSession(address);
      } catch {
        // Counted below: the session is still dirty.
      }
      if (session.isDirty) unsaved.push(address);
    }
    this.deps.log('quit.save-all.done', { unsaved });
    return unsaved;
  }

  // The session follows its renamed file: same folder, new address.
  renameSessionAddress(from: string, to: string): void {
    const session = this.sessions.get(from);
    if (!session || from === to) return;
    this.sessions.delete(from);
    session.workbookPath = to;
    this.sessions.set(to, session);
  }

  // ---- the manifest ----

  // The file gets the new order at the next save.
  async reorderManifestDocuments(address: string, docIds: readonly string[]): Promise<void> {
    const session = this.sessions.get(address);
    if (!session) throw new Error(NOT_OPEN);
    const manifest = await this.readSessionManifest(session.contentDir);
    if (!manifest) throw new Error(NO_MANIFEST);
    const documents = reorderById(manifest.documents, docIds);
    await this.deps.invoke('vorn_write_manifest', { tempPath: session.contentDir, manifest: { ...manifest, documents } });
    session.manifest = { ...manifest, documents };
    this.markSessionDirty(address);
  }
}

// The entries named in `order` take the positions those entries held, in the given order; every
// other entry keeps its place.
export function reorderById<T extends { id: string }>(documents: readonly T[], order: readonly string[]): T[] {
  const wanted = new Set(order);
  const byId = new Map(documents.map((d) => [d.id, d]));
  const moved = order.filter((id, i) => byId.has(id) && order.indexOf(id) === i).map((id) => byId.get(id)!);
  let next = 0;
  return documents.map((d) => (wanted.has(d.id) ? moved[next++] : d));
}
