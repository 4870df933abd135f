// The import dialogs the root hosts while a request is held: the spreadsheet confirmation (into a
// new or an open workbook), the Airtable import wizard and the Slack watch dialog.
import { useState, useSyncExternalStore } from 'react';
import { Button, Checkbox, Group, Modal, Stack, Text } from '@mantine/core';
import { AirtableImportWizard, SlackImportDialog, type ImportReport } from '../integrations';
import { IMPORT_NOT_AVAILABLE, spreadsheetSummary, type ImportRequests, type SpreadsheetImportRequest } from './importRequests';

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function ImportDialogs({ requests }: { requests: ImportRequests }) {
  const state = useSyncExternalStore(requests.subscribe, requests.getState);
  if (state.spreadsheet) return <SpreadsheetConfirmation key={state.spreadsheet.filePath} requests={requests} request={state.spreadsheet} />;
  if (state.airtable) {
    const airtable = state.airtable;
    return (
      <AirtableImportWizard
        targetWorkbookName={airtable.targetWorkbookName}
        progress={airtable.progress}
        report={(airtable.report as ImportReport | null) ?? null}
        error={airtable.error}
        onImport={(request) => void requests.startAirtable(request, request.tables.length)}
        onOpenSettings={requests.airtableSettings}
        onClose={requests.closeAirtable}
      />
    );
  }
  if (state.slack) {
    const slack = state.slack;
    return (
      <SlackImportDialog
        targetWorkbookName={slack.targetWorkbookName}
        existingLists={slack.existingLists}
        busy={slack.busy}
        error={slack.error}
        onImport={(request) => void requests.startSlack(request)}
        onOpenSettings={requests.slackSettings}
        onClose={requests.closeSlack}
      />
    );
  }
  return null;
}

// The spreadsheet as read, and where it goes; the first row's role is the user's to confirm.
function SpreadsheetConfirmation({ requests, request }: { requests: ImportRequests; request: SpreadsheetImportRequest }) {
  const summary = spreadsheetSummary(request);
  const [hasHeaders, setHasHeaders] = useState(summary.hasHeaders);
  const into = request.target === 'new' ? 'a new workbook' : 'the workbook';
  const available = requests.canImportSpreadsheet(request);
  return (
    <Modal opened onClose={requests.cancelSpreadsheet} title="Import spreadsheet" centered>
      <Stack gap="sm" data-testid="spreadsheet-import-request">
        <Text size="sm" fw={500}>
          {summary.fileName}
        </Text>
        <Text size="sm" c="dimmed">
          {`${plural(summary.rowCount, 'row')}, ${plural(summary.columnCount, 'column')}`}
          {summary.hasHeaders ? '; the first row looks like column titles.' : '.'}
        </Text>
        {available ? (
          <Checkbox
            size="xs"
            label="The first row holds the column titles"
            checked={hasHeaders}
            onChange={(e) => setHasHeaders(e.currentTarget.checked)}
          />
        ) : (
          <Text size="sm">{`Importing it into ${into}: ${IMPORT_NOT_AVAILABLE}`}</Text>
        )}
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={requests.cancelSpreadsheet}>
            Cancel
          </Button>
          {available && <Button onClick={() => void requests.confirmSpreadsheet({ hasHeaders })}>Import</Button>}
        </Group>
      </Stack>
    </Modal>
  );
}
