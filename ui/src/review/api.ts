// The review queue as the page calls it: the pending review of a document, the check for changes
// made outside the program, adopting, accepting and rejecting, and the "vorn://remote-change" event.
import { REMOTE_CHANGE_EVENT, invokeCommand, isDesktopShell, listenEvent } from '../foundation';
import { formatDateValue } from '../lists/model';

export type ChangeKind = 'unchanged' | 'added' | 'removed';

export interface ReviewHunk {
  id: number;
  // `line`: the line's number in the current text (in the proposed one for an added line).
  changes: { kind: ChangeKind; text: string; line?: number }[];
}

export interface RowOp {
  op: 'add' | 'update' | 'delete';
  rowId?: string;
  fields?: Record<string, unknown>;
  source: string;
  sourceId?: string;
  submittedAt?: string;
}

export interface PendingReview {
  hunks: ReviewHunk[];
  rowOps: RowOp[];
}

/** The payload of "vorn://remote-change" in any of its forms. */
export interface RemoteChange {
  libraryId?: string;
  docId?: string;
  contentDir?: string;
  change?: string;
}

export async function getPendingReview(basePath: string, id: string): Promise<PendingReview | null> {
  if (!isDesktopShell()) return null;
  const review = await invokeCommand<PendingReview | null>('vorn_get_pending_review', { libraryPath: basePath, id });
  return review ?? null;
}

export async function checkDocumentForExternalChanges(
  libraryPath: string,
  libraryId: string,
  id: string,
  knownMtime: string,
): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const reply = await invokeCommand<string | null>('vorn_check_document_for_external_changes', {
    libraryPath,
    libraryId,
    id,
    knownMtime,
  });
  return reply || null;
}

export async function adoptWorkbookPending(
  libraryPath: string,
  workbookRelativePath: string,
  docId: string,
  contentDir: string,
): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeCommand('vorn_adopt_workbook_pending', { libraryPath, workbookRelativePath, docId, contentDir });
}

/** The local date and time as lists write it: seconds only when they are not zero, no zone. */
export function stampedAtNow(now: Date = new Date()): string {
  return formatDateValue(now, true);
}

export async function acceptPendingReview(
  basePath: string,
  id: string,
  acceptedHunkIds: number[],
  acceptedRowIndices: number[],
  rowOpsSnapshotLen: number,
): Promise<void> {
  await invokeCommand('vorn_accept_pending_review', {
    libraryPath: basePath,
    id,
    acceptedHunkIds,
    acceptedRowIndices,
    rowOpsSnapshotLen,
    stampedAt: stampedAtNow(),
  });
}

export async function rejectPendingReview(basePath: string, id: string): Promise<void> {
  await invokeCommand('vorn_reject_pending_review', { libraryPath: basePath, id });
}

export function listenRemoteChange(callback: (change: RemoteChange) => void): Promise<() => void> {
  return listenEvent(REMOTE_CHANGE_EVENT, (payload) => {
    if (payload && typeof payload === 'object') callback(payload as RemoteChange);
  });
}
