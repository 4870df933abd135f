// What workbooks add to the Files mode (lock marks, encryption, the workbook item menu, dropping a
// note on a workbook, the new-workbook entries), with identities that stay the same between
// renders so that the tree and the toolbar redraw only when these change.
import { useCallback, useMemo, type ReactNode } from 'react';
import { useStableActions } from '../foundation';
import { NewWorkbookSplit, type WorkbookTemplateEntry } from './NewWorkbookSplit';
import './workbooks.css';

// What the left pane's Files mode takes from workbooks; absent where workbooks are not available.
export interface FilesWorkbookProps {
  encryptedItemIds: ReadonlySet<string>;
  onEncrypt(itemId: string): void;
  onDecrypt(itemId: string): void;
  workbookItemMenu: { onNewNote(itemId: string): void; onNewList(itemId: string): void };
  onDropNoteOnWorkbook(noteId: string, workbookItemId: string): void;
  newWorkbookAction(folderPath: string): ReactNode;
  onNewWorkbook(): void;
  // Set while the active tab belongs to a workbook.
  workbookDocuments: { onNewNote(): void; onNewList(): void } | null;
}

export interface FilesWorkbookActions {
  encrypt(itemId: string): void;
  decrypt(itemId: string): void;
  newNoteInItem(itemId: string): void;
  newListInItem(itemId: string): void;
  dropNote(noteId: string, workbookItemId: string): void;
  newWorkbook(folderPath?: string): void;
  newWorkbookFromSpreadsheet(kind: 'csv' | 'xlsx', folder?: string): void;
  newWorkbookFromTemplate(template: WorkbookTemplateEntry, folder?: string): void;
  newWorkbookFromService(service: 'airtable' | 'slack'): void;
  closeFolderMenu(): void;
  newNoteInActive(): void;
  newListInActive(): void;
}

export function useFilesWorkbooks({
  available,
  activeWorkbook,
  encryptedItemIds,
  libraryRoot,
  actions,
  workbookTemplates,
}: {
  available: boolean;
  activeWorkbook: string | null;
  encryptedItemIds: ReadonlySet<string>;
  libraryRoot: string | null;
  actions: FilesWorkbookActions;
  workbookTemplates?: readonly WorkbookTemplateEntry[];
}): FilesWorkbookProps | null {
  const a = useStableActions(actions);
  const newWorkbookAction = useCallback(
    (folderPath: string) => {
      const absolute = libraryRoot && folderPath ? `${libraryRoot}/${folderPath}` : undefined;
      const close = (run: () => void) => () => {
        a.closeFolderMenu();
        run();
      };
      return (
        <NewWorkbookSplit
          onBlank={close(() => a.newWorkbook(folderPath))}
          onFromSpreadsheet={(kind) => close(() => a.newWorkbookFromSpreadsheet(kind, absolute))()}
          templates={workbookTemplates}
          onFromTemplate={workbookTemplates && ((t) => close(() => a.newWorkbookFromTemplate(t, folderPath))())}
          onFromService={(service) => close(() => a.newWorkbookFromService(service))()}
        />
      );
    },
    [a, libraryRoot, workbookTemplates],
  );
  const itemMenu = useMemo(() => ({ onNewNote: a.newNoteInItem, onNewList: a.newListInItem }), [a]);
  const inActive = useMemo(() => ({ onNewNote: a.newNoteInActive, onNewList: a.newListInActive }), [a]);
  const workbookDocuments = activeWorkbook ? inActive : null;
  return useMemo(
    () =>
      available
        ? {
            encryptedItemIds,
            onEncrypt: a.encrypt,
            onDecrypt: a.decrypt,
            workbookItemMenu: itemMenu,
            onDropNoteOnWorkbook: a.dropNote,
            newWorkbookAction,
            onNewWorkbook: () => a.newWorkbook(),
            workbookDocuments,
          }
        : null,
    [available, encryptedItemIds, a, itemMenu, newWorkbookAction, workbookDocuments],
  );
}
