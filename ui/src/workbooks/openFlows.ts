// Opening workbooks from the workspace: the unlock loop, the display names, the messages.
import { errorText } from '../foundation';
import type { LibraryItem } from '../libraries';
import { workbookFileName } from './addresses';
import { BAD_PASSWORD_TEXT, WorkbookBadPasswordError, isPasswordError } from './errors';
import type { PasswordRequest } from './PasswordDialog';

export interface UnlockDeps {
  openWorkbookTabs(address: string, name: string, password?: string | null): Promise<LibraryItem[]>;
  askPassword(request: PasswordRequest): Promise<string | null>;
  markEncrypted(address: string): void;
}

// The workbook's documents as items with tab ids, or null when the user cancelled the password.
export async function openWorkbookWithPassword(deps: UnlockDeps, address: string, name: string): Promise<LibraryItem[] | null> {
  let password: string | null = null;
  for (;;) {
    try {
      return await deps.openWorkbookTabs(address, name, password);
    } catch (error) {
      if (!isPasswordError(error)) throw error;
      deps.markEncrypted(address);
      const bad = error instanceof WorkbookBadPasswordError;
      password = await deps.askPassword({ mode: 'unlock', workbookName: name, error: bad ? BAD_PASSWORD_TEXT : null, refused: bad ? (password ?? undefined) : undefined });
      if (password === null) return null;
    }
  }
}

export interface OpenDeps extends UnlockDeps {
  openTabs(items: LibraryItem[], options: { preview?: boolean }): void;
  alert(text: string): void;
}

export const noDocumentsText = (name: string) => `"${name}" has no documents to open.`;
export const openFailedText = (error: unknown) => `Failed to open workbook: ${errorText(error)}`;

// Answers whether tabs were opened.
export async function openWorkbookInTabs(
  deps: OpenDeps,
  address: string,
  name: string,
  options: { preview?: boolean } = {},
): Promise<boolean> {
  try {
    const items = await openWorkbookWithPassword(deps, address, name);
    if (items === null) return false;
    if (items.length === 0) {
      deps.alert(noDocumentsText(name));
      return false;
    }
    deps.openTabs(items, options);
    return true;
  } catch (error) {
    deps.alert(openFailedText(error));
    return false;
  }
}

export function openWorkbookFileInTabs(deps: OpenDeps, path: string, options: { preview?: boolean } = {}): Promise<boolean> {
  return openWorkbookInTabs(deps, path.replace(/\\/g, '/'), workbookFileName(path), options);
}
