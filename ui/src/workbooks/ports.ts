// What the workspace's save and close flows and the workbook flows ask of each other.

// The workbook layer as the save and close flows use it.
export interface WorkbookSessions {
  // "conflictStaged" when the save met an outside change: the session stays open.
  closeWorkbookSession(path: string): Promise<'closed' | 'conflictStaged'>;
  // Saves every changed workbook; answers the paths still unsaved.
  saveAllWorkbookSessions(): Promise<string[]>;
  closeAllWorkbookSessions(): Promise<void>;
}

// Closing without asking, as the workbook flows need it after deleting a document or before
// rewriting a workbook: a workbook's last tab first closes its session, which saves it. Each
// answers whether everything closed.
export interface WorkbookClosing {
  closeTab(tabId: string): Promise<boolean>;
  closeWorkbook(address: string): Promise<boolean>;
}
