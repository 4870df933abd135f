// Saving drafts and the guarded ways out: closing a tab, closing a workbook, quitting. The logic
// takes its surroundings as arguments so that each decision can be followed on its own.
import { errorText } from '../foundation';
import type { DocumentPayload } from '../libraries';
import type { HeldChange, WorkbookSessions } from '../workbooks';
import { workbookPathOfTab } from '../tabs';

export const AUTOSAVE_INTERVAL_MS = 60_000;
export const AUTOSAVE_KEY = 'vorn.ui.autosaveEnabled';
export const LEAVE_PAGE_TEXT = 'You have unsaved changes. Are you sure you want to leave?';

// One alert: what failed, then the command's error text.
export function failureText(what: string, error: unknown): string {
  return what + errorText(error);
}

export const saveFailedText = (error: unknown) => failureText('Failed to save: ', error);
export const unableToSaveText = (error: unknown) => failureText('Unable to save changes: ', error);
export const autosaveFailedText = (error: unknown) =>
  `${failureText('Autosave could not save your changes: ', error)}\n\nIf the file is syncing with OneDrive, it may be locked. Your changes are still open in Vorn and autosave will keep trying.`;
export const invalidListText = (errors: readonly string[]) => `Cannot save list:\n${errors.join('\n')}`;
export const closeTabFailedText = (path: string, error: unknown) =>
  `Couldn't save "${path}" while closing it: ${errorText(error)}\n\nThe tab will stay open so you can try again.`;
export const closeWorkbookFailedText = (path: string, error: unknown) =>
  `Couldn't save "${path}" while closing it: ${errorText(error)}\n\nIts tabs will stay open so you can try again.`;
export const CONFLICT_STAGED_TEXT =
  'The workbook changed on disk; the other version is waiting for review, so your changes are still unsaved.';

// What Discard drops besides the tabs' edits: changes that live only in a workbook's session.
export function discardAlsoDropsText(held: readonly HeldChange[]): string | null {
  const parts: string[] = [];
  if (held.includes('comments')) parts.push('new comments');
  if (held.includes('review')) parts.push('review changes you accepted');
  if (parts.length === 0) return null;
  return `Discard also drops the ${parts.join(' and the ')} in this workbook: they are not saved yet.`;
}

export function fileNameOf(path: string): string {
  const parts = path.replace(/\\/g, '/').split('/');
  return parts[parts.length - 1] || path;
}

export function quitAnywayText(paths: readonly string[]): string {
  return `Changes to ${paths.map(fileNameOf).join(', ')} could not be saved. The file may be locked (a sync client such as OneDrive can do this) or have changed on disk and be waiting for review.\n\nQuit anyway and lose those changes?`;
}

export function switchLibraryText(names: readonly string[]): string {
  return `Changes to ${names.join(', ')} are not saved. Switching libraries closes their tabs and loses those changes.\n\nSwitch anyway?`;
}

export function saveCheckFailedText(error: unknown): string {
  return `Vorn could not check whether your workbooks were saved: ${errorText(error)}\n\nQuit anyway and lose any unsaved changes?`;
}

// The workbook layer with no workbook open.
export const noWorkbookSessions: WorkbookSessions = {
  closeWorkbookSession: async () => 'closed',
  saveAllWorkbookSessions: async () => [],
  closeAllWorkbookSessions: async () => {},
};

// ---- saving one document ----

export interface SaveDeps<Item> {
  draftOf(id: string): DocumentPayload | undefined;
  resolveItem(id: string): Item | undefined;
  isList(item: Item): boolean;
  validateRows(item: Item, rows: DocumentPayload['rows']): Promise<{ valid: boolean; errors: string[] }>;
  // May answer the page's own update for the written document, which `markSaved` then applies
  // with the tab's cleared mark.
  route(id: string, item: Item, document: DocumentPayload): Promise<(() => void) | void>;
  // `savedFrom` is the draft as it was when the save started.
  markSaved(id: string, document: DocumentPayload, savedFrom: DocumentPayload | undefined, alongside?: () => void): void;
  alert(text: string): void;
}

// True when saved, false when nothing was saved; storage failures propagate to the trigger.
export async function saveDocumentForTab<Item>(
  deps: SaveDeps<Item>,
  id: string,
  document?: DocumentPayload,
): Promise<boolean> {
  const savedFrom = deps.draftOf(id);
  const doc = document ?? savedFrom;
  if (!doc) return false;
  const item = deps.resolveItem(id);
  if (item === undefined) return false;
  if (deps.isList(item)) {
    const check = await deps.validateRows(item, Array.isArray(doc.rows) ? doc.rows : []);
    if (!check.valid) {
      deps.alert(invalidListText(check.errors));
      return false;
    }
  }
  const alongside = await deps.route(id, item, doc);
  deps.markSaved(id, doc, savedFrom, alongside ?? undefined);
  return true;
}

// ---- closing ----

export type UnsavedRequest =
  | { kind: 'tab'; tabIds: string[] }
  | { kind: 'workbook'; tabIds: string[]; workbookPath: string }
  | { kind: 'application'; tabIds: string[] };

export type Decision = 'save' | 'discard';

export interface CloseDeps {
  openTabIds(): string[];
  isDirty(id: string): boolean;
  sessions: WorkbookSessions;
  closeTab(id: string): void;
  alert(text: string): void;
  openDialog(request: UnsavedRequest): void;
}

// A request to close a tab: closes a clean tab, asks about a dirty one.
export async function requestCloseTab(deps: CloseDeps, id: string): Promise<void> {
  if (deps.isDirty(id)) deps.openDialog({ kind: 'tab', tabIds: [id] });
  else await closeTabNow(deps, id);
}

// Closes a tab; the last tab of a workbook first closes its session, which saves a changed workbook.
// A failed or conflicted save keeps the tab open. Answers whether the tab was closed.
export async function closeTabNow(deps: CloseDeps, id: string): Promise<boolean> {
  const path = workbookPathOfTab(id);
  if (path !== null && !deps.openTabIds().some((t) => t !== id && workbookPathOfTab(t) === path)) {
    try {
      const outcome = await deps.sessions.closeWorkbookSession(path);
      if (outcome === 'conflictStaged') throw CONFLICT_STAGED_TEXT;
    } catch (error) {
      deps.alert(closeTabFailedText(path, error));
      return false;
    }
  }
  deps.closeTab(id);
  return true;
}

export async function requestCloseWorkbook(deps: CloseDeps, path: string): Promise<void> {
  const dirty = deps.openTabIds().filter((id) => workbookPathOfTab(id) === path && deps.isDirty(id));
  if (dirty.length > 0) deps.openDialog({ kind: 'workbook', tabIds: dirty, workbookPath: path });
  else await closeWorkbookNow(deps, path);
}

export async function closeWorkbookNow(deps: CloseDeps, path: string): Promise<boolean> {
  try {
    const outcome = await deps.sessions.closeWorkbookSession(path);
    if (outcome === 'conflictStaged') throw CONFLICT_STAGED_TEXT;
  } catch (error) {
    deps.alert(closeWorkbookFailedText(path, error));
    return false;
  }
  for (const id of deps.openTabIds().filter((t) => workbookPathOfTab(t) === path)) deps.closeTab(id);
  return true;
}

// ---- quitting ----

export interface QuitDeps {
  sessions: WorkbookSessions;
  confirm(message: string): Promise<boolean>;
  log(event: string, detail: Record<string, unknown>): void;
  setClosePermission(allowed: boolean): void;
  destroyWindow(): Promise<void>;
}

// Saves the workbooks and quits, unless something could not be saved and the user keeps the window.
// Answers whether the window was destroyed.
export async function quit(deps: QuitDeps): Promise<boolean> {
  let unsaved: string[];
  try {
    unsaved = await deps.sessions.saveAllWorkbookSessions();
  } catch (error) {
    // A check that failed proves nothing was saved: ask rather than discard.
    const quitAnyway = await deps.confirm(saveCheckFailedText(error)).catch(() => false);
    deps.log('quit.unsaved-prompt', { unsaved: [], quitAnyway });
    if (!quitAnyway) {
      deps.setClosePermission(false);
      return false;
    }
    unsaved = [];
  }
  if (unsaved.length > 0) {
    const quitAnyway = await deps.confirm(quitAnywayText(unsaved)).catch(() => false);
    deps.log('quit.unsaved-prompt', { unsaved, quitAnyway });
    if (!quitAnyway) {
      deps.setClosePermission(false);
      return false;
    }
  }
  try {
    await deps.sessions.closeAllWorkbookSessions();
  } catch {
    // Sessions are closed as far as possible; the window goes regardless.
  }
  await deps.destroyWindow();
  return true;
}

// ---- the unsaved-changes dialog's "Continue" ----

export interface ContinueDeps extends CloseDeps, QuitDeps {
  save(id: string): Promise<boolean>;
  dismiss(): void;
}

// Answers whether the dialog was dismissed; it stays open when a save gave false or failed.
export async function continueUnsaved(
  deps: ContinueDeps,
  request: UnsavedRequest,
  decisions: Record<string, Decision>,
): Promise<boolean> {
  deps.log('close.decisions', { kind: request.kind, tabs: request.tabIds, decisions });
  try {
    for (const id of request.tabIds) {
      if (decisions[id] === 'save' && !(await deps.save(id))) return false;
    }
    if (request.kind === 'tab') await closeTabNow(deps, request.tabIds[0]);
    else if (request.kind === 'workbook') await closeWorkbookNow(deps, request.workbookPath);
    else {
      deps.setClosePermission(true);
      await quit(deps);
    }
  } catch (error) {
    deps.alert(unableToSaveText(error));
    return false;
  }
  deps.dismiss();
  return true;
}

// ---- autosave ----

export function readAutosaveFlag(read: (key: string) => string | null): boolean {
  return read(AUTOSAVE_KEY) === 'true';
}

export interface AutosaveDeps {
  flush(): void;
  activeTabId(): string | null;
  isDirty(id: string): boolean;
  saveActive(): Promise<boolean>;
  alert(text: string): void;
}

// One tick: only the active tab is saved, and only when it is dirty.
export async function autosaveTick(deps: AutosaveDeps): Promise<void> {
  deps.flush();
  const id = deps.activeTabId();
  if (id === null || !deps.isDirty(id)) return;
  try {
    await deps.saveActive();
  } catch (error) {
    deps.alert(autosaveFailedText(error));
  }
}

// Ctrl or Cmd with "s" alone; Ctrl+Shift+S is not a save.
export function isSaveChord(event: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey' | 'key'>): boolean {
  return (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.key.toLowerCase() === 's';
}
