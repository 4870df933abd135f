// Saving drafts: the one save operation that routes a document to where it lives, the save button
// and Ctrl+S, and autosave.
import { useCallback, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { flushOpenCellEditors, logDiagnostic, pendingChangesSettled, showAlert } from '../foundation';
import type { TableRepository } from '../lists/schema';
import { RemoteNoteChangedError, type DocumentPayload, type LibraryItem, type LibraryRepository } from '../libraries';
import type { SearchIndex } from '../search';
import type { OwnWrites } from '../review/ownWrites';
import { WorkbookConflictError } from '../workbooks';
import { useAutosave } from './autosave';
import { AUTOSAVE_KEY, readAutosaveFlag, saveDocumentForTab as saveDocument, saveFailedText } from './saveFlows';
import { markSaved, type TabsData } from '../tabs';
import type { SetItems } from './useLibraryServices';
import { readLocal, writeLocal } from './storage';

// Where documents inside open workbooks are written (the workbook file is saved with them).
export interface WorkbookSaving {
  isWorkbookTab(id: string): boolean;
  saveDocument(id: string, document: DocumentPayload): Promise<void>;
  saveForm(id: string, data: unknown): Promise<void>;
  validateRows(item: LibraryItem, rows: DocumentPayload['rows']): Promise<{ valid: boolean; errors: string[] }>;
}

export interface SavingDeps {
  // The active tab as rendered: autosave's timer restarts when it changes.
  activeTabId: string | null;
  latest: RefObject<TabsData>;
  update: (change: (state: TabsData) => TabsData) => TabsData;
  resolveItem: (id: string) => LibraryItem | undefined;
  repository: LibraryRepository;
  tableRepository: TableRepository;
  setItems: SetItems;
  searchIndex: SearchIndex;
  workbooks: WorkbookSaving;
  // The watch for outside changes learns of the page's own writes of library documents.
  ownWrites?: OwnWrites;
  // Template notes are written into their template folder.
  templates?: { isTemplateTab(id: string): boolean; save(id: string, document: DocumentPayload): Promise<void> };
  // A saved list (of the library or of a workbook): its task index and workflow entry follow.
  onListSaved?(id: string, item: LibraryItem, document: DocumentPayload): Promise<void>;
  // A saved workbook document other than a form: its synchronisation starts (not awaited).
  onWorkbookDocumentSaved?(id: string): void;
  // A save that filed another writer's changes for review: the review opens instead of an alert.
  onConflict?(error: WorkbookConflictError): void;
  // A remote note a colleague changed meanwhile: their changes wait for review.
  /** `automatic`: refused on an autosave, which reopens no review the user has already seen. */
  onRemoteNoteChanged?(error: RemoteNoteChangedError, automatic: boolean): void;
}

export function useSaving({
  activeTabId,
  latest,
  update,
  resolveItem,
  repository,
  tableRepository,
  setItems,
  searchIndex,
  workbooks,
  ownWrites,
  templates,
  onListSaved,
  onWorkbookDocumentSaved,
  onConflict,
  onRemoteNoteChanged,
}: SavingDeps) {
  const routeSave = useCallback(
    async (id: string, item: LibraryItem, document: DocumentPayload) => {
      logDiagnostic('tab.save', {
        tab: id,
        kind: item.kind,
        rows: Array.isArray(document.rows) ? document.rows.length : 0,
        markdownBytes: (document.markdown ?? '').length,
      });
      if (templates?.isTemplateTab(id)) {
        await templates.save(id, document);
        return;
      }
      if (workbooks.isWorkbookTab(id)) {
        if (item.kind === 'form') await workbooks.saveForm(id, (document as { data?: unknown }).data ?? {});
        else await workbooks.saveDocument(id, document);
        if (item.kind === 'list') await onListSaved?.(id, item, document);
        if (item.kind !== 'form') onWorkbookDocumentSaved?.(id);
        return;
      }
      if (repository.isRemoteBacked && item.kind === 'note') {
        await repository.saveNoteContent(id, document);
        const updatedAt = new Date().toISOString();
        setItems((prev) => prev.map((i) => (i.id === id ? { ...i, document, updatedAt } : i)));
        searchIndex.replaceDocument({ ...item, document });
        return;
      }
      const write = async () => {
        const saved = await repository.updateDocument(id, document);
        return { result: saved, updatedAt: saved.updatedAt };
      };
      const saved = ownWrites && repository.isLibraryBacked ? await ownWrites.write(id, write) : (await write()).result;
      // Only the saved item changes: a save renames nothing, so the titles and folders stay. It
      // changes with the tab's cleared mark, in one render of the workspace rather than two.
      const savedItem = () =>
        setItems((prev) => prev.map((i) => (i.id === id ? { ...i, document: saved.document, updatedAt: saved.updatedAt } : i)));
      searchIndex.replaceDocument({ ...item, document });
      try {
        if (item.kind === 'list') await onListSaved?.(id, item, document);
      } catch (error) {
        // The file holds the document all the same; the item shows what it holds.
        savedItem();
        throw error;
      }
      return savedItem;
    },
    [repository, setItems, searchIndex, workbooks, ownWrites, templates, onListSaved, onWorkbookDocumentSaved],
  );

  // A save waits for a column change in flight, so that it checks and writes the converted rows.
  const saveDocumentForTab = useCallback(
    async (id: string, document?: DocumentPayload) => {
      await pendingChangesSettled();
      return saveDocument(
        {
          draftOf: (tabId) => latest.current.tabDrafts[tabId],
          resolveItem,
          isList: (item) => item.kind === 'list',
          // The table repository's validator compiles code, which the page's policy refuses.
          validateRows: (item, rows) =>
            workbooks.isWorkbookTab(item.id) ? workbooks.validateRows(item, rows) : tableRepository.validateRows(item.name, rows),
          route: routeSave,
          markSaved: (tabId, doc, savedFrom, alongside) => {
            const mark = () => update((s) => markSaved(s, tabId, doc, savedFrom));
            // The item's store renders at once and the tabs' state a task later: together in one.
            if (alongside) {
              flushSync(() => {
                alongside();
                mark();
              });
            } else mark();
          },
          alert: showAlert,
        },
        id,
        document,
      );
    },
    [latest, resolveItem, tableRepository, routeSave, update, workbooks],
  );

  const saveActiveDocument = useCallback(
    async (document?: DocumentPayload) => {
      const id = latest.current.activeTabId;
      return id === null ? false : saveDocumentForTab(id, document);
    },
    [latest, saveDocumentForTab],
  );

  // A remote note a colleague changed: the user's text stays in the editor, unsaved, and the
  // review of their changes opens (nothing of theirs is applied unreviewed).
  const takeRemoteChange = useCallback(
    (error: RemoteNoteChangedError, automatic = false) => {
      if (error.reviewFolder !== null && onRemoteNoteChanged) onRemoteNoteChanged(error, automatic);
      else showAlert(error.message);
    },
    [onRemoteNoteChanged],
  );

  // The document reached the workbook's session; only the workbook file waits (for the review of
  // the other writer's changes), so the tab holds nothing unsaved of its own.
  const conflicted = useCallback(
    (error: WorkbookConflictError, id: string | null, savedFrom: DocumentPayload | undefined) => {
      if (id !== null && savedFrom !== undefined) update((s) => markSaved(s, id, savedFrom, savedFrom));
      onConflict?.(error);
    },
    [update, onConflict],
  );

  const saveActiveWithAlert = useCallback(() => {
    flushOpenCellEditors();
    const id = latest.current.activeTabId;
    if (id === null) return;
    void pendingChangesSettled().then(() => {
      const savedFrom = latest.current.tabDrafts[id];
      return saveDocumentForTab(id).catch((error) => {
        if (error instanceof WorkbookConflictError && onConflict) conflicted(error, id, savedFrom);
        else if (error instanceof RemoteNoteChangedError) takeRemoteChange(error);
        else showAlert(saveFailedText(error));
      });
    });
  }, [latest, saveDocumentForTab, onConflict, conflicted, takeRemoteChange]);

  const [autosaveEnabled, setAutosaveEnabled] = useState(() => readAutosaveFlag(readLocal));
  const toggleAutosave = useCallback(() => {
    setAutosaveEnabled((on) => {
      writeLocal(AUTOSAVE_KEY, on ? 'false' : 'true');
      return !on;
    });
  }, []);
  useAutosave(autosaveEnabled, activeTabId, {
    flush: flushOpenCellEditors,
    activeTabId: () => latest.current.activeTabId,
    isDirty: (id) => latest.current.tabDirty[id] === true,
    saveActive: async () => {
      await pendingChangesSettled();
      const id = latest.current.activeTabId;
      const savedFrom = id === null ? undefined : latest.current.tabDrafts[id];
      return saveActiveDocument().catch((error) => {
        if (error instanceof RemoteNoteChangedError) {
          takeRemoteChange(error, true);
          return false;
        }
        if (!(error instanceof WorkbookConflictError && onConflict)) throw error;
        conflicted(error, id, savedFrom);
        return false;
      });
    },
    alert: showAlert,
  });

  return { saveDocumentForTab, saveActiveDocument, saveActiveWithAlert, autosaveEnabled, toggleAutosave };
}
