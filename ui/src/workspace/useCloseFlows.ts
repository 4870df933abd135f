// The guarded ways out: closing a tab or a workbook, the unsaved-changes dialog, the window's close
// request (quitting) and leaving the page.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { CLOSE_REQUESTED_EVENT, confirmAction, flushOpenCellEditors, listenEvent, logDiagnostic, showAlert, withBridge } from '../foundation';
import {
  LEAVE_PAGE_TEXT,
  closeTabNow,
  closeWorkbookNow,
  continueUnsaved,
  quit,
  requestCloseTab,
  requestCloseWorkbook,
  type CloseDeps,
  type Decision,
  type QuitDeps,
  type UnsavedRequest,
} from './saveFlows';
import type { WorkbookClosing, WorkbookSessions } from '../workbooks';
import { closeTab, dirtyTabIds, type TabsData } from '../tabs';

export interface CloseFlowDeps {
  latest: RefObject<TabsData>;
  update: (change: (state: TabsData) => TabsData) => TabsData;
  sessions: WorkbookSessions;
  saveDocumentForTab: (id: string) => Promise<boolean>;
}

export function useCloseFlows({ latest, update, sessions, saveDocumentForTab }: CloseFlowDeps) {
  const [unsaved, setUnsaved] = useState<UnsavedRequest | null>(null);
  const unsavedRef = useRef<UnsavedRequest | null>(null);
  const [decisions, setDecisions] = useState<Record<string, Decision>>({});
  const closePermission = useRef(false);

  const openUnsaved = useCallback((request: UnsavedRequest | null) => {
    unsavedRef.current = request;
    setUnsaved(request);
    setDecisions({});
  }, []);

  const closeDeps: CloseDeps = useMemo(
    () => ({
      openTabIds: () => latest.current.openTabIds,
      isDirty: (id) => latest.current.tabDirty[id] === true,
      sessions,
      closeTab: (id) => update((s) => closeTab(s, id)),
      alert: showAlert,
      openDialog: openUnsaved,
    }),
    [latest, sessions, update, openUnsaved],
  );

  const workbookClosing: WorkbookClosing = useMemo(
    () => ({ closeTab: (id) => closeTabNow(closeDeps, id), closeWorkbook: (path) => closeWorkbookNow(closeDeps, path) }),
    [closeDeps],
  );

  const quitDeps: QuitDeps = useMemo(
    () => ({
      sessions,
      confirm: (message) => confirmAction(message),
      log: (event, detail) => logDiagnostic(event, detail),
      setClosePermission: (allowed) => {
        closePermission.current = allowed;
      },
      destroyWindow: () => withBridge((b) => b.window.destroy()),
    }),
    [sessions],
  );

  // The window's close request: cancelled by the shell, then quit once nothing is left unsaved.
  const onCloseRequested = useRef<() => void>(() => {});
  useEffect(() => {
    onCloseRequested.current = () => {
      if (closePermission.current) {
        void quitDeps.destroyWindow();
        return;
      }
      flushOpenCellEditors();
      if (unsavedRef.current) return;
      const dirty = dirtyTabIds(latest.current);
      logDiagnostic('quit.requested', { dirtyTabs: dirty });
      if (dirty.length === 0) {
        closePermission.current = true;
        void quit(quitDeps);
      } else {
        openUnsaved({ kind: 'application', tabIds: dirty });
      }
    };
  });
  useEffect(() => {
    let disposed = false;
    let unlisten: (() => void) | null = null;
    void listenEvent(CLOSE_REQUESTED_EVENT, () => onCloseRequested.current()).then((u) => {
      if (disposed) u();
      else unlisten = u;
    });
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      flushOpenCellEditors();
      if (dirtyTabIds(latest.current).length === 0) return;
      event.preventDefault();
      event.returnValue = LEAVE_PAGE_TEXT;
      return LEAVE_PAGE_TEXT;
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [latest]);

  const continueDialog = useCallback(() => {
    const request = unsavedRef.current;
    if (!request) return;
    void continueUnsaved(
      { ...closeDeps, ...quitDeps, save: (id) => saveDocumentForTab(id), dismiss: () => openUnsaved(null) },
      request,
      decisions,
    );
  }, [closeDeps, quitDeps, saveDocumentForTab, openUnsaved, decisions]);

  const decide = useCallback((id: string, decision: Decision) => setDecisions((d) => ({ ...d, [id]: decision })), []);
  const cancelUnsaved = useCallback(() => openUnsaved(null), [openUnsaved]);
  const requestTabClose = useCallback((id: string) => void requestCloseTab(closeDeps, id), [closeDeps]);
  const requestWorkbookClose = useCallback((path: string) => void requestCloseWorkbook(closeDeps, path), [closeDeps]);

  return { unsaved, decisions, decide, cancelUnsaved, continueDialog, requestTabClose, requestWorkbookClose, workbookClosing };
}
