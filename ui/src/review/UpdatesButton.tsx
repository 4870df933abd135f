// The updates button of a list header: marked, and opening the review, while changes wait.
import { ActionIcon, Tooltip } from '@mantine/core';
import { IconBell } from '@tabler/icons-react';
import './review.css';

export function UpdatesButton({ hasUpdates, onOpen }: { hasUpdates: boolean; onOpen: () => void }) {
  const label = hasUpdates ? 'Updates available' : 'No updates available';
  return (
    <Tooltip label={label}>
      <ActionIcon
        variant="subtle"
        className={`updates-toggle${hasUpdates ? ' has-updates' : ''}`}
        aria-label={label}
        disabled={!hasUpdates}
        onClick={onOpen}
      >
        <IconBell size={18} stroke={1.8} />
      </ActionIcon>
    </Tooltip>
  );
}
