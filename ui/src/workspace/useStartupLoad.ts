// The start-up load: whenever the library repository is rebuilt or its folder check changes, list
// the library (root, folders, the folders left open by the last run), then restore the tabs of the
// previous run and allow the open list to be stored again.
import { useEffect } from 'react';
import { confirmAction, errorText, showAlert } from '../foundation';
import type { LibraryItem, LibraryRepository } from '../libraries';
import type { FileTreeState } from '../explorer';
import { remoteFailureText } from '../remote/sharepoint';
import { useStableCallback } from './stableCallback';
import { activateTab, ensureTabsOpen, isWorkbookTabId, readStoredTabs, restoredActiveId, type TabsData } from './tabs';
import { readLocal } from './storage';

export interface StartupLoadDeps {
  ready: boolean;
  repository: LibraryRepository;
  tree: FileTreeState;
  resetTabs: () => void;
  restoreTabs: (loaded: LibraryItem[]) => Promise<void>;
  allowPersistingOpenTabIds: () => void;
  afterLoad: () => void;
  showAppSettings: (category: string) => void;
}

export function useStartupLoad(deps: StartupLoadDeps): void {
  const { ready, repository, tree } = deps;
  const run = useStableCallback(async (isCancelled: () => boolean) => {
    try {
      // The root, the folder list, the titles, then the folders left open by the last run.
      tree.setRepository(repository);
      await tree.loadLibrary();
      if (isCancelled()) return;
      await deps.restoreTabs(tree.state.items);
      if (!isCancelled()) deps.allowPersistingOpenTabIds();
      if (!isCancelled()) deps.afterLoad();
    } catch (error) {
      if (isCancelled()) return;
      console.error('Failed to load library contents:', error);
      const text = remoteFailureText(errorText(error));
      // The tree says why it is empty instead of inviting the user to create files.
      tree.setLoadError(text);
      if (text.includes('Your Microsoft sign-in has expired')) {
        const reconnect = await confirmAction(text, {
          title: 'SharePoint sign-in expired',
          okLabel: 'Reconnect now',
          cancelLabel: 'Later',
        });
        if (reconnect) deps.showAppSettings('sharepoint');
      } else {
        showAlert(`Failed to load library contents: ${text}`);
      }
    }
  });
  const clear = useStableCallback(() => {
    tree.setRepository(null);
    void tree.loadLibrary();
    deps.resetTabs();
  });
  useEffect(() => {
    let cancelled = false;
    if (!ready) {
      clear();
      return;
    }
    void run(() => cancelled);
    return () => {
      cancelled = true;
    };
  }, [ready, repository, run, clear]);
}

export interface RestoreDeps {
  update: (change: (state: TabsData) => TabsData) => TabsData;
  ensureContentLoaded: (item: LibraryItem) => Promise<LibraryItem>;
  // A stored workbook tab: opens the documents of its workbook and answers their tab ids (none when
  // the workbook is not restored).
  restoreWorkbook?: (tabId: string, loaded: LibraryItem[]) => Promise<string[]>;
}

// Tabs of the previous run, in stored order; errors are ignored one item at a time. The restore
// runs while the page is already in use: once the user has chosen a tab meanwhile, that tab stays
// active and the rest of the restore only opens tabs beside it.
export async function restoreTabs(deps: RestoreDeps, loaded: LibraryItem[]): Promise<void> {
  try {
    const stored = readStoredTabs(readLocal);
    const restored: string[] = [];
    // The tab the restore itself made active last.
    let ours = deps.update((s) => s).activeTabId;
    const userChose = (s: TabsData) => s.activeTabId !== ours;
    for (const id of stored.openTabIds) {
      if (isWorkbookTabId(id)) {
        if (!deps.restoreWorkbook) continue;
        const before = deps.update((s) => s);
        const chose = userChose(before);
        const ids = await deps.restoreWorkbook(id, loaded);
        restored.push(...ids);
        const after = deps.update((s) => s).activeTabId;
        // The workbook's own tabs became active: that is the restore's doing.
        if (after !== null && ids.includes(after)) {
          if (chose) deps.update((s) => activateTab(s, before.activeTabId ?? after));
          else ours = after;
        }
        continue;
      }
      const item = loaded.find((i) => i.id === id);
      if (!item) continue;
      const withContent = await deps.ensureContentLoaded(item);
      deps.update((s) => {
        const next = ensureTabsOpen(s, [id], () => withContent.document);
        if (userChose(s)) return { ...next, activeTabId: s.activeTabId };
        ours = next.activeTabId;
        return next;
      });
      restored.push(id);
    }
    const active = restoredActiveId(restored, stored.activeTabId);
    if (active !== null) deps.update((s) => (userChose(s) ? s : activateTab(s, active)));
  } catch (error) {
    console.warn('Could not restore the open tabs:', error);
  }
}
