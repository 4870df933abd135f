// Which document the review and the outside-change watch are about, and which "vorn://remote-change"
// events concern it.
import { parseWorkbookTabId } from '../tabs';
import type { RemoteChange } from './api';

export interface ReviewTarget {
  // The library folder, or the open workbook's session folder.
  basePath: string;
  docId: string;
  // For a workbook inside the active local library: where updates filed through the library wait.
  adopt?: { libraryPath: string; workbookRelativePath: string };
  // A remote note whose save was refused: the review is against the user's text kept at the
  // refusal (the tab's unsaved draft), in a folder of the app's own.
  remote?: true;
}

export type ExternalChangeTarget =
  | { kind: 'loose'; libraryPath: string; libraryId: string; docId: string; updatedAt: string }
  | { kind: 'workbook'; workbookPath: string };

export interface TargetInputs {
  tabId: string | null;
  // The local library's folder; none for a remote library or outside the desktop shell.
  libraryPath: string | null;
  libraryId: string | null;
  // The session folder of an open workbook.
  sessionFolder: (workbookPath: string) => string | undefined;
  // The library item of a library tab, when it resolves.
  updatedAtOf: (tabId: string) => string | undefined;
  // A remote note's tab: where a colleague's changes wait for review, when they do.
  remoteReviewFolder?: (tabId: string) => string | undefined;
}

const slashes = (path: string) => path.replace(/\\/g, '/');
const trimEnd = (path: string) => slashes(path).replace(/\/+$/, '');

export const isTemplateTabId = (tabId: string) => tabId.startsWith('template::');

export function reviewTargetFor({ tabId, libraryPath, sessionFolder, remoteReviewFolder }: TargetInputs): ReviewTarget | null {
  if (!tabId || isTemplateTabId(tabId)) return null;
  const workbook = parseWorkbookTabId(tabId);
  if (workbook) {
    const basePath = sessionFolder(workbook.workbookPath);
    if (!basePath) return null;
    const target: ReviewTarget = { basePath, docId: workbook.docId };
    const root = libraryPath ? trimEnd(libraryPath) : null;
    const path = slashes(workbook.workbookPath);
    if (root && path.startsWith(`${root}/`)) {
      target.adopt = { libraryPath: root, workbookRelativePath: path.slice(root.length + 1) };
    }
    return target;
  }
  if (libraryPath) return { basePath: libraryPath, docId: tabId };
  const folder = remoteReviewFolder?.(tabId);
  return folder ? { basePath: folder, docId: tabId, remote: true } : null;
}

export function externalChangeTargetFor(inputs: TargetInputs): ExternalChangeTarget | null {
  const { tabId, libraryPath, libraryId } = inputs;
  if (!tabId || isTemplateTabId(tabId) || !libraryPath) return null;
  const workbook = parseWorkbookTabId(tabId);
  if (workbook) return inputs.sessionFolder(workbook.workbookPath) ? { kind: 'workbook', workbookPath: workbook.workbookPath } : null;
  const updatedAt = inputs.updatedAtOf(tabId);
  if (updatedAt === undefined || !libraryId) return null;
  return { kind: 'loose', libraryPath, libraryId, docId: tabId, updatedAt };
}

export function sameReviewTarget(a: ReviewTarget | null, b: ReviewTarget | null): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** What an event asks of the active document's review: adopt then fetch, fetch, or nothing. */
export function remoteChangeAction(
  change: RemoteChange,
  target: ReviewTarget | null,
  activeLibraryId: string | null,
  isWorkbookTab: boolean,
): 'adopt' | 'fetch' | null {
  if (!target || typeof change.docId !== 'string') return null;
  const docId = change.docId;
  const mark = docId.indexOf('.vorn::');
  if (mark >= 0) {
    // A workbook document addressed through the library: its updates wait there until adopted.
    if (!target.adopt || change.libraryId !== activeLibraryId) return null;
    const workbookPart = slashes(docId.slice(0, mark + '.vorn'.length));
    const documentPart = docId.slice(mark + '.vorn::'.length);
    return documentPart === target.docId && workbookPart === slashes(target.adopt.workbookRelativePath) ? 'adopt' : null;
  }
  if (docId !== target.docId) return null;
  if (!isWorkbookTab) return change.libraryId === activeLibraryId ? 'fetch' : null;
  if (change.contentDir !== undefined && trimEnd(change.contentDir) !== trimEnd(target.basePath)) return null;
  return 'fetch';
}
