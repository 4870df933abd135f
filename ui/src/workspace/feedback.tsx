// "Report an issue" in the tabs row and the dialog it opens. The feedback form is its own feature:
// until it is part of the build the dialog says so and shows what a report would name.
import { memo, useState } from 'react';
import { ActionIcon, Button, Group, Modal, Stack, Text, Tooltip } from '@mantine/core';
import { IconMessageReport } from '@tabler/icons-react';
import { UNKNOWN_APP_INFO, getAppInfo, type AppInfo } from '../foundation';

export const ReportIssueButton = memo(function ReportIssueButton({ onOpen }: { onOpen: () => void }) {
  return (
    <Tooltip label="Report an issue">
      <ActionIcon variant="subtle" aria-label="Report an issue" onClick={onOpen}>
        <IconMessageReport size={16} stroke={1.8} />
      </ActionIcon>
    </Tooltip>
  );
});

export interface FeedbackDialogProps {
  opened: boolean;
  onClose: () => void;
  appInfo: AppInfo;
}

export const FEEDBACK_NOT_AVAILABLE = 'Sending reports from Vorn is not available in this version yet.';

export function FeedbackPlaceholderDialog({ opened, onClose, appInfo }: FeedbackDialogProps) {
  return (
    <Modal opened={opened} onClose={onClose} title="Report an issue" centered zIndex={1100}>
      <Stack gap="md">
        <Text size="sm">{FEEDBACK_NOT_AVAILABLE}</Text>
        <Text size="sm" c="dimmed" data-testid="feedback-app-info">
          {`Vorn ${appInfo.version} on ${appInfo.platform}`}
        </Text>
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={onClose}>
            Close
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

// The form's state: open or not, and the application information it names (read when it opens).
export function useFeedback() {
  const [opened, setOpened] = useState(false);
  const [appInfo, setAppInfo] = useState<AppInfo>(UNKNOWN_APP_INFO);
  const open = () => {
    setOpened(true);
    void getAppInfo().then(setAppInfo);
  };
  return { opened, appInfo, open, onClose: () => setOpened(false) };
}
