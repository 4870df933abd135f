// The workbook services of one window: the session register, the workspace's view of open
// workbooks, and the creation of new workbook files.
import { invokeCommand, isDesktopShell, logDiagnostic, readLibraries, requireAppDir } from '../foundation';
import { WorkbookCreation } from './creation';
import { WorkbookSessionManager } from './sessionManager';
import { WorkbookSessionsState } from './sessionsState';

export interface WorkbookServices {
  sessions: WorkbookSessionManager;
  state: WorkbookSessionsState;
  creation: WorkbookCreation;
}

export function createWorkbookServices(): WorkbookServices {
  const sessions = new WorkbookSessionManager({
    invoke: invokeCommand,
    isDesktop: isDesktopShell,
    log: (event, detail) => logDiagnostic(event, detail),
    readLibraries,
    requireAppDir,
  });
  const state = new WorkbookSessionsState(sessions, invokeCommand);
  const creation = new WorkbookCreation({
    invoke: invokeCommand,
    isDesktop: isDesktopShell,
    requireAppDir,
    sessions,
    warn: (message, error) => console.error(message, error),
  });
  // End-to-end tests reach the creation of workbooks from lists, which only importers call.
  if (typeof window !== 'undefined' && window.__VORN_TEST__) window.__VORN_TEST__.workbookCreation = creation;
  return { sessions, state, creation };
}
