// The session's error log: the last 25 errors and warnings written to the console, kept in memory
// and sent with a problem report.
import type { AppInfo } from '../foundation';

export interface ErrorLogEntry {
  level: 'error' | 'warn';
  message: string;
  at: string;
}

export const ERROR_LOG_LIMIT = 25;
export const ERROR_MESSAGE_LIMIT = 500;

let entries: ErrorLogEntry[] = [];
let installed = false;

function argumentText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // Cycles and the like: the plain form below.
  }
  return String(value);
}

export function recordConsoleEntry(level: ErrorLogEntry['level'], args: readonly unknown[], now: Date = new Date()): void {
  let message = args.map(argumentText).join(' ').trim();
  if (message === '') return;
  if (message.length > ERROR_MESSAGE_LIMIT) message = `${message.slice(0, ERROR_MESSAGE_LIMIT)}…`;
  entries.push({ level, message, at: now.toISOString() });
  if (entries.length > ERROR_LOG_LIMIT) entries = entries.slice(entries.length - ERROR_LOG_LIMIT);
}

// Replaces the console's error and warning outputs once; each still writes what it did before.
export function installErrorCapture(target: Console | undefined = globalThis.console): void {
  if (installed || !target) return;
  installed = true;
  const error = target.error.bind(target);
  const warn = target.warn.bind(target);
  target.error = (...args: unknown[]) => {
    recordConsoleEntry('error', args);
    error(...args);
  };
  target.warn = (...args: unknown[]) => {
    recordConsoleEntry('warn', args);
    warn(...args);
  };
}

export function errorLogEntries(): ErrorLogEntry[] {
  return entries.map((e) => ({ ...e }));
}

// For tests: an empty log, as at the start of a session.
export function clearErrorLog(): void {
  entries = [];
}

export function formatAppDetails(info: AppInfo, now: Date = new Date(), log: readonly ErrorLogEntry[] = entries): string {
  const lines = [`Vorn ${info.version} on ${info.platform}`, `Reported ${now.toISOString()}`, ''];
  if (log.length === 0) {
    lines.push('No errors logged this session.');
  } else {
    lines.push(`Errors logged this session (${log.length}):`, '```');
    for (const entry of log) lines.push(`[${entry.at}] ${entry.level}: ${entry.message}`);
    lines.push('```');
  }
  return lines.join('\n');
}
