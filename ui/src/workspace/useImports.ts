// The import requests the workspace holds while their dialogs are open, and choosing a spreadsheet
// for a new workbook.
import { useState } from 'react';
import { errorText, invokeCommand, showAlert, useStableActions, useStableCallback, withBridge } from '../foundation';
import { detectHeaderRow, readSpreadsheetFile } from '../lists/interchange';
import {
  ImportRequests,
  requestNewWorkbookFromSpreadsheet,
  type ImportPorts,
  type SpreadsheetKind,
} from '../import';

export type WorkbookImportPorts = Required<
  Pick<ImportPorts, 'createWorkbookFromSpreadsheet' | 'importWorkbookList' | 'openImportedList' | 'importAirtable' | 'importSlack'>
>;

// `workbookPorts` (absent outside the desktop shell) may call into what is set up after this hook.
export function useImports(showAppSettings: (category: string) => void, workbookPorts: WorkbookImportPorts | null) {
  const showSettings = useStableCallback(showAppSettings);
  const ports = useStableActions(workbookPorts ?? ({} as WorkbookImportPorts));
  const [imports] = useState(
    () => new ImportRequests({ showSettings, alert: showAlert, ...(workbookPorts ? ports : {}) }),
  );
  const newWorkbookFromSpreadsheet = (kind: SpreadsheetKind, folder?: string) =>
    void requestNewWorkbookFromSpreadsheet(
      imports,
      kind,
      {
        pickFile: async (title, filter) => {
          const chosen = await withBridge((b) => b.dialog.open({ title, filters: [filter], multiple: false }));
          return typeof chosen === 'string' ? chosen : null;
        },
        read: (path) => readSpreadsheetFile(invokeCommand, path),
        detectHeader: detectHeaderRow,
        alert: showAlert,
      },
      folder,
    ).catch((error) => showAlert(`Failed to read spreadsheet: ${errorText(error)}`));
  return { imports, newWorkbookFromSpreadsheet };
}
