import { useCallback, useState, useSyncExternalStore } from 'react';
import { FileTreeState } from './fileTreeState';
import type { FileTreeData } from './fileTreeState';
import { SORT_OPTIONS, readFilesSort, writeFilesSort } from './tree';
import type { FilesSort } from './tree';

export function useFileTreeData(tree: FileTreeState): FileTreeData {
  return useSyncExternalStore(tree.subscribe, tree.getSnapshot);
}

export function useFilesSortState() {
  const [filesSort, setSort] = useState<FilesSort>(() => readFilesSort());
  const setFilesSort = useCallback((sort: FilesSort) => {
    setSort(sort);
    writeFilesSort(sort);
  }, []);
  return { filesSort, setFilesSort, SORT_OPTIONS };
}
