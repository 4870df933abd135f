// The import dialogs the root hosts while a request is held: the spreadsheet confirmation, and
// stand-ins for the Airtable wizard and the Slack dialog (features of their own, not in this build
// yet) that show what was asked and let the user cancel or reach the service's settings.
import { useSyncExternalStore } from 'react';
import { Button, Group, Modal, Stack, Text } from '@mantine/core';
import { SpreadsheetImportDialog } from '../import';
import { IMPORT_NOT_AVAILABLE, spreadsheetSummary, type ImportRequests } from './importRequests';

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
