// One Airtable run of a workbook list: what changed in Airtable is proposed for review as one
// update of the list; what changed in the list is written to Airtable.
import { WorkbookTableSchemaRepository } from '../../lists/schema';
import { isComputed, textForm, type ListRow, type ListSchema } from '../../lists/model';
import type { DocumentPayload, LibraryItem } from '../../libraries';
import {
  airtableFieldsByName,
  airtableValueToLocal,
  backfillExternalValues,
  changedAirtableFields,
  columnsByTitle,
  rowDiffersFromRecord,
  rowToAirtableFields,
  writableValues,
  type AirtableField,
  type AirtableRecord,
  type AirtableTable,
  type TitledColumn,
} from './airtableValues';
import { syncHash } from './syncHash';
import {
  DOCUMENT_NOT_FOUND,
  NO_SCHEMA,
  airtableRuns,
  createAirtableRecord,
  getAirtableRecord,
  getAirtableRecordsScoped,
  persistSession,
  persistSyncConfig,
  readSyncConfig,
  submitDocumentUpdate,
  updateAirtableRecord,
  type AirtableSyncConfig,
  type SyncEnvironment,
  type SyncLink,
  type SyncRunRequest,
  type SyncRunResult,
} from './syncConfig';
import { PUSH_NOT_ALLOWED } from './consent';

export const tableNotFound = (tableId: string, baseId: string) => `Airtable table "${tableId}" was not found in base ${baseId}.`;

// A failure text that names a field Airtable computes itself (the JSON body may escape the quotes).
const COMPUTED_FIELD = /Field \\*"([^"\\]+)\\*" cannot accept a value because the field is computed/;

export function computedFieldIn(text: string): string | null {
  return COMPUTED_FIELD.exec(text)?.[1] ?? null;
}

export interface AirtableRunOptions {
  // Writing into Airtable was set up (or allowed) on this machine.
  mayPush: boolean;
}

interface Pairing {
  titles: Map<string, TitledColumn>;
  fields: Map<string, AirtableField>;
}

// The row with the record's values in every paired column the list does not compute itself;
// fields the record leaves out keep the row's value.
function withRecordValues(row: ListRow, record: AirtableRecord, { titles, fields }: Pairing): ListRow {
  const next: ListRow = { ...row };
  for (const [name, value] of Object.entries(record.fields ?? {})) {
    const column = titles.get(name);
    const field = fields.get(name);
    if (!column || !field || isComputed(column.field)) continue;
    const converted = airtableValueToLocal(value, field, column.field);
    if (converted !== undefined) next[column.key] = converted;
  }
  return next;
}

export function runAirtableSync(env: SyncEnvironment, request: SyncRunRequest, options: AirtableRunOptions): Promise<SyncRunResult> {
  const busy: SyncRunResult = { skipped: 'already-running', proposedToLocal: 0, pushedToRemote: 0, warnings: [] };
  return airtableRuns.run(request.contentDir, request.docId, busy, () => airtableRun(env, request, options));
}

async function airtableRun(env: SyncEnvironment, request: SyncRunRequest, options: AirtableRunOptions): Promise<SyncRunResult> {
  const { contentDir, docId } = request;
  const warnings: string[] = [];
  const now = env.now();
  const stored = await readSyncConfig(env, contentDir, docId);
  if (!stored || stored.connector !== 'airtable') return { skipped: 'not-configured', proposedToLocal: 0, pushedToRemote: 0, warnings };
  if (!stored.enabled) return { skipped: 'disabled', proposedToLocal: 0, pushedToRemote: 0, warnings };
  const config: AirtableSyncConfig = stored;

  const schemas = new WorkbookTableSchemaRepository(env.invoke, contentDir);
  const found = await schemas.getForDocument(docId);
  if (!found) throw new Error(NO_SCHEMA);
  const schema: ListSchema = { ...found, properties: { ...found.properties } };
  const documents = await env.invoke<LibraryItem[]>('vorn_list_workbook_documents', { contentDir });
  const item = documents.find((d) => d.id === docId);
  if (!item) throw new Error(DOCUMENT_NOT_FOUND);
  const localRows: ListRow[] = (item.document?.rows as ListRow[] | undefined) ?? [];

  const { baseId, tableId, viewId } = config.remote;
  const tables = await env.invoke<AirtableTable[]>('vorn_airtable_get_tables', { appDir: await env.requireAppDir(), baseId });
  const table = tables.find((t) => t.id === tableId || t.name === tableId);
  if (!table) throw new Error(tableNotFound(tableId, baseId));

  const fields = airtableFieldsByName(table.fields ?? []);
  if (backfillExternalValues(schema, fields)) {
    await schemas.saveForDocument(docId, schema);
    await persistSession(env, contentDir);
  }
  const pairing: Pairing = { titles: columnsByTitle(schema), fields };
  const reconciling = config.reconcile === true;

  const records = await getAirtableRecordsScoped(env, baseId, tableId, viewId ?? null, viewId ? null : (config.filter ?? null));
  const byId = new Map(records.map((r) => [r.id, r]));

  // Records gone from Airtable altogether (not merely outside the view or filter).
  const deleted = new Set<string>();
  for (const link of config.links ?? []) {
    if (byId.has(link.remoteId)) continue;
    if ((await getAirtableRecord(env, baseId, tableId, link.remoteId)) === null) deleted.add(link.remoteId);
  }

  // ---- incoming ----
  const storedLinks = new Map((config.links ?? []).map((l) => [l.localRowId, l]));
  const proposed: ListRow[] = [];
  const links = new Map<string, SyncLink>();
  const updatedFromAirtable = new Set<string>();
  let deletedRows = 0;
  for (const row of localRows) {
    const rowId = textForm(row.id);
    const link = storedLinks.get(rowId);
    if (!link) {
      proposed.push(row);
      continue;
    }
    if (deleted.has(link.remoteId)) {
      deletedRows++;
      continue;
    }
    const record = byId.get(link.remoteId);
    if (!record || syncHash(record.fields ?? {}) === link.remoteHash) {
      proposed.push(row);
      links.set(rowId, link);
      continue;
    }
    const copy = withRecordValues(row, record, pairing);
    proposed.push(copy);
    links.set(rowId, {
      ...link,
      remoteHash: syncHash(record.fields ?? {}),
      rowHash: syncHash(writableValues(copy, pairing.titles, pairing.fields)),
    });
    updatedFromAirtable.add(rowId);
  }
  const linkedRemote = new Set((config.links ?? []).map((l) => l.remoteId));
  let takenIn = 0;
  for (const record of records) {
    if (linkedRemote.has(record.id)) continue;
    const row = withRecordValues({ id: env.newRowId() }, record, pairing);
    proposed.push(row);
    links.set(row.id, {
      localRowId: row.id,
      remoteId: record.id,
      remoteHash: syncHash(record.fields ?? {}),
      rowHash: syncHash(writableValues(row, pairing.titles, pairing.fields)),
    });
    takenIn++;
  }
  if (updatedFromAirtable.size > 0 || proposed.length !== localRows.length || takenIn > 0 || deletedRows > 0) {
    const document: DocumentPayload = { ...(item.document ?? {}), rows: proposed };
    await submitDocumentUpdate(env, contentDir, request.libraryId, docId, document, request.source);
  }

  // ---- outgoing ----
  const computed = [...(config.computedRemoteFields ?? [])];
  let newlyComputed = false;
  let pushed = 0;
  // Sends through the retry that learns which fields Airtable computes; null when nothing was left to send.
  const send = async (fieldsToSend: Record<string, unknown>, call: (f: Record<string, unknown>) => Promise<AirtableRecord>) => {
    for (;;) {
      const body = Object.fromEntries(Object.entries(fieldsToSend).filter(([name]) => !computed.includes(name)));
      if (Object.keys(body).length === 0) return null;
      try {
        return await call(body);
      } catch (error) {
        const name = computedFieldIn(error instanceof Error ? error.message : String(error));
        if (name === null || computed.includes(name)) throw error;
        computed.push(name);
        newlyComputed = true;
      }
    }
  };
  if (!options.mayPush) {
    if (localRows.some((r) => !storedLinks.has(textForm(r.id)))) warnings.push(PUSH_NOT_ALLOWED);
  } else {
    for (const row of localRows) {
      const rowId = textForm(row.id);
      const storedLink = storedLinks.get(rowId);
      if ((storedLink && deleted.has(storedLink.remoteId)) || updatedFromAirtable.has(rowId)) continue;
      const currentHash = syncHash(writableValues(row, pairing.titles, pairing.fields));
      try {
        const link = links.get(rowId) ?? storedLink;
        if (!link) {
          const created = await send(rowToAirtableFields(row, pairing.titles, pairing.fields, warnings), (f) =>
            createAirtableRecord(env, baseId, tableId, f),
          );
          if (!created) continue;
          links.set(rowId, { localRowId: rowId, remoteId: created.id, remoteHash: syncHash(created.fields ?? {}), rowHash: currentHash });
          pushed++;
          continue;
        }
        const record = byId.get(link.remoteId);
        let mustPush: boolean;
        if (!reconciling && link.rowHash !== undefined) mustPush = link.rowHash !== currentHash;
        else if (record) mustPush = rowDiffersFromRecord(row, record, pairing.titles, pairing.fields);
        else continue;
        if (!mustPush) {
          links.set(rowId, { ...link, rowHash: currentHash });
          continue;
        }
        // Only what differs from the record goes out: a field the row did not change keeps
        // Airtable's own value (seconds of a duration, a box left empty).
        const all = rowToAirtableFields(row, pairing.titles, pairing.fields, warnings);
        const body = record ? Object.fromEntries(changedAirtableFields(row, record, pairing.titles, pairing.fields).filter((n) => n in all).map((n) => [n, all[n]])) : all;
        const answered = await send(body, (f) => updateAirtableRecord(env, baseId, tableId, link.remoteId, f));
        links.set(rowId, answered ? { ...link, rowHash: currentHash, remoteHash: syncHash(answered.fields ?? {}) } : { ...link, rowHash: currentHash });
        if (answered) pushed++;
      } catch (error) {
        warnings.push(`Could not push row "${rowId}" to Airtable: ${error instanceof Error ? error.message : String(error)}`);
      }
    }
  }

  // ---- settings ----
  const localIds = new Set(localRows.map((r) => textForm(r.id)));
  const keptLinks = [...links.values()].filter((l) => localIds.has(l.localRowId) || !storedLinks.has(l.localRowId));
  const linkChanged = (config.links ?? []).some((old) => {
    const now = links.get(old.localRowId);
    return now !== undefined && (now.rowHash !== old.rowHash || now.remoteHash !== old.remoteHash);
  });
  if (updatedFromAirtable.size > 0 || deleted.size > 0 || takenIn > 0 || pushed > 0 || newlyComputed || linkChanged || reconciling) {
    const { reconcile: _dropped, computedRemoteFields: _old, ...rest } = config;
    const next: AirtableSyncConfig = {
      ...rest,
      lastSyncAt: now.toISOString(),
      links: keptLinks,
      ...(computed.length > 0 ? { computedRemoteFields: computed } : {}),
    };
    await persistSyncConfig(env, contentDir, docId, next);
  }
  return { proposedToLocal: takenIn, pushedToRemote: pushed, warnings };
}

// The settings of a freshly imported table: every imported row linked to its record. The links
// carry no row hash, so the first run compares each fetched row with its record field by field.
export function buildAirtableSyncConfig(input: {
  baseId: string;
  table: AirtableTable;
  records: readonly AirtableRecord[];
  rows: readonly ListRow[];
  schema: ListSchema;
  viewId?: string;
}): AirtableSyncConfig {
  const fields = airtableFieldsByName(input.table.fields ?? []);
  const titles = columnsByTitle(input.schema);
  const rowsById = new Map(input.rows.map((row) => [textForm(row.id), row]));
  const links: SyncLink[] = [];
  for (const record of input.records) {
    const row = rowsById.get(record.id);
    if (!row) continue;
    links.push({
      localRowId: textForm(row.id),
      remoteId: record.id,
      remoteHash: syncHash(record.fields ?? {}),
      localHash: syncHash(rowToAirtableFields(row, titles, fields)),
    });
  }
  return {
    version: 1,
    connector: 'airtable',
    remote: { baseId: input.baseId, tableId: input.table.id, ...(input.viewId ? { viewId: input.viewId } : {}) },
    enabled: true,
    links,
  };
}
