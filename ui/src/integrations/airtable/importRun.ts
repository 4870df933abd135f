// Reading the chosen tables of a base into list descriptions for the workbook writer. Nothing is
// written until every table is read.
import type { NewList } from '../../workbooks/creation';
import type { AirtableRecord, AirtableTable } from '../sync/airtableValues';
import { buildAirtableSyncConfig } from '../sync/airtableSync';
import type { AirtableBase } from '../services';
import { recordsToList, rowsFromCells, type ImportWarning, type SkippedField } from './conversion';

export interface AirtableImportRequest {
  base: AirtableBase;
  tables: AirtableTable[];
  snapshotComputed: boolean;
  keepInSync: boolean;
  viewIdByTable: Record<string, string>;
}

export interface AirtableProgress {
  currentTable: string | null;
  completed: number;
  total: number;
}

export interface AirtableRecordSource {
  records(baseId: string, tableId: string): Promise<AirtableRecord[]>;
  recordsInView(baseId: string, tableId: string, viewId: string): Promise<AirtableRecord[]>;
}

export interface ImportedBase {
  lists: (NewList & { links: { columnKey: string; targetListName: string; title: string }[] })[];
  skipped: SkippedField[];
  warnings: ImportWarning[];
  recordCount: number;
}

export async function importAirtableBase(
  request: AirtableImportRequest,
  progress: (p: AirtableProgress) => void,
  source: AirtableRecordSource,
): Promise<ImportedBase> {
  const total = request.tables.length;
  const chosen = new Map(request.tables.map((t) => [t.id, t]));
  const result: ImportedBase = { lists: [], skipped: [], warnings: [], recordCount: 0 };
  for (const [i, table] of request.tables.entries()) {
    progress({ currentTable: table.name, completed: i, total });
    const viewId = request.viewIdByTable[table.id];
    const records = viewId ? await source.recordsInView(request.base.id, table.id, viewId) : await source.records(request.base.id, table.id);
    const converted = recordsToList(table, records, request.snapshotComputed);
    const { list } = converted;
    // Links to tables left out of the import go, and say so.
    const dropped = list.links.filter((l) => !chosen.has(l.targetTableId));
    const schema = { ...list.schema, properties: { ...list.schema.properties } };
    for (const link of dropped) {
      delete schema.properties[link.columnKey];
      converted.skipped.push({ name: link.title, type: 'multipleRecordLinks', reason: 'linked table was not selected for import' });
    }
    const droppedKeys = new Set(dropped.map((l) => l.columnKey));
    const columns = list.columns.map((key) => (droppedKeys.has(key) ? null : key));
    const rows = rowsFromCells(
      columns.filter((c): c is string => c !== null),
      list.rows.map((cells) => cells.filter((_, index) => columns[index] !== null)),
    );
    const links = list.links
      .filter((l) => chosen.has(l.targetTableId))
      .map((l) => ({ columnKey: l.columnKey, targetListName: chosen.get(l.targetTableId)!.name, title: l.title }));
    result.lists.push({
      name: table.name,
      schema,
      rows,
      markdown: list.markdown,
      links,
      ...(request.keepInSync ? { sync: buildAirtableSyncConfig({ baseId: request.base.id, table, records, rows, schema, viewId }) } : {}),
    });
    result.recordCount += records.length;
    for (const s of converted.skipped) result.skipped.push({ ...s, table: table.name });
    for (const warning of converted.warnings) result.warnings.push({ table: table.name, warning });
  }
  progress({ currentTable: null, completed: total, total });
  return result;
}
