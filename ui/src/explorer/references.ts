// Texts and path rules of the explorer's dialogs and of the references file operations keep in step.
import type { FolderEntry } from '../libraries/types';
import { lastSegment, parentFolderOf } from './tree';

export const EXTERNAL_API_BASE = 'http://127.0.0.1:39847';

const slashes = (p: string) => p.replace(/\\/g, '/');

export function remapPathPrefix(oldPath: string, newPath: string): (path: string) => string {
  const from = slashes(oldPath);
  return (path: string) => {
    const p = slashes(path);
    if (p === from) return newPath;
    if (from !== '' && p.startsWith(from + '/')) return newPath + p.slice(from.length);
    return path;
  };
}


export interface TargetOption {
  path: string;
  label: string;
}

export const ROOT_LABEL = '(Root)';

export function moveTargets(
  item: { itemId: string; itemType: 'file' | 'folder' },
  folders: readonly FolderEntry[],
): TargetOption[] {
  const id = slashes(item.itemId);
  const keep = (path: string): boolean => {
    if (item.itemType === 'folder') return path !== id && !path.startsWith(id + '/');
    return path !== parentFolderOf(id);
  };
  return [
    { path: '', label: ROOT_LABEL },
    ...folders.filter((f) => keep(slashes(f.path))).map((f) => ({ path: f.path, label: f.path })),
  ];
}

export function copyTargets(folders: readonly FolderEntry[]): TargetOption[] {
  return [{ path: '', label: ROOT_LABEL }, ...folders.map((f) => ({ path: f.path, label: f.path }))];
}

export interface DeleteConfirm {
  kind: 'item' | 'folder' | 'tab';
  id: string;
  label: string;
  childCounts?: { files: number; folders: number };
}

export function deleteConfirmText(confirm: DeleteConfirm): { title: string; message: string } {
  if (confirm.kind === 'folder') {
    let message = `"${confirm.label}" and everything inside it will be moved to the Recycle Bin.`;
    const counts = confirm.childCounts;
    if (counts) {
      const files = `${counts.files} ${counts.files === 1 ? 'file' : 'files'}`;
      const folders = `${counts.folders} ${counts.folders === 1 ? 'folder' : 'folders'}`;
      message += `\n\nContains ${files} and ${folders}.`;
    }
    return { title: 'Delete folder?', message };
  }
  return { title: 'Delete?', message: `"${confirm.label}" will be moved to the Recycle Bin.` };
}

export function deleteFailureText(id: string, error: string): string {
  return `Couldn't delete "${id}". If it's open in another program, close it and try again.\n\n${error}`;
}

export function externalPath(libraryId: string, itemId: string): string {
  return `${EXTERNAL_API_BASE}/libraries/${libraryId}/documents/${encodeURIComponent(itemId)}`;
}

export function folderLabel(path: string): string {
  return lastSegment(path);
}
