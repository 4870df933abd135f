// The local HTTP interface as the back end started it, and what the page says when it is off.
import { invokeCommand, isDesktopShell } from '../foundation';

export interface ExternalInterfaceStatus {
  state: 'off' | 'listening' | 'unavailable';
  port: number;
  error: string | null;
}

const NOT_STARTED: ExternalInterfaceStatus = { state: 'off', port: 0, error: null };
// The system's text for a port that another program holds.
const PORT_IN_USE = 'os error 98';

export async function getExternalInterfaceStatus(): Promise<ExternalInterfaceStatus> {
  if (!isDesktopShell()) return NOT_STARTED;
  return invokeCommand<ExternalInterfaceStatus>('vorn_get_external_interface_status');
}

export const INTERFACE_OFF_TITLE = 'The local HTTP interface is off';

// What to tell the user of an interface that could not start; null when it runs or was never
// started (the page in a plain browser).
export function interfaceOffText(status: ExternalInterfaceStatus | null): string | null {
  if (status?.state !== 'unavailable') return null;
  const why = status.error?.includes(PORT_IN_USE)
    ? `Port ${status.port} is already in use by another program`
    : `Port ${status.port} could not be opened (${status.error ?? 'no reason given'})`;
  return `${why}, so scripts and Claude Desktop cannot reach your libraries. Start Vorn again once the port is free.`;
}
