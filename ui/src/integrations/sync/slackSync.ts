// One Slack run of a workbook list: new messages of the watched conversation go to the assistant's
// row extraction, oldest first, ten at a time; the rows it finds are proposed for review. The mark
// of what was read (`lastSyncAt`) moves only over messages the extraction actually read.
import { WorkbookTableSchemaRepository } from '../../lists/schema';
import { isComputed, normalizeField, parseText, textForm, type ListRow, type ListSchema } from '../../lists/model';
import type { DocumentPayload, LibraryItem } from '../../libraries';
import type { ExtractedRows, ExtractionColumn, SlackConversation, SlackFilter, SlackMessage, SlackUser } from '../services';
import {
  DOCUMENT_NOT_FOUND,
  NO_SCHEMA,
  persistSyncConfig,
  readSyncConfig,
  slackRuns,
  submitDocumentUpdate,
  type SlackSyncConfig,
  type SyncEnvironment,
  type SyncRunRequest,
  type SyncRunResult,
} from './syncConfig';

export const DEFAULT_DOMAIN_OBJECT = 'tasks and action items';
export const DEFAULT_HISTORY_HOURS = 24;
export const SLACK_MESSAGES_PER_PASS = 10;
export const HISTORY_HOURS_LABEL = 'Sync prior messages (hours)';

// The Slack calls a run makes (the page's wrappers, or fakes in tests).
export interface SlackCalls {
  getHistory(channelId: string, oldest: string, cursor: string | null, isDm: boolean, filter: SlackFilter): Promise<SlackMessage[]>;
  loadUsers(): Promise<SlackUser[]>;
  extract(domainObject: string, columns: ExtractionColumn[], messages: { sender: string; timestamp: string; text: string }[]): Promise<ExtractedRows>;
}

export function buildSlackSyncConfig(
  remote: SlackSyncConfig['remote'],
  filter: SlackFilter,
  domainObject: string,
  historyHours: number,
  enabled = true,
): SlackSyncConfig {
  return { version: 1, connector: 'slack', remote, filter, domainObject, historyHours, enabled };
}

/**
 * A conversation as the user knows it: "#general" for a channel, the name of a private one (the
 * dialog draws a lock before it), "Direct message with Ann" for a direct message, or "Direct
 * message" while its person is not known; never a bare id.
 */
export function slackConversationLabel(conversation: SlackConversation, users: readonly SlackUser[]): string {
  if (conversation.name) return conversation.is_private ? conversation.name : `#${conversation.name}`;
  const person = conversation.user ? users.find((u) => u.id === conversation.user) : undefined;
  const name = person ? person.profile?.real_name || person.profile?.display_name || person.name : undefined;
  return name ? `Direct message with ${name}` : 'Direct message';
}

// ---- Slack time stamps: whole seconds, a point and six digits ----

export function tsFromMillis(ms: number): string {
  return (ms / 1000).toFixed(6);
}

export function tsToMillis(ts: string): number {
  return Math.round(Number(ts) * 1000);
}

// Orders time stamps exactly (a double cannot hold sixteen digits for certain).
export function compareTs(a: string, b: string): number {
  const [ai = '0', af = ''] = a.split('.');
  const [bi = '0', bf = ''] = b.split('.');
  const whole = BigInt(ai || '0') - BigInt(bi || '0');
  if (whole !== 0n) return whole < 0n ? -1 : 1;
  const fa = af.padEnd(9, '0');
  const fb = bf.padEnd(9, '0');
  return fa < fb ? -1 : fa > fb ? 1 : 0;
}

export const noNewMessages = 'No new messages since the last sync.';
export const noMessagesIn = (hours: number) => `No messages found in the last ${hours}h.`;
export const noColumnsYet = (pulled: number) => `${pulled} message(s) pulled, but this list has no columns yet to extract into.`;
export const laterPass = (total: number) =>
  `${total} new messages, but only the oldest ${SLACK_MESSAGES_PER_PASS} were sent to the model — the rest are read on the next sync. Narrow the filters, or lower "${HISTORY_HOURS_LABEL}", to see fewer at once.`;
export const unreadableReply = (sent: number) =>
  `${sent} message(s) sent, but the model's reply couldn't be read as the expected JSON — this is likely transient; if it keeps happening, check the model/provider in Settings > Plugins > Chat.`;
export const nothingMatched = (sent: number, domainObject: string) =>
  `${sent} message(s) sent, but none were judged to describe a new "${domainObject}".`;
export const unmatchedRows = (count: number, keys: readonly string[]) =>
  `${count} row(s) the model proposed matched none of this list's columns and were skipped${keys.length > 0 ? ` (unrecognized keys: ${keys.join(', ')}).` : '.'}`;

export function userName(user: SlackUser): string {
  return user.profile?.real_name || user.name || user.id;
}

export function extractionColumns(schema: ListSchema): ExtractionColumn[] {
  const columns: ExtractionColumn[] = [];
  for (const [key, field] of Object.entries(schema.properties ?? {})) {
    if (key === 'id' || !field || normalizeField(field).type === 'relation' || isComputed(field)) continue;
    if (typeof field.title !== 'string' || field.title === '') continue;
    columns.push({ title: field.title, type: String(normalizeField(field).type ?? 'string'), description: field.description ?? '' });
  }
  return columns;
}

// The extracted rows as new list rows; rows that fill no column are counted as unmatched.
export function rowsFromExtraction(
  schema: ListSchema,
  extracted: readonly Record<string, unknown>[],
  newId: () => string,
): { rows: ListRow[]; unmatched: number; unknownKeys: string[] } {
  const lookup = new Map<string, string>();
  for (const [key, field] of Object.entries(schema.properties ?? {})) {
    const title = typeof field?.title === 'string' && field.title !== '' ? field.title : key;
    lookup.set(title.trim().toLowerCase(), key);
  }
  const rows: ListRow[] = [];
  const unknownKeys: string[] = [];
  let unmatched = 0;
  for (const found of extracted) {
    const row: ListRow = { id: newId() };
    let took = false;
    for (const [name, value] of Object.entries(found ?? {})) {
      const key = lookup.get(name.trim().toLowerCase());
      if (key === undefined) {
        if (!unknownKeys.includes(name)) unknownKeys.push(name);
        continue;
      }
      const field = schema.properties[key];
      // A new row keeps its own id: a Slack run never changes the rows the list has.
      if (key === 'id' || normalizeField(field).type === 'relation' || isComputed(field)) continue;
      row[key] = parseText(textForm(value), field);
      took = true;
    }
    if (took) rows.push(row);
    else unmatched++;
  }
  return { rows, unmatched, unknownKeys };
}

export interface SlackRunOptions {
  // Reading the conversation was set up (or allowed) on this machine.
  mayRead: boolean;
}

export function runSlackSync(env: SyncEnvironment, slack: SlackCalls, request: SyncRunRequest, options: SlackRunOptions): Promise<SyncRunResult> {
  const busy: SyncRunResult = { skipped: 'already-running', proposedToLocal: 0, warnings: [] };
  return slackRuns.run(request.contentDir, request.docId, busy, () => slackRun(env, slack, request, options));
}

async function slackRun(env: SyncEnvironment, slack: SlackCalls, request: SyncRunRequest, options: SlackRunOptions): Promise<SyncRunResult> {
  const { contentDir, docId } = request;
  const warnings: string[] = [];
  const stored = await readSyncConfig(env, contentDir, docId);
  if (!stored || stored.connector !== 'slack') return { skipped: 'not-configured', proposedToLocal: 0, warnings };
  if (!stored.enabled) return { skipped: 'disabled', proposedToLocal: 0, warnings };
  if (!options.mayRead) return { skipped: 'not-consented', proposedToLocal: 0, warnings };
  const config: SlackSyncConfig = stored;

  // From the window start, or from the last message read when that is later.
  const windowStart = tsFromMillis(env.now().getTime() - config.historyHours * 3_600_000);
  const last = typeof config.lastSyncAt === 'string' && config.lastSyncAt !== '' ? config.lastSyncAt : null;
  const oldest = last && compareTs(last, windowStart) > 0 ? last : windowStart;
  const filter = { senderIds: config.filter?.senderIds ?? [], recipientIds: config.filter?.recipientIds ?? [] };
  const history = await slack.getHistory(config.remote.channelId, oldest, last, config.remote.isDirectMessage === true, filter);
  const fresh = history
    .filter((m) => typeof m.ts === 'string' && (last === null || compareTs(m.ts, last) > 0))
    .sort((a, b) => compareTs(a.ts, b.ts));
  if (fresh.length === 0) {
    warnings.push(last ? noNewMessages : noMessagesIn(config.historyHours));
    return { proposedToLocal: 0, warnings };
  }

  const schema = await new WorkbookTableSchemaRepository(env.invoke, contentDir).getForDocument(docId);
  if (!schema) throw new Error(NO_SCHEMA);
  const columns = extractionColumns(schema);
  if (columns.length === 0) {
    warnings.push(noColumnsYet(fresh.length));
    return { proposedToLocal: 0, warnings };
  }

  const batch = fresh.slice(0, SLACK_MESSAGES_PER_PASS);
  if (fresh.length > batch.length) warnings.push(laterPass(fresh.length));
  const newest = batch[batch.length - 1].ts;
  const users = await slack.loadUsers().catch(() => [] as SlackUser[]);
  const names = new Map(users.map((u) => [u.id, userName(u)]));
  const messages = batch.map((m) => ({
    sender: m.user ? (names.get(m.user) ?? m.user) : 'unknown',
    timestamp: new Date(tsToMillis(m.ts)).toISOString(),
    text: m.text ?? '',
  }));
  const reply = await slack.extract(config.domainObject, columns, messages);
  // An unreadable reply read nothing: the same messages are offered again next time.
  if (reply.parseFailed) {
    warnings.push(unreadableReply(batch.length));
    return { proposedToLocal: 0, warnings, waiting: fresh.length };
  }

  let proposed = 0;
  if (reply.rows.length === 0) {
    warnings.push(nothingMatched(batch.length, config.domainObject));
  } else {
    const { rows, unmatched, unknownKeys } = rowsFromExtraction(schema, reply.rows, env.newRowId);
    if (unmatched > 0) warnings.push(unmatchedRows(unmatched, unknownKeys));
    if (rows.length > 0) {
      const documents = await env.invoke<LibraryItem[]>('vorn_list_workbook_documents', { contentDir });
      const item = documents.find((d) => d.id === docId);
      if (!item) throw new Error(DOCUMENT_NOT_FOUND);
      const storedRows = (item.document?.rows as ListRow[] | undefined) ?? [];
      const document: DocumentPayload = { ...(item.document ?? {}), rows: [...storedRows, ...rows] };
      await submitDocumentUpdate(env, contentDir, request.libraryId, docId, document, request.source);
      proposed = rows.length;
    }
  }
  await persistSyncConfig(env, contentDir, docId, { ...config, lastSyncAt: newest });
  return { proposedToLocal: proposed, warnings, waiting: fresh.length - batch.length };
}
