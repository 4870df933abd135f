// New documents from templates: a note into the library or into a workbook, a list copied from a
// template workbook into a workbook, and a new workbook file copied from a template workbook.
import { errorText, type Library, type RemoteLibraryInfo } from '../foundation';
import type { LibraryItem } from '../libraries';
import { parseRemoteWorkbookAddress } from '../tabs';
import { chooseWorkbookDestination, type DestinationDeps } from '../workbooks/destination';
import type { InvokeFn } from '../workbooks/sessionManager';
import type { ListTemplateChoice, NoteTemplateChoice, WorkbookTemplateChoice } from './TemplatesService';

export const WORKBOOK_EXISTS = 'Workbook already exists';
export const TEMPLATE_SOURCE_GONE = 'Template source is no longer available.';

export interface TemplateFlowDeps {
  invoke: InvokeFn;
  requireAppDir(): Promise<string>;
  alert(text: string): void;
  loadNoteMarkdown(choice: NoteTemplateChoice): Promise<string>;
  // The file operation that makes a library note from a template's name and text.
  createLibraryNote(name: string, markdown: string, folder?: string): Promise<void>;
  // Workbook documents: the workbook at `address` is open.
  importWorkbookNote(address: string, name: string, markdown: string): Promise<LibraryItem>;
  copyDocumentFromTemplateWorkbook(address: string, templateAddress: string, docId: string): Promise<LibraryItem>;
  openTab(item: LibraryItem): void;
  nameNewList(tabId: string): Promise<void>;
  // The active library, the registry (to find a remote template's library), and where new workbooks go.
  library(): Library | null;
  libraries(): readonly Library[];
  destination: DestinationDeps;
  afterWorkbookCreated(): Promise<void>;
}

const slashed = (p: string) => p.replace(/\\/g, '/');

function folderOf(path: string): string {
  const p = slashed(path);
  return p.slice(0, Math.max(p.lastIndexOf('/'), 0));
}

function fileNameOf(path: string): string {
  const p = slashed(path);
  return p.slice(p.lastIndexOf('/') + 1);
}

export function templateFlows(deps: TemplateFlowDeps) {
  const fail = (what: string) => (error: unknown) => deps.alert(what + errorText(error));

  const noteIntoLibrary = async (choice: NoteTemplateChoice, folder?: string) => {
    const markdown = await deps.loadNoteMarkdown(choice);
    await deps.createLibraryNote(choice.doc.name, markdown, folder);
  };

  const noteIntoWorkbook = async (address: string, choice: NoteTemplateChoice) => {
    try {
      const markdown = await deps.loadNoteMarkdown(choice);
      deps.openTab(await deps.importWorkbookNote(address, choice.doc.name, markdown));
    } catch (error) {
      fail('Failed to create note from template: ')(error);
    }
  };

  const listIntoWorkbook = async (address: string, choice: ListTemplateChoice) => {
    try {
      const copy = await deps.copyDocumentFromTemplateWorkbook(address, choice.workbookPath, choice.doc.id);
      deps.openTab(copy);
      await deps.nameNewList(copy.id);
    } catch (error) {
      fail('Failed to create list from template: ')(error);
    }
  };

  // The bytes of a template workbook, wherever it lives.
  const templateBytes = async (path: string): Promise<number[]> => {
    const remoteAddress = parseRemoteWorkbookAddress(path);
    if (!remoteAddress) {
      return deps.invoke<number[]>('vorn_read_asset', { baseDir: folderOf(path), relativePath: fileNameOf(path) });
    }
    const owner = deps.libraries().find((l) => l.id === remoteAddress.libraryId);
    if (!owner?.remote) throw new Error(TEMPLATE_SOURCE_GONE);
    return deps.invoke<number[]>('vorn_remote_read_bytes', { appDir: await deps.requireAppDir(), remote: owner.remote, path: remoteAddress.path });
  };

  const workbookFromTemplate = async (choice: WorkbookTemplateChoice, folder?: string) => {
    try {
      const library = deps.library();
      const remote: RemoteLibraryInfo | undefined = library?.kind === 'remote' ? library.remote : undefined;
      if (remote) {
        const bytes = await templateBytes(choice.workbook.path);
        await deps.invoke('vorn_remote_write_workbook_bytes', {
          appDir: await deps.requireAppDir(),
          remote,
          folderPath: folder ?? '',
          name: choice.workbook.name,
          bytes,
        });
        await deps.afterWorkbookCreated();
        return;
      }
      const destination = await chooseWorkbookDestination(deps.destination, choice.workbook.name);
      if (!destination) return;
      const existing = await deps.invoke<{ path: string }[]>('vorn_list_workbooks', { folderPath: folderOf(destination.destPath) });
      const wanted = slashed(destination.destPath).toLowerCase();
      if (existing.some((e) => slashed(e.path).toLowerCase() === wanted)) throw new Error(WORKBOOK_EXISTS);
      await deps.invoke('vorn_copy_file', { source: choice.workbook.path, destination: destination.destPath });
      await deps.afterWorkbookCreated();
    } catch (error) {
      fail('Failed to create workbook from template: ')(error);
    }
  };

  return { noteIntoLibrary, noteIntoWorkbook, listIntoWorkbook, workbookFromTemplate };
}

export type TemplateFlows = ReturnType<typeof templateFlows>;
