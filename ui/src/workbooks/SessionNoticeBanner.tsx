// What a workbook's save or check took from another writer's version of the file (or kept beside
// it), shown until the user dismisses it.
import { CloseButton, Text } from '@mantine/core';
import './workbooks.css';

export interface SessionNoticeBannerProps {
  text: string;
  onDismiss: () => void;
}

export function SessionNoticeBanner({ text, onDismiss }: SessionNoticeBannerProps) {
  return (
    <div className="session-notice" role="status">
      <Text size="sm" className="session-notice-text">
        {text}
      </Text>
      <CloseButton size="sm" aria-label="Dismiss" onClick={onDismiss} />
    </div>
  );
}
