// The confirmation before a spreadsheet becomes a new list: what will be imported, and whether the
// first row holds the column titles.
import { useState } from 'react';
import { Button, Checkbox, Group, Modal, Stack, Text } from '@mantine/core';
import { importHeading, importSummaryText, type SpreadsheetDialogState } from './importSummary';

export interface SpreadsheetImportDialogProps {
  state: SpreadsheetDialogState;
  onConfirm(hasHeaders: boolean): void;
  onCancel(): void;
}

export function SpreadsheetImportDialog({ state, onConfirm, onCancel }: SpreadsheetImportDialogProps) {
  const [hasHeaders, setHasHeaders] = useState(state.detectedHasHeaders);
  return (
    <Modal
      opened
      onClose={onCancel}
      title={importHeading(state)}
      centered
      classNames={{ content: 'dialog-panel spreadsheet-import-dialog' }}
    >
      <Stack gap="md">
        <Text size="sm" className="spreadsheet-import-summary">
          {importSummaryText(state, hasHeaders)}
        </Text>
        <Checkbox
          label="My file has column headers in the first row"
          checked={hasHeaders}
          onChange={(event) => setHasHeaders(event.currentTarget.checked)}
        />
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={onCancel}>
            Cancel
          </Button>
          <Button onClick={() => onConfirm(hasHeaders)}>Import</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
