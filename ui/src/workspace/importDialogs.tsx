// The import dialogs the root hosts while a request is held. The spreadsheet confirmation imports
// into a new or an open workbook. The Airtable wizard and the Slack dialog are features of their
// own; until they are in the build these stand-ins show what was asked and let the user cancel or
// reach the service's settings.
import { useState, useSyncExternalStore } from 'react';
import { Button, Checkbox, Group, Modal, Stack, Text } from '@mantine/core';
import { IMPORT_NOT_AVAILABLE, spreadsheetSummary, type ImportRequests, type SpreadsheetImportRequest } from './importRequests';

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function ImportDialogs({ requests }: { requests: ImportRequests }) {
  const state = useSyncExternalStore(requests.subscribe, requests.getState);
  if (state.spreadsheet) return <SpreadsheetConfirmation key={state.spreadsheet.filePath} requests={requests} request={state.spreadsheet} />;
  const service = state.airtable ? 'Airtable' : state.slack ? 'Slack' : null;
  if (!service) return null;
  const target = (state.airtable ?? state.slack)?.targetWorkbookName;
  const close = state.airtable ? requests.closeAirtable : requests.closeSlack;
  const settings = state.airtable ? requests.airtableSettings : requests.slackSettings;
  return (
    <Modal opened onClose={close} title={`Import from ${service}`} centered>
      <Stack gap="sm">
        <Text size="sm">{target ? `Into "${target}": ${IMPORT_NOT_AVAILABLE}` : IMPORT_NOT_AVAILABLE}</Text>
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={settings}>
            {`${service} settings`}
          </Button>
          <Button variant="default" onClick={close}>
            Close
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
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
