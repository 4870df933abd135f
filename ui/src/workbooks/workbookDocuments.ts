// Documents in workbooks from the workspace's menus: create, name, rename, delete, import a note or
// a list, move a library note into a workbook; and new workbook files (welcome content, or a list
// made from a spreadsheet).
import { errorText, invokeCommand, showAlert, withBridge } from '../foundation';
import type { ListDetailsRequest, NamePromptRequest, PromptQueue } from '../foundation';
import type { LibraryItem } from '../libraries';
import { SPREADSHEET_FILTER, readSpreadsheetFile, detectHeaderRow, spreadsheetToList } from '../lists/interchange';
import { deleteFailureText, parentFolderOf, type FileOperationsController, type FileTreeState, type MenuName } from '../explorer';
import type { ImportRequests, SpreadsheetOptions } from '../import';
import { ensureTabsOpen, requireWorkbookTabId, type TabsData } from '../tabs';
import { chooseWorkbookDestination, shellDestinationDeps } from './destination';
import { leftAsLinksText } from './noteImport';
import type { WorkbookClosing } from './ports';
import type { NoteSource } from './sessionsState';
import type { WorkbookDocumentKind } from './repositories';
import type { WorkbookServices } from './services';
import type { WorkbookLibrary, WorkbookTabs } from './useWorkbookTabs';

export interface DocumentsWiring {
  services: WorkbookServices;
  tabs: WorkbookTabs;
  library: WorkbookLibrary;
  items: readonly LibraryItem[];
  update: (change: (state: TabsData) => TabsData) => TabsData;
  hideSidebar(): void;
  closing: WorkbookClosing;
  operations: FileOperationsController;
  tree: FileTreeState;
  showFiles(): void;
  closeMenus(menus: readonly MenuName[]): void;
  names: PromptQueue<NamePromptRequest, string>;
  listDetails: PromptQueue<ListDetailsRequest, { name: string; description: string }>;
  imports: ImportRequests;
}

type Failure = (error: unknown) => void;
const failWith =
  (what: string): Failure =>
  (error) =>
    showAlert(what + errorText(error));

async function pickFile(title: string, filters: { name: string; extensions: string[] }[]): Promise<string | null> {
  const chosen = await withBridge((b) => b.dialog.open({ title, filters, multiple: false }));
  return typeof chosen === 'string' ? chosen : null;
}

// The folder of a file path: the text before its last separator (none when that is the first
// character or there is none).
export function sourceFolderOf(path: string): string | null {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return at > 0 ? path.slice(0, at) : null;
}

export function importedNoteName(path: string): string {
  const leaf = path.split(/[\\/]/).pop() ?? '';
  return leaf.replace(/\.(md|markdown)$/i, '') || 'Imported note';
}

export function workbookDocuments(w: DocumentsWiring) {
  const { state, creation, sessions } = w.services;
  const root = !w.library.remote && w.library.path ? w.library.path.replace(/\\/g, '/').replace(/\/+$/, '') : null;

  const openTab = (item: LibraryItem) => {
    w.hideSidebar();
    w.update((s) => ensureTabsOpen(s, [item.id], () => item.document, { preview: false }));
  };

  // ---- naming and renaming ----

  const nameList = async (tabId: string, created: boolean) => {
    const item = state.resolveWorkbookItem(tabId);
    const { workbookPath, docId } = requireWorkbookTabId(tabId);
    const repositories = state.getRepositoriesForWorkbook(workbookPath);
    if (!item || !repositories) return;
    const schema = await repositories.tableSchemaRepository.getForDocument(docId);
    const before = schema?.description ?? '';
    const answer = await w.listDetails.ask({
      title: created ? 'Name your list' : 'Edit name & description',
      initialName: item.name,
      initialDescription: before,
    });
    if (!answer) return;
    // The schema store saves the workbook after the description is written.
    if (answer.description !== before) await repositories.tableSchemaRepository.setSchemaDescription(docId, answer.description);
    if (answer.name !== '' && answer.name !== item.name) await state.renameWorkbookDocument(tabId, answer.name);
  };

  const renameDocument = async (tabId: string) => {
    const item = state.resolveWorkbookItem(tabId);
    if (!item) return;
    try {
      if (item.kind === 'list') {
        await nameList(tabId, false);
        return;
      }
      const name = (await w.names.ask({ title: 'Rename item', initialValue: item.name }))?.trim();
      if (name && name !== item.name) await state.renameWorkbookDocument(tabId, name);
    } catch (error) {
      failWith('Failed to rename: ')(error);
    }
  };

  // The title field of an open workbook document.
  const renameFromTitle = (tabId: string, name: string) => {
    const trimmed = name.trim();
    if (trimmed === '' || trimmed === state.resolveWorkbookItem(tabId)?.name) return;
    state.renameWorkbookDocument(tabId, trimmed).catch(failWith('Failed to rename: '));
  };

  // ---- creating ----

  const newDocument = async (address: string, kind: WorkbookDocumentKind) => {
    try {
      const item = await state.createWorkbookDocument(address, kind);
      openTab(item);
      w.closeMenus(['new', 'file']);
      if (kind === 'list') await nameList(item.id, true);
    } catch (error) {
      failWith('Failed to create workbook item: ')(error);
    }
  };

  // From a workbook item of the tree: the workbook opens first (asking for its password).
  const newDocumentInItem = async (itemId: string, kind: WorkbookDocumentKind) => {
    const item = w.items.find((i) => i.id === itemId);
    if (!item) return;
    const address = w.tabs.addressOf(itemId);
    w.closeMenus(['file']);
    try {
      if (!sessions.isSessionOpen(address) && !(await w.tabs.ensureOpen(address, item.name))) return;
    } catch (error) {
      failWith('Failed to open workbook: ')(error);
      return;
    }
    await newDocument(address, kind);
  };

  // ---- deleting (confirmed) ----

  const deleteDocument = async (tabId: string) => {
    try {
      await state.deleteWorkbookDocument(tabId);
      await w.closing.closeTab(tabId);
    } catch (error) {
      showAlert(deleteFailureText(tabId, errorText(error)));
    }
  };

  // ---- importing ----

  // Image links are read against the library when the note lies in it, else against its own folder.
  const noteSource = (folder: string | null): NoteSource | undefined => {
    if (folder === null) return undefined;
    const slashed = folder.replace(/\\/g, '/');
    if (root && (slashed === root || slashed.startsWith(`${root}/`))) return { base: root, noteFolder: slashed.slice(root.length + 1) };
    return { base: folder, noteFolder: '' };
  };

  const reportLinks = (name: string, links: readonly string[]) => {
    if (links.length > 0) showAlert(leftAsLinksText(name, links));
  };

  const importNote = async (address: string) => {
    try {
      const path = await pickFile('Import note', [{ name: 'Markdown', extensions: ['md', 'markdown'] }]);
      if (!path) return;
      const text = await invokeCommand<string>('vorn_read_text_file', { path });
      const name = importedNoteName(path);
      const { item, leftAsLinks } = await state.importWorkbookNote(address, name, text, noteSource(sourceFolderOf(path)));
      openTab(item);
      reportLinks(name, leftAsLinks);
    } catch (error) {
      failWith('Failed to import note: ')(error);
    }
  };

  const importList = async (address: string) => {
    let table: string[][];
    let path: string | null;
    try {
      path = await pickFile('Import list', [SPREADSHEET_FILTER]);
      if (!path) return;
      table = await readSpreadsheetFile(invokeCommand, path);
    } catch (error) {
      failWith('Failed to read spreadsheet: ')(error);
      return;
    }
    const stored = w.imports.requestSpreadsheet({
      target: 'existing',
      workbookPath: address,
      filePath: path,
      table,
      detectedHasHeaders: detectHeaderRow(table),
    });
    if (stored) w.closeMenus(['file']);
  };

  // The spreadsheet confirmation's "existing" target.
  const importWorkbookList = async (workbookPath: string, filePath: string, table: string[][], options: SpreadsheetOptions) => {
    const item = await state.importWorkbookList(workbookPath, filePath, table, options.hasHeaders !== false);
    return { tabId: item.id, items: state.getNamespacedItems(workbookPath) as unknown[] };
  };
  const openImportedList = (tabId: string) => {
    const item = state.resolveWorkbookItem(tabId);
    if (item) openTab(item);
  };

  // A library note dropped on a workbook row moves into the workbook with its images.
  const moveNoteIntoWorkbook = async (noteId: string, workbookItemId: string) => {
    const note = w.items.find((i) => i.id === noteId && i.kind === 'note');
    const book = w.items.find((i) => i.id === workbookItemId && i.kind === 'workbook');
    if (!root || !note || !book) return;
    const address = w.tabs.addressOf(book.id);
    const wasOpen = sessions.isSessionOpen(address);
    try {
      if (!wasOpen && !(await w.tabs.ensureOpen(address, book.name))) return;
      const text = await invokeCommand<string>('vorn_read_text_file', { path: `${root}/${noteId}` });
      const { leftAsLinks } = await state.importWorkbookNote(address, note.name, text, {
        base: root,
        noteFolder: parentFolderOf(noteId),
      });
      await w.operations.handleDelete(noteId);
      if (!wasOpen) await state.closeWorkbookSession(address);
      reportLinks(note.name, leftAsLinks);
    } catch (error) {
      showAlert(`Failed to move "${note.name}" into the workbook: ${errorText(error)}`);
    }
  };

  // ---- new workbook files ----

  const destinationDeps = shellDestinationDeps(root);
  const afterCreation = async () => {
    await w.tree.refreshOpenFolders();
    w.showFiles();
    w.closeMenus(['new', 'folder', 'pane']);
  };
  const absoluteFolder = (folderPath?: string) => (root && folderPath ? `${root}/${folderPath}` : undefined);

  const newWorkbook = async (folderPath?: string) => {
    try {
      const destination = await chooseWorkbookDestination(destinationDeps, 'Untitled', absoluteFolder(folderPath));
      if (!destination) return;
      await creation.createWorkbookWithWelcome(destination.destPath, destination.name);
      await afterCreation();
    } catch (error) {
      failWith('Failed to create workbook: ')(error);
    }
  };

  const createWorkbookFromSpreadsheet = async (
    filePath: string,
    table: string[][],
    options: SpreadsheetOptions,
    preferredDirectory?: string,
  ) => {
    try {
      const list = spreadsheetToList(table, filePath, options.hasHeaders !== false);
      const destination = await chooseWorkbookDestination(destinationDeps, list.name, preferredDirectory);
      if (!destination) return;
      await creation.createWorkbookFromLists(destination.destPath, destination.name, [list]);
      await afterCreation();
    } catch (error) {
      failWith('Failed to create workbook from spreadsheet: ')(error);
    }
  };

  return {
    nameList,
    renameDocument,
    renameFromTitle,
    newDocument,
    newDocumentInItem,
    deleteDocument,
    importNote,
    importList,
    importWorkbookList,
    openImportedList,
    moveNoteIntoWorkbook,
    newWorkbook,
    createWorkbookFromSpreadsheet,
    // For importers that make new workbooks of their own.
    destinationDeps,
    afterCreation,
  };
}

export type WorkbookDocuments = ReturnType<typeof workbookDocuments>;
