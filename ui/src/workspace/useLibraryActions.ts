// Actions on the registry of libraries: switch, add, remove and rename. Changing the active library
// closes every tab, so unsaved drafts are not dropped without asking.
import { useCallback, type RefObject } from 'react';
import { confirmAction, showAlert, type NamePromptRequest, type PromptQueue } from '../foundation';
import type { LibraryItem } from '../libraries';
import type { Libs } from './RootScreen';
import { failureText, switchLibraryText } from './saveFlows';
import { dirtyTabIds, type TabsData } from '../tabs';

export interface LibraryActionDeps {
  libs: Libs;
  isMobile: boolean;
  latest: RefObject<TabsData>;
  resolveItem: (id: string) => LibraryItem | undefined;
  prompts: PromptQueue<NamePromptRequest, string>;
  // Phone: adding a library goes through the device's folder screens.
  onAddPhoneLibrary: () => void;
}

export function registryAction(what: string, run: () => Promise<void>): void {
  run().catch((error) => showAlert(failureText(what, error)));
}

export function useLibraryActions({ libs, isMobile, latest, resolveItem, prompts, onAddPhoneLibrary }: LibraryActionDeps) {
  const { store } = libs;
  const confirmLeavingLibrary = useCallback(async (): Promise<boolean> => {
    const dirty = dirtyTabIds(latest.current);
    if (dirty.length === 0) return true;
    return confirmAction(switchLibraryText(dirty.map((id) => resolveItem(id)?.name ?? id))).catch(() => false);
  }, [latest, resolveItem]);

  const switchLibrary = async (id: string) => {
    if (id === libs.activeLibraryId || (await confirmLeavingLibrary())) store.switchLibrary(id);
  };
  const addLibrary = () =>
    registryAction('Failed to add library: ', async () => {
      if (!(await confirmLeavingLibrary())) return;
      if (isMobile) onAddPhoneLibrary();
      else await store.addNewLibrary();
    });
  // The connect dialog's action: its failures are shown in the dialog.
  const addSharePointLibrary = async (link: string) => {
    if (await confirmLeavingLibrary()) await store.addNewSharePointLibrary(link);
  };
  const removeLibrary = (id: string) =>
    registryAction('Failed to remove library: ', async () => {
      if (id !== libs.activeLibraryId || (await confirmLeavingLibrary())) await store.unlinkLibrary(id);
    });
  const renameLibrary = async (id: string) => {
    const library = libs.libraries.find((l) => l.id === id);
    if (!library) return;
    const name = await prompts.ask({ title: 'Rename library', initialValue: library.name });
    if (name && name !== library.name) registryAction('Failed to rename library: ', () => store.renameLibrary(id, name));
  };
  // What a library's settings page reports back.
  const libraryCallbacks = (libraryId: string) => ({
    // Participants and the current user are read by their own feature when it is part of the build.
    onParticipantsChanged: () => {},
    onCurrentUserChanged: () => {},
    onTemplatesLocationChanged: (location: string | null) =>
      registryAction('Failed to save the templates location: ', () => store.setLibraryTemplatesLocation(libraryId, location)),
    onLibraryFolderChanged: (path: string) =>
      registryAction('Failed to move the library: ', () => store.relocateLibrary(libraryId, path)),
  });

  return { switchLibrary, addLibrary, addSharePointLibrary, removeLibrary, renameLibrary, libraryCallbacks };
}
