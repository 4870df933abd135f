// Library items as the page holds them.
import type { DocumentPayload } from '../lists/document';

export type { DocumentPayload };

// On disk the page first holds every item without its document (name, kind and time only); the
// document comes when something needs it (`LibraryRepository.ensureContentLoaded`, `readItems`).
export interface LibraryItem {
  id: string;
  name: string;
  kind: string;
  document?: DocumentPayload;
  updatedAt: string;
}

// What a save of one library document leaves behind.
export interface SavedDocument {
  id: string;
  document: DocumentPayload;
  updatedAt: string;
}

export interface FolderEntry {
  path: string;
  name: string;
}

export interface DocumentTitle {
  id: string;
  title: string;
  kind: string;
  folderPath: string;
}

// The page's key-value store: parsed JSON in, JSON text out.
export interface JsonStore {
  read(key: string): unknown;
  write(key: string, value: unknown): void;
}
