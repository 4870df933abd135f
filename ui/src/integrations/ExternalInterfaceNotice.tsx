// Says once per window, when it opens, that the local HTTP interface could not start.
import { useEffect, useState } from 'react';
import { Notification } from '@mantine/core';
import { INTERFACE_OFF_TITLE, getExternalInterfaceStatus, interfaceOffText, type ExternalInterfaceStatus } from './interfaceStatus';
import './interface-notice.css';

const SHOWN_KEY = 'vorn.externalInterfaceNoticeShown';

function alreadyShown(): boolean {
  try {
    return sessionStorage.getItem(SHOWN_KEY) === '1';
  } catch {
    return false;
  }
}

function markShown() {
  try {
    sessionStorage.setItem(SHOWN_KEY, '1');
  } catch {
    // Without storage the notice may come again after a reload; it still closes.
  }
}

export function ExternalInterfaceNotice({
  load = getExternalInterfaceStatus,
}: {
  load?: () => Promise<ExternalInterfaceStatus>;
}) {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    if (alreadyShown()) return;
    let alive = true;
    load()
      .then((status) => {
        const said = interfaceOffText(status);
        if (!alive || !said) return;
        markShown();
        setText(said);
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [load]);
  if (!text) return null;
  return (
    <Notification
      className="interface-notice"
      color="yellow"
      title={INTERFACE_OFF_TITLE}
      closeButtonProps={{ 'aria-label': 'Dismiss' }}
      onClose={() => setText(null)}
      data-testid="interface-notice"
    >
      {text}
    </Notification>
  );
}
