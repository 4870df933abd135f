import { invokeCommand } from './invoke';
import { isDesktopShell } from './transport';

export type DiagnosticDetail = string | Record<string, unknown>;

// A record becomes `key=<JSON of value>` pairs in insertion order, joined by single blanks.
export function formatDiagnosticDetail(detail: DiagnosticDetail): string {
  if (typeof detail === 'string') return detail;
  return Object.entries(detail)
    .map(([key, value]) => `${key}=${jsonOrUndefined(value)}`)
    .join(' ');
}

function jsonOrUndefined(value: unknown): string {
  try {
    const text = JSON.stringify(value);
    return text === undefined ? 'undefined' : text;
  } catch {
    return 'undefined';
  }
}

// Forwards a user-interface event to the diagnostics log; the back end adds the "ui." prefix.
// Never fails and does nothing outside the shell.
export function logDiagnostic(event: string, detail: DiagnosticDetail = ''): void {
  if (!isDesktopShell()) return;
  try {
    invokeCommand('vorn_diag_log', { event, detail: formatDiagnosticDetail(detail) }).catch(() => {});
  } catch {
    // Diagnostics must never disturb the caller.
  }
}
