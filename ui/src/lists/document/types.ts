// Documents, column requests and row history records of the list document controller.
import type { ListRow, SelectOption } from '../model';
import type { ColumnSpec } from '../schema';

export interface DocumentPayload {
  tags?: string[];
  metadata?: Record<string, unknown> | null;
  markdown?: string;
  rows: ListRow[];
  [extra: string]: unknown;
}

export interface ListItem {
  id: string;
  name: string;
  kind: 'note' | 'list' | 'form' | 'workbook' | 'folder' | string;
  document?: DocumentPayload | null;
  updatedAt?: string;
}

export interface RelationTargetRequest {
  documentName: string;
  cardinality: 'one' | 'many';
}

// A column the user adds: the schema's column description, with the key chosen by the controller.
export interface NewColumnRequest extends Omit<ColumnSpec, 'key'> {
  relationTarget?: RelationTargetRequest;
  createReverseLink?: boolean;
}

export interface ColumnTypeChange {
  type: string;
  format?: string;
  options?: SelectOption[];
  optionDisplay?: 'text' | 'icon';
  defaultOptionValue?: string;
  optionsSource?: string;
  decimalPlaces?: number;
  dayLengthHours?: number;
  booleanTrueValue?: string;
  relationTarget?: RelationTargetRequest;
}

export interface ChangeStamp {
  at: string;
  by: string;
}

export interface HistoryChange {
  key: string;
  title: string;
  from: unknown;
  to: unknown;
}

export interface HistoryEntry {
  id: string;
  rowId: string;
  at: string;
  by: string;
  via: 'self-declared' | string;
  kind: 'created' | 'updated' | 'deleted';
  changes: HistoryChange[];
}

export interface RowHistory {
  version: 1;
  documentId: string;
  entries: HistoryEntry[];
}
