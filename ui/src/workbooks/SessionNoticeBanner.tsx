// What a workbook's save or check took from another writer's version of the file (or kept beside
// it), shown until the user dismisses it.
import { Button, CloseButton, Text } from '@mantine/core';
import './workbooks.css';

export interface SessionNoticeBannerProps {
  text: string;
  onDismiss: () => void;
  // Opens the review of what waits; none when nothing does.
  onReview?: () => void;
}

export function SessionNoticeBanner({ text, onDismiss, onReview }: SessionNoticeBannerProps) {
  return (
    <div className="session-notice" role="status">
      <Text size="sm" className="session-notice-text">
        {text}
      </Text>
      {onReview && (
        <Button size="xs" variant="default" onClick={onReview}>
          Review
        </Button>
      )}
      <CloseButton size="sm" aria-label="Dismiss" onClick={onDismiss} />
    </div>
  );
}
