// The import requests the root holds while their dialogs are open: a spreadsheet waiting for
// confirmation, the Airtable import and the Slack import. Where each one goes is a port; a port
// that is absent answers a clear "not available" failure instead of dropping the request.
import { errorText } from '../foundation';

export interface SpreadsheetImportRequest {
  target: 'new' | 'existing';
  workbookPath?: string;
  filePath: string;
  preferredDirectory?: string;
  table: string[][];
  detectedHasHeaders: boolean;
}

export interface ImportTarget {
  targetWorkbookPath?: string;
  targetWorkbookName?: string;
}

export interface AirtableProgress {
  currentTable: string | null;
  completed: number;
  total: number;
}

export interface AirtableImportState extends ImportTarget {
  progress: AirtableProgress | null;
  report: unknown;
  error: string | null;
}

export interface SlackImportState extends ImportTarget {
  existingLists?: { id: string; name: string }[];
  busy: boolean;
  error: string | null;
}

export interface ImportRequestsState {
  spreadsheet: SpreadsheetImportRequest | null;
  airtable: AirtableImportState | null;
  slack: SlackImportState | null;
}

// The options chosen in the spreadsheet confirmation (header row and the like); passed on untouched.
export type SpreadsheetOptions = Record<string, unknown>;

export interface ImportPorts {
  createWorkbookFromSpreadsheet?(
    filePath: string,
    table: string[][],
    options: SpreadsheetOptions,
    preferredDirectory?: string,
  ): Promise<void>;
  // Answers the new list's tab id and the workbook's items, which open in a tab.
  importWorkbookList?(
    workbookPath: string,
    filePath: string,
    table: string[][],
    options: SpreadsheetOptions,
  ): Promise<{ tabId: string; items: unknown[] }>;
  openImportedList?(tabId: string, items: unknown[]): void;
  // Both answer the report, or null when the user cancelled.
  importAirtable?(
    selection: unknown,
    targetWorkbookPath: string | undefined,
    onProgress: (progress: AirtableProgress) => void,
  ): Promise<unknown>;
  importSlack?(selection: unknown, targetWorkbookPath: string | undefined): Promise<unknown>;
  showSettings(category: 'airtable' | 'slack'): void;
  alert(text: string): void;
}

// Imports make or fill workbooks, which only the desktop program opens.
export const IMPORT_NEEDS_DESKTOP = 'Imports into workbooks are only available in the Vorn desktop app.';
export const EMPTY_SPREADSHEET = 'The spreadsheet is empty.';

const notAvailable = (): never => {
  throw new Error(IMPORT_NEEDS_DESKTOP);
};

export const NO_IMPORTS: ImportRequestsState = { spreadsheet: null, airtable: null, slack: null };

// The last segment of a path with either separator.
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

// The workbook's name as the import dialogs show it: the file name without ".vorn" in any case.
export function workbookNameOf(path: string): string {
  return fileNameOf(path).replace(/\.vorn$/i, '');
}

// What the confirmation shows of a request.
export function spreadsheetSummary(request: SpreadsheetImportRequest) {
  return {
    fileName: fileNameOf(request.filePath),
    rowCount: request.table.length,
    columnCount: request.table[0]?.length ?? 0,
    hasHeaders: request.detectedHasHeaders,
  };
}

export class ImportRequests {
  private state: ImportRequestsState = NO_IMPORTS;
  private listeners = new Set<() => void>();

  constructor(private readonly ports: ImportPorts) {}

  getState = (): ImportRequestsState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<ImportRequestsState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  // ---- spreadsheet ----

  // A table without rows never reaches the confirmation.
  requestSpreadsheet(request: SpreadsheetImportRequest): boolean {
    if (request.table.length === 0) {
      this.ports.alert(EMPTY_SPREADSHEET);
      return false;
    }
    this.set({ spreadsheet: request });
    return true;
  }

  cancelSpreadsheet = (): void => this.set({ spreadsheet: null });

  // Whether the held spreadsheet request has somewhere to go.
  canImportSpreadsheet(request: SpreadsheetImportRequest): boolean {
    return Boolean(request.target === 'new' ? this.ports.createWorkbookFromSpreadsheet : this.ports.importWorkbookList);
  }

  confirmSpreadsheet = async (options: SpreadsheetOptions): Promise<void> => {
    const request = this.state.spreadsheet;
    if (!request) return;
    this.set({ spreadsheet: null });
    const { ports } = this;
    if (request.target === 'new') {
      try {
        await (ports.createWorkbookFromSpreadsheet ?? notAvailable)(
          request.filePath,
          request.table,
          options,
          request.preferredDirectory,
        );
      } catch (error) {
        ports.alert(`Failed to create workbook: ${errorText(error)}`);
      }
      return;
    }
    try {
      const { tabId, items } = await (ports.importWorkbookList ?? notAvailable)(
        request.workbookPath ?? '',
        request.filePath,
        request.table,
        options,
      );
      ports.openImportedList?.(tabId, items);
    } catch (error) {
      ports.alert(`Failed to import list: ${errorText(error)}`);
    }
  };

  // ---- Airtable ----

  openAirtable = (workbookPath?: string): void =>
    this.set({
      airtable: {
        ...(workbookPath ? { targetWorkbookPath: workbookPath, targetWorkbookName: workbookNameOf(workbookPath) } : {}),
        progress: null,
        report: null,
        error: null,
      },
    });

  private patchAirtable(patch: Partial<AirtableImportState>): void {
    if (this.state.airtable) this.set({ airtable: { ...this.state.airtable, ...patch } });
  }

  startAirtable = async (selection: unknown, selectedTables: number): Promise<void> => {
    const current = this.state.airtable;
    if (!current) return;
    this.patchAirtable({ progress: { currentTable: null, completed: 0, total: selectedTables }, report: null, error: null });
    try {
      const report = await (this.ports.importAirtable ?? notAvailable)(selection, current.targetWorkbookPath, (progress) =>
        this.patchAirtable({ progress }),
      );
      this.patchAirtable(report == null ? { progress: null } : { progress: null, report });
    } catch (error) {
      this.patchAirtable({ progress: null, error: errorText(error) });
    }
  };

  closeAirtable = (): void => this.set({ airtable: null });

  airtableSettings = (): void => {
    this.closeAirtable();
    this.ports.showSettings('airtable');
  };

  // ---- Slack ----

  openSlack = (workbookPath?: string, existingLists?: { id: string; name: string }[]): void =>
    this.set({
      slack: {
        ...(workbookPath
          ? { targetWorkbookPath: workbookPath, targetWorkbookName: workbookNameOf(workbookPath), existingLists: existingLists ?? [] }
          : {}),
        busy: false,
        error: null,
      },
    });

  private patchSlack(patch: Partial<SlackImportState>): void {
    if (this.state.slack) this.set({ slack: { ...this.state.slack, ...patch } });
  }

  startSlack = async (selection: unknown): Promise<void> => {
    const current = this.state.slack;
    if (!current) return;
    this.patchSlack({ busy: true, error: null });
    try {
      const result = await (this.ports.importSlack ?? notAvailable)(selection, current.targetWorkbookPath);
      if (result == null) this.patchSlack({ busy: false });
      else this.closeSlack();
    } catch (error) {
      this.patchSlack({ busy: false, error: errorText(error) });
    }
  };

  closeSlack = (): void => this.set({ slack: null });

  slackSettings = (): void => {
    this.closeSlack();
    this.ports.showSettings('slack');
  };
}

export type SpreadsheetKind = 'csv' | 'xlsx';

export const SPREADSHEET_CHOICES: Record<SpreadsheetKind, { title: string; filter: { name: string; extensions: string[] } }> = {
  csv: { title: 'Create workbook from CSV', filter: { name: 'CSV', extensions: ['csv'] } },
  xlsx: { title: 'Create workbook from Excel', filter: { name: 'Excel workbook', extensions: ['xlsx'] } },
};

export interface SpreadsheetChoiceDeps {
  pickFile(title: string, filter: { name: string; extensions: string[] }): Promise<string | null>;
  read(path: string): Promise<string[][]>;
  detectHeader(table: string[][]): boolean;
  alert(text: string): void;
}

// "From CSV…" and "From Excel…" of the new-workbook entries: choose the file, read it, and store
// the request for a new workbook. Answers whether a request was stored.
export async function requestNewWorkbookFromSpreadsheet(
  requests: ImportRequests,
  kind: SpreadsheetKind,
  deps: SpreadsheetChoiceDeps,
  preferredDirectory?: string,
): Promise<boolean> {
  const choice = SPREADSHEET_CHOICES[kind];
  const filePath = await deps.pickFile(choice.title, choice.filter);
  if (!filePath) return false;
  let table: string[][];
  try {
    table = await deps.read(filePath);
  } catch (error) {
    deps.alert(`Failed to read spreadsheet: ${errorText(error)}`);
    return false;
  }
  return requests.requestSpreadsheet({
    target: 'new',
    filePath,
    ...(preferredDirectory ? { preferredDirectory } : {}),
    table,
    detectedHasHeaders: table.length > 0 && deps.detectHeader(table),
  });
}
