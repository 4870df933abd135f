// The import dialogs the root hosts while a request is held: the spreadsheet confirmation (into a
// new or an open workbook), the Airtable import wizard and the Slack watch dialog.
import { Suspense, useSyncExternalStore } from 'react';
import { lazyView } from '../foundation/lazyView';
import { SpreadsheetImportDialog, spreadsheetSummary, type ImportRequests } from '../import';
import type { ImportReport } from '../integrations/airtable/conversion';

// The import wizards load when first asked for.
const AirtableImportWizard = lazyView(() => import('../integrations/airtable/AirtableImportWizard').then((m) => m.AirtableImportWizard));
const SlackImportDialog = lazyView(() => import('../integrations/slack/SlackImportDialog').then((m) => m.SlackImportDialog));

export function ImportDialogs({ requests }: { requests: ImportRequests }) {
  const state = useSyncExternalStore(requests.subscribe, requests.getState);
  if (state.spreadsheet) {
    const summary = spreadsheetSummary(state.spreadsheet);
    return (
      <SpreadsheetImportDialog
        key={state.spreadsheet.filePath}
        state={{ ...summary, detectedHasHeaders: summary.hasHeaders }}
        onConfirm={(hasHeaders) => void requests.confirmSpreadsheet({ hasHeaders })}
        onCancel={requests.cancelSpreadsheet}
      />
    );
  }
  if (state.airtable) {
    const airtable = state.airtable;
    return (
      <Suspense fallback={null}>
      <AirtableImportWizard
        targetWorkbookName={airtable.targetWorkbookName}
        progress={airtable.progress}
        report={(airtable.report as ImportReport | null) ?? null}
        error={airtable.error}
        onImport={(request) => void requests.startAirtable(request, request.tables.length)}
        onOpenSettings={requests.airtableSettings}
        onClose={requests.closeAirtable}
      />
      </Suspense>
    );
  }
  if (state.slack) {
    const slack = state.slack;
    return (
      <Suspense fallback={null}>
      <SlackImportDialog
        targetWorkbookName={slack.targetWorkbookName}
        existingLists={slack.existingLists}
        busy={slack.busy}
        error={slack.error}
        onImport={(request) => void requests.startSlack(request)}
        onOpenSettings={requests.slackSettings}
        onClose={requests.closeSlack}
      />
      </Suspense>
    );
  }
  return null;
}
