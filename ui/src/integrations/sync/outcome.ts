// What a synchronisation run tells the user in the page: what it did, its warnings, and what
// still waits for another pass. A run in the background speaks only of what went wrong or waits;
// "Sync now" always answers.
import { errorText } from '../../foundation';
import { SLACK_MESSAGES_PER_PASS, noNewMessages } from './slackSync';
import type { SyncRunResult } from './syncConfig';

export const NOTHING_TO_SYNC = 'Nothing to sync — already up to date.';
export const NO_NEW_MESSAGES_MATCHED = 'No new messages matched.';
export const ALREADY_RUNNING = 'This list is already being synchronised; try again when it is done.';

export interface SyncOutcome {
  tone: 'info' | 'warning' | 'error';
  lines: string[];
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export const pushedText = (n: number) => `Pushed ${n} local change(s) to Airtable.`;
export const pushedOnlyText = (n: number) => `${pushedText(n)} Nothing new to bring in.`;
export const proposedText = (n: number, from: 'Airtable' | 'Slack') =>
  `${plural(n, from === 'Airtable' ? 'new record' : 'row', from === 'Airtable' ? 'new records' : 'rows')} from ${from} ${n === 1 ? 'waits' : 'wait'} for your review.`;
export const waitingText = (n: number) =>
  `${plural(n, 'message still waits', 'messages still wait')}: Sync now reads the next ${Math.min(n, SLACK_MESSAGES_PER_PASS)}.`;

// Warnings that only say there was nothing to read; not worth a word after a run in the background.
const isQuiet = (warning: string) => warning === noNewMessages || /^No messages found in the last /.test(warning);

/** The outcome of a run, or null when there is nothing to tell. */
export function syncOutcome(connector: 'airtable' | 'slack', result: SyncRunResult, manual: boolean): SyncOutcome | null {
  if (result.skipped) return manual && result.skipped === 'already-running' ? { tone: 'info', lines: [ALREADY_RUNNING] } : null;
  const warnings = manual ? result.warnings : result.warnings.filter((w) => !isQuiet(w));
  const lines: string[] = [];
  const from = connector === 'airtable' ? 'Airtable' : 'Slack';
  const pushed = result.pushedToRemote ?? 0;
  if (manual && result.proposedToLocal > 0) lines.push(proposedText(result.proposedToLocal, from));
  if (manual && pushed > 0) lines.push(lines.length === 0 && warnings.length === 0 ? pushedOnlyText(pushed) : pushedText(pushed));
  lines.push(...warnings);
  if ((result.waiting ?? 0) > 0) lines.push(waitingText(result.waiting ?? 0));
  if (lines.length === 0) {
    if (!manual) return null;
    lines.push(connector === 'airtable' ? NOTHING_TO_SYNC : NO_NEW_MESSAGES_MATCHED);
  }
  return { tone: warnings.length > 0 || (result.waiting ?? 0) > 0 ? 'warning' : 'info', lines };
}

export function failedOutcome(error: unknown): SyncOutcome {
  return { tone: 'error', lines: [`Sync failed: ${errorText(error)}`] };
}
