// Which synchronisations this machine agreed to run: pushing rows into an Airtable table and
// reading a Slack conversation start only for a (workbook, list, base or channel, table) that was
// set up here or that the user allowed here. A workbook received from someone else carries its
// `sync.json` along, but never writes into their base or reads their channel by itself.
import { readJsonKey, writeKey } from '../../foundation/storage';
import type { Invoke, SyncConfig } from './syncConfig';

export const SYNC_CONSENTS_KEY = 'vorn.syncConsents';

export interface ConsentKey {
  workbookId: string;
  docId: string;
  remote: string;
  table: string;
}

const text = (key: ConsentKey) => JSON.stringify([key.workbookId, key.docId, key.remote, key.table]);

function stored(): string[] {
  const list = readJsonKey(SYNC_CONSENTS_KEY);
  return Array.isArray(list) ? list.filter((e): e is string => typeof e === 'string') : [];
}

export function consentKeyFor(workbookId: string, docId: string, config: SyncConfig): ConsentKey {
  if (config.connector === 'airtable') {
    return { workbookId, docId, remote: config.remote.baseId, table: config.remote.tableId };
  }
  return { workbookId, docId, remote: config.remote.channelId, table: '' };
}

export function hasConsent(key: ConsentKey): boolean {
  return stored().includes(text(key));
}

export function grantConsent(key: ConsentKey): void {
  const list = stored();
  const entry = text(key);
  if (!list.includes(entry)) writeKey(SYNC_CONSENTS_KEY, JSON.stringify([...list, entry]));
}

// The workbook's own id, from the manifest in its session folder.
export async function workbookIdOf(invoke: Invoke, contentDir: string): Promise<string> {
  const manifest = await invoke<{ id?: string } | null>('vorn_read_manifest', { tempPath: contentDir });
  return typeof manifest?.id === 'string' ? manifest.id : '';
}

// Records that the synchronisation of a list in this session folder was set up here.
export async function grantConsentFor(invoke: Invoke, contentDir: string, docId: string, config: SyncConfig): Promise<void> {
  grantConsent(consentKeyFor(await workbookIdOf(invoke, contentDir), docId, config));
}

export const AIRTABLE_CONSENT_QUESTION =
  'This list is kept in sync with an Airtable table that was not connected on this computer (the workbook may have come from someone else). Send this list’s changes to that table from this computer from now on?';
export const SLACK_CONSENT_QUESTION =
  'This list watches a Slack conversation that was not connected on this computer (the workbook may have come from someone else). Read that conversation with your Slack bot from now on?';
export const PUSH_NOT_ALLOWED = 'Local changes were not sent to Airtable: this synchronisation was not set up on this computer. Use "Sync now" to allow it.';
