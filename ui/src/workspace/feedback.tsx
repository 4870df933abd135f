// "Report an issue" in the tabs row, and the state of the report dialog it opens (the dialog is
// the feedback feature's).
import { memo, useState } from 'react';
import { ActionIcon, Tooltip } from '@mantine/core';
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

// The dialog's state: open or not, and the application information it names (asked again each
// time it opens).
export function useFeedback() {
  const [opened, setOpened] = useState(false);
  const [appInfo, setAppInfo] = useState<AppInfo>(UNKNOWN_APP_INFO);
  const open = () => {
    setOpened(true);
    void getAppInfo().then(setAppInfo);
  };
  return { opened, appInfo, open, onClose: () => setOpened(false) };
}
