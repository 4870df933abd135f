import { currentBridge, type EventHandler, type Unlisten } from './transport';

// Back-end events the page listens to.
export const OPEN_WORKBOOK_PATH_EVENT = 'vorn://open-workbook-path';
export const REMOTE_CHANGE_EVENT = 'vorn://remote-change';
// The window's close request; the page answers it by destroying the window (or not, to cancel).
export const CLOSE_REQUESTED_EVENT = 'window://close-requested';

// Listens to an event by name; outside the shell nothing ever arrives and the unlisten is a no-op.
export async function listenEvent(event: string, handler: EventHandler): Promise<Unlisten> {
  const bridge = currentBridge();
  if (!bridge) return () => {};
  return bridge.listen(event, handler);
}
