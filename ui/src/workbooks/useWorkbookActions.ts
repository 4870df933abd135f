// What workbooks offer through the workspace's menus: document flows, encryption and the Files
// mode's workbook entries, with the list details dialog they ask with.
import type { RefObject } from 'react';
import type { LibraryItem } from '../libraries';
import type { FileOperationsController, FileTreeState, MenuName } from '../explorer';
import { usePrompt, type ListDetailsRequest, type NamePromptRequest, type PromptQueue } from '../foundation';
import type { ImportRequests, SpreadsheetKind } from '../import';
import type { TabsData } from '../tabs';
import type { WorkbookClosing } from './ports';
import type { WorkbookServices } from './services';
import { useEncryption } from './useEncryption';
import { useFilesWorkbooks } from './useFilesWorkbooks';
import type { WorkbookTemplateEntry } from './NewWorkbookSplit';
import type { WorkbookLibrary, WorkbookTabs } from './useWorkbookTabs';
import { workbookDocuments } from './workbookDocuments';

export interface WorkbookActionsWiring {
  services: WorkbookServices;
  tabs: WorkbookTabs;
  library: WorkbookLibrary;
  // The library folder when workbooks can be created and encrypted here (a library on disk, in
  // the desktop program, not on a phone); null otherwise.
  libraryRoot: string | null;
  items: readonly LibraryItem[];
  activeWorkbook: string | null;
  latest: RefObject<TabsData>;
  update: (change: (state: TabsData) => TabsData) => TabsData;
  hideSidebar(): void;
  showFiles(): void;
  closing: WorkbookClosing;
  saveDocumentForTab(id: string): Promise<boolean>;
  operations: FileOperationsController;
  tree: FileTreeState;
  closeMenus(menus: readonly MenuName[]): void;
  names: PromptQueue<NamePromptRequest, string>;
  imports: ImportRequests;
  newWorkbookFromSpreadsheet(kind: SpreadsheetKind, folder?: string): void;
  // Workbook templates offered by the folder menu's new-workbook entry.
  workbookTemplates?: { choices: readonly WorkbookTemplateEntry[]; create(template: WorkbookTemplateEntry, folder?: string): void };
  // A workbook was encrypted: what refers to its documents lets go of them.
  onEncrypted?(address: string): void;
  newWorkbookFromService(service: 'airtable' | 'slack'): void;
}

export function useWorkbookActions(w: WorkbookActionsWiring) {
  const listDetails = usePrompt<ListDetailsRequest, { name: string; description: string }>();
  const docs = workbookDocuments({ ...w, listDetails: listDetails.queue });
  const encryption = useEncryption(w);
  const { activeWorkbook } = w;
  const files = useFilesWorkbooks({
    available: w.libraryRoot !== null,
    activeWorkbook,
    libraryRoot: w.libraryRoot,
    workbookTemplates: w.workbookTemplates?.choices,
    encryptedItemIds: encryption.encryptedItemIds,
    actions: {
      encrypt: (id) => void encryption.encrypt(id),
      decrypt: (id) => void encryption.decrypt(id),
      newNoteInItem: (id) => void docs.newDocumentInItem(id, 'note'),
      newListInItem: (id) => void docs.newDocumentInItem(id, 'list'),
      dropNote: (noteId, bookId) => void docs.moveNoteIntoWorkbook(noteId, bookId),
      newWorkbook: (folder) => void docs.newWorkbook(folder),
      newWorkbookFromSpreadsheet: (kind, folder) => w.newWorkbookFromSpreadsheet(kind, folder),
      newWorkbookFromTemplate: (t, folder) => w.workbookTemplates?.create(t, folder),
      newWorkbookFromService: (service) => w.newWorkbookFromService(service),
      closeFolderMenu: () => w.closeMenus(['folder']),
      newNoteInActive: () => activeWorkbook && void docs.newDocument(activeWorkbook, 'note'),
      newListInActive: () => activeWorkbook && void docs.newDocument(activeWorkbook, 'list'),
    },
  });
  return { docs, files, listDetails };
}
