// The services of the active library: its repository, the list repositories beside it, the tree
// that holds the loaded items, and the search index.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { errorText, invokeCommand, showAlert } from '../foundation';
import { LocalStorageJsonAdapter, LibrarySchemaRepository, LibraryViewsRepository, TableRepository } from '../lists/schema';
import { LibraryRepository, type LibraryItem } from '../libraries';
import { FileTreeState, useFileTreeData } from '../explorer';
import { SearchIndex } from '../search';
import type { Libs } from './RootScreen';
import { readLocal, writeLocal } from './storage';

export const storage = {
  getItem: (key: string) => readLocal(key),
  setItem: (key: string, value: string) => writeLocal(key, value),
};

export type SetItems = (next: LibraryItem[] | ((prev: LibraryItem[]) => LibraryItem[])) => void;

export function useLibraryServices(libs: Libs) {
  const desktop = libs.desktopShell;
  const activeLibrary = libs.libraries.find((l) => l.id === libs.activeLibraryId) ?? null;
  const remote = activeLibrary?.kind === 'remote' ? (activeLibrary.remote ?? null) : null;
  const remoteKey = JSON.stringify(remote);

  const [adapter] = useState(() => new LocalStorageJsonAdapter(storage));
  const repository = useMemo(
    () => new LibraryRepository({ adapter, libraryPath: libs.libraryPath, remote: remote, earlyListing: (path) => libs.store.takeListing(path) }),
    // The remote record is compared by its text.
    [adapter, libs.activeLibraryId, libs.libraryPath, remoteKey],
  );
  const tableRepository = useMemo(
    () =>
      new TableRepository(
        new LibrarySchemaRepository({ invokeCommand, libraryPath: libs.libraryPath, isDesktop: desktop, storage }),
      ),
    [libs.libraryPath, desktop],
  );
  const viewsRepository = useMemo(
    () => new LibraryViewsRepository({ invokeCommand, libraryPath: libs.libraryPath, isDesktop: desktop, storage }),
    [libs.libraryPath, desktop],
  );

  // The loaded items: the explorer's tree state holds them.
  const [tree] = useState(() => new FileTreeState(null));
  const treeData = useFileTreeData(tree);
  const setItems: SetItems = useCallback(
    (next) => tree.setItems(typeof next === 'function' ? next(tree.state.items) : next),
    [tree],
  );
  // Built with the first repository: the Search panel, when it is the stored mode, asks for the
  // index before the workspace's own effects run.
  const [searchIndex] = useState(() => new SearchIndex(repository));
  useEffect(() => searchIndex.setSource(repository), [searchIndex, repository]);
  const searchBuilding = useSyncExternalStore(searchIndex.subscribe, searchIndex.getIsBuilding);

  const ensureContentLoaded = useCallback(
    async (item: LibraryItem): Promise<LibraryItem> => {
      try {
        const loaded = await repository.ensureContentLoaded(item);
        if (loaded !== item) setItems((prev) => prev.map((i) => (i.id === item.id ? loaded : i)));
        return loaded;
      } catch (error) {
        console.error('Failed to load document content:', error);
        showAlert(`Couldn't load "${item.name}": ${errorText(error)}`);
        return item;
      }
    },
    [repository, setItems],
  );

  const refreshMetadata = useCallback(async () => {
    try {
      await tree.refreshRepositoryMetadata();
    } catch (error) {
      console.error('Failed to refresh library metadata:', error);
    }
  }, [tree]);

  return {
    desktop,
    remote,
    repository,
    tableRepository,
    viewsRepository,
    tree,
    treeData,
    setItems,
    searchIndex,
    searchBuilding,
    ensureContentLoaded,
    refreshMetadata,
  };
}

export type LibraryServices = ReturnType<typeof useLibraryServices>;
