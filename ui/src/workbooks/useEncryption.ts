// Encryption from the tree's item menu, and the set of encrypted workbooks that the tree marks
// with a lock. The set follows the library's items and the password errors met while opening.
import { useEffect, useMemo, type RefObject } from 'react';
import { errorText, invokeCommand, isDesktopShell, showAlert } from '../foundation';
import type { LibraryItem } from '../libraries';
import { closeWorkbookNow, type CloseDeps } from '../workspace/saveFlows';
import { dirtyTabIds, type TabsData } from '../workspace/tabs';
import { workbookPathOfTab } from './addresses';
import { decryptWorkbook, encryptWorkbook, encryptedAddresses, sameMembers, type EncryptionDeps } from './encryption';
import { BAD_PASSWORD_TEXT, WorkbookBadPasswordError } from './errors';
import type { WorkbookTabs } from './useWorkbookTabs';

const encryptionDeps: EncryptionDeps = { invoke: invokeCommand, isDesktop: isDesktopShell };

export interface EncryptionWiring {
  tabs: WorkbookTabs;
  items: readonly LibraryItem[];
  latest: RefObject<TabsData>;
  closeDeps: CloseDeps;
  saveDocumentForTab(id: string): Promise<boolean>;
  onEncrypted?(address: string): void;
}

export function useEncryption({ tabs, items, latest, closeDeps, saveDocumentForTab, onEncrypted }: EncryptionWiring) {
  const { encrypted, setEncrypted, addressOf, password } = tabs;
  const workbookItems = useMemo(() => items.filter((i) => i.kind === 'workbook'), [items]);

  const rebuild = useMemo(
    () => async () => {
      const next = await encryptedAddresses(
        encryptionDeps,
        workbookItems.map((i) => addressOf(i.id)),
      );
      setEncrypted((prev) => (sameMembers(prev, next) ? prev : next));
    },
    [workbookItems, addressOf, setEncrypted],
  );
  useEffect(() => {
    void rebuild();
  }, [rebuild]);

  const encryptedItemIds = useMemo(
    () => new Set(workbookItems.filter((i) => encrypted.has(addressOf(i.id))).map((i) => i.id)),
    [workbookItems, encrypted, addressOf],
  );

  // The workbook's changed tabs are saved, then the workbook and its tabs close (saving the
  // session); false when something stayed open.
  const closeForRewrite = async (address: string): Promise<boolean> => {
    for (const id of dirtyTabIds(latest.current).filter((t) => workbookPathOfTab(t) === address)) {
      if (!(await saveDocumentForTab(id))) return false;
    }
    return closeWorkbookNow(closeDeps, address);
  };

  const encrypt = async (itemId: string) => {
    const item = workbookItems.find((i) => i.id === itemId);
    if (!item) return;
    const address = addressOf(itemId);
    const secret = await password.queue.ask({ mode: 'encrypt', workbookName: item.name });
    if (secret === null) return;
    try {
      if (await closeForRewrite(address)) {
        await encryptWorkbook(encryptionDeps, address, secret);
        onEncrypted?.(address);
      }
    } catch (error) {
      showAlert(`Failed to encrypt workbook: ${errorText(error)}`);
    }
    await rebuild();
  };

  const decrypt = async (itemId: string) => {
    const item = workbookItems.find((i) => i.id === itemId);
    if (!item) return;
    const address = addressOf(itemId);
    let error: string | null = null;
    let refused: string | undefined;
    for (;;) {
      const secret = await password.queue.ask({ mode: 'decrypt', workbookName: item.name, error, refused });
      if (secret === null) return;
      try {
        if (!(await closeForRewrite(address))) return;
        await decryptWorkbook(encryptionDeps, address, secret);
        break;
      } catch (failure) {
        if (failure instanceof WorkbookBadPasswordError) {
          error = BAD_PASSWORD_TEXT;
          refused = secret;
          continue;
        }
        showAlert(`Failed to decrypt workbook: ${errorText(failure)}`);
        return;
      }
    }
    await rebuild();
  };

  return { encryptedItemIds, encrypt, decrypt };
}
