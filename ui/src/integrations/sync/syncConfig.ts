// The synchronisation settings of a workbook list (`sync.json`), the calls a run makes, and the
// rule that only one run of each connector per list is under way at a time.
import { APP_DIR_MISSING } from '../../foundation';
import type { DocumentPayload } from '../../libraries';
import type { AirtableRecord } from './airtableValues';

export interface SyncLink {
  localRowId: string;
  remoteId: string;
  remoteHash: string;
  rowHash?: string;
  localHash?: string;
}

interface SyncCommon {
  version: 1;
  enabled: boolean;
  lastSyncAt?: string;
  [extra: string]: unknown;
}

export interface AirtableSyncConfig extends SyncCommon {
  connector: 'airtable';
  remote: { baseId: string; tableId: string; viewId?: string };
  filter?: string;
  links: SyncLink[];
  computedRemoteFields?: string[];
  reconcile?: boolean;
}

export interface SlackSyncConfig extends SyncCommon {
  connector: 'slack';
  remote: { channelId: string; channelName: string; isDirectMessage: boolean };
  filter: { senderIds: string[]; recipientIds: string[] };
  domainObject: string;
  historyHours: number;
}

export type SyncConfig = AirtableSyncConfig | SlackSyncConfig;

export interface SyncRunRequest {
  contentDir: string;
  libraryId: string;
  docId: string;
  source: string;
}

export type SkipReason = 'already-running' | 'not-configured' | 'disabled' | 'not-consented';

export interface SyncRunResult {
  skipped?: SkipReason;
  proposedToLocal: number;
  pushedToRemote?: number;
  warnings: string[];
  // Slack: the new messages this pass left for the next one.
  waiting?: number;
}

export const SYNC_NEEDS_DESKTOP = 'Sync requires the desktop app.';
export const NO_SCHEMA = 'This list has no schema; cannot sync.';
export const DOCUMENT_NOT_FOUND = 'Document not found in this workbook.';

export type Invoke = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

// What a run needs of the page: its command calls and the workbook sessions the lists live in.
export interface SyncEnvironment {
  invoke: Invoke;
  isDesktop(): boolean;
  requireAppDir(): Promise<string>;
  workbookPathForContentDir(contentDir: string): string | undefined;
  markSessionDirty(path: string): void;
  saveSession(path: string): Promise<unknown>;
  now(): Date;
  newRowId(): string;
}

export async function readSyncConfig(env: SyncEnvironment, contentDir: string, docId: string): Promise<SyncConfig | null> {
  if (!env.isDesktop()) return null;
  const config = await env.invoke<SyncConfig | null>('vorn_read_workbook_sync_config', { contentDir, docId });
  return config && typeof config === 'object' ? config : null;
}

export async function writeSyncConfig(env: SyncEnvironment, contentDir: string, docId: string, config: SyncConfig): Promise<void> {
  await env.invoke('vorn_write_workbook_sync_config', { contentDir, docId, config });
}

// Written into the session folder, then the workbook file is saved with it.
export async function persistSyncConfig(env: SyncEnvironment, contentDir: string, docId: string, config: SyncConfig): Promise<void> {
  await writeSyncConfig(env, contentDir, docId, config);
  await persistSession(env, contentDir);
}

export async function persistSession(env: SyncEnvironment, contentDir: string): Promise<void> {
  const path = env.workbookPathForContentDir(contentDir);
  if (!path) return;
  env.markSessionDirty(path);
  await env.saveSession(path);
}

export async function submitDocumentUpdate(
  env: SyncEnvironment,
  contentDir: string,
  libraryId: string,
  docId: string,
  document: DocumentPayload,
  source: string,
): Promise<void> {
  await env.invoke('vorn_submit_document_update', { libraryPath: contentDir, libraryId, id: docId, document, source });
}

// ---- Airtable records ----

async function syncAppDir(env: SyncEnvironment): Promise<string> {
  if (!env.isDesktop()) throw new Error(SYNC_NEEDS_DESKTOP);
  return env.requireAppDir().catch(() => {
    throw new Error(APP_DIR_MISSING);
  });
}

export async function getAirtableRecordsScoped(
  env: SyncEnvironment,
  baseId: string,
  tableId: string,
  view: string | null,
  formula: string | null,
): Promise<AirtableRecord[]> {
  const appDir = await syncAppDir(env);
  return env.invoke<AirtableRecord[]>('vorn_airtable_get_records_scoped', {
    appDir,
    baseId,
    tableId,
    view: view || null,
    filterByFormula: formula || null,
  });
}

export async function getAirtableRecord(env: SyncEnvironment, baseId: string, tableId: string, recordId: string): Promise<AirtableRecord | null> {
  const appDir = await syncAppDir(env);
  return env.invoke<AirtableRecord | null>('vorn_airtable_get_record', { appDir, baseId, tableId, recordId });
}

export async function createAirtableRecord(env: SyncEnvironment, baseId: string, tableId: string, fields: Record<string, unknown>): Promise<AirtableRecord> {
  const appDir = await syncAppDir(env);
  return env.invoke<AirtableRecord>('vorn_airtable_create_record', { appDir, baseId, tableId, fields });
}

export async function updateAirtableRecord(
  env: SyncEnvironment,
  baseId: string,
  tableId: string,
  recordId: string,
  fields: Record<string, unknown>,
): Promise<AirtableRecord> {
  const appDir = await syncAppDir(env);
  return env.invoke<AirtableRecord>('vorn_airtable_update_record', { appDir, baseId, tableId, recordId, fields });
}

// ---- one run per list and connector ----

export class RunGuard {
  private readonly running = new Set<string>();

  async run<T extends SyncRunResult>(contentDir: string, docId: string, alreadyRunning: T, body: () => Promise<T>): Promise<T> {
    const key = `${contentDir}::${docId}`;
    if (this.running.has(key)) return alreadyRunning;
    this.running.add(key);
    try {
      return await body();
    } finally {
      this.running.delete(key);
    }
  }
}

// The running sets of the page: one for Airtable runs, one for Slack runs.
export const airtableRuns = new RunGuard();
export const slackRuns = new RunGuard();
