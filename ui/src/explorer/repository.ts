// What the explorer needs of the active library's repository (the library repository satisfies it).
import type { DocumentPayload, DocumentTitle, FolderEntry, LibraryItem } from '../libraries/types';

export interface ExplorerRepository {
  readonly isRemoteBacked: boolean;
  // True when `listItems` answers every item of the library at once (without documents): the tree
  // then needs no listing per folder.
  readonly listsWholeTree?: boolean;
  list(): Promise<LibraryItem[]>;
  listItems(): Promise<LibraryItem[]>;
  readItems(ids: readonly string[]): Promise<LibraryItem[]>;
  listDocumentTitles(): Promise<DocumentTitle[]>;
  listFolders(): Promise<FolderEntry[]>;
  listFolderContents(folder: string): Promise<{ items: LibraryItem[]; subfolders: string[] }>;
  countFolderChildren(folder: string): Promise<{ files: number; folders: number }>;
  createFolder(name: string, parent?: string): Promise<string | null>;
  renameFolder(path: string, newName: string): Promise<string | null>;
  moveFolder(path: string, targetParent: string): Promise<string | null>;
  deleteFolder(path: string): Promise<void>;
  create(kind: string): Promise<LibraryItem>;
  createInFolder(kind: string, folder: string): Promise<LibraryItem>;
  rename(id: string, newName: string): Promise<LibraryItem[]>;
  moveDocument(id: string, targetFolder: string): Promise<LibraryItem[]>;
  copyDocument(id: string, targetFolder: string): Promise<LibraryItem | null>;
  delete(id: string): Promise<LibraryItem[]>;
  updateDocument(id: string, document: DocumentPayload): Promise<unknown>;
  saveNoteContent(id: string, document: DocumentPayload): Promise<void>;
}
