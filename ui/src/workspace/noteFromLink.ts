// A wiki link to a missing note creates that note: beside the active document (at the root when
// there is none), named after the link, opened in a tab.
import type { LibraryItem } from '../libraries';
import { parentFolderOf } from '../explorer';

export interface NoteFromLinkDeps {
  create(folder: string): Promise<LibraryItem>;
  rename(id: string, name: string): Promise<LibraryItem[]>;
  setItems(items: LibraryItem[]): void;
  refreshMetadata(): void;
  markStale(): void;
  openTab(id: string, items: LibraryItem[]): void;
  alert(text: string): void;
  errorText(error: unknown): string;
}

// Answers the new note's id, or null when nothing was created.
export async function createNoteFromLink(
  deps: NoteFromLinkDeps,
  title: string,
  activeItemId: string | null,
): Promise<string | null> {
  const name = title.trim();
  if (name === '') return null;
  const folder = activeItemId ? parentFolderOf(activeItemId) : '';
  let note: LibraryItem;
  let items: LibraryItem[];
  try {
    note = await deps.create(folder);
    items = await deps.rename(note.id, name);
  } catch (error) {
    deps.alert(`Failed to create note: ${deps.errorText(error)}`);
    return null;
  }
  const createdIn = parentFolderOf(note.id);
  const id = items.find((i) => i.name === name && parentFolderOf(i.id) === createdIn)?.id ?? note.id;
  deps.setItems(items);
  deps.refreshMetadata();
  deps.markStale();
  deps.openTab(id, items);
  return id;
}
