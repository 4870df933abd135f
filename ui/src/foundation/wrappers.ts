// Thin wrappers of workspace, listing and remote-library commands. Shell-only ones answer their
// fallback without a call in a plain browser.
import { requireAppDir } from './appDir';
import { invokeCommand } from './invoke';
import type { RemoteLibraryInfo } from './registry';
import { isDesktopShell } from './transport';

export const ensureWorkspace = (libraryPath: string) =>
  invokeCommand('vorn_ensure_workspace', { libraryPath });
export const workspaceExists = (libraryPath: string) =>
  invokeCommand<boolean>('vorn_workspace_exists', { libraryPath });
export const getDocumentsDir = () => invokeCommand<string>('vorn_get_documents_dir');
export const hasStoragePermission = async (): Promise<boolean> =>
  isDesktopShell() ? invokeCommand<boolean>('vorn_has_storage_permission') : false;
export const requestStoragePermission = () => invokeCommand('vorn_request_storage_permission');
export const getExternalStorageRoot = async (): Promise<string | null> =>
  isDesktopShell() ? invokeCommand<string | null>('vorn_get_external_storage_root') : null;
export const revealItem = (libraryPath: string, id: string) =>
  invokeCommand('vorn_reveal_item', { libraryPath, id });
export const setTitlebarTheme = async (dark: boolean): Promise<void> => {
  if (isDesktopShell()) await invokeCommand('vorn_set_titlebar_theme', { dark });
};
export const listWorkbooks = async <T = unknown>(folderPath: string): Promise<T[]> =>
  isDesktopShell() ? invokeCommand<T[]>('vorn_list_workbooks', { folderPath }) : [];
export const listFiles = async <T = unknown>(folderPath: string): Promise<T[]> =>
  isDesktopShell() ? invokeCommand<T[]>('vorn_list_files', { folderPath }) : [];

// Every remote call carries the application directory and the library's remote record.
async function remote<T>(cmd: string, info: RemoteLibraryInfo, args: Record<string, unknown>): Promise<T> {
  const appDir = await requireAppDir();
  return invokeCommand<T>(cmd, { appDir, remote: info, ...args });
}

export const remoteListItems = <T = unknown>(info: RemoteLibraryInfo, path: string) =>
  remote<T>('vorn_remote_list_items', info, { path });
export const remoteReadNote = <T = unknown>(info: RemoteLibraryInfo, path: string) =>
  remote<T>('vorn_remote_read_note', info, { path });
export const remoteCreateNote = <T = unknown>(info: RemoteLibraryInfo, folderPath: string, name: string) =>
  remote<T>('vorn_remote_create_note', info, { folderPath, name });
export const remoteSaveNote = <T = unknown>(info: RemoteLibraryInfo, path: string, markdown: string) =>
  remote<T>('vorn_remote_save_note', info, { path, markdown });
export const remoteRenameItem = <T = unknown>(
  info: RemoteLibraryInfo,
  path: string,
  newName: string,
  isNote: boolean,
) => remote<T>('vorn_remote_rename_item', info, { path, newName, isNote });
export const remoteDeleteItem = <T = unknown>(info: RemoteLibraryInfo, path: string) =>
  remote<T>('vorn_remote_delete_item', info, { path });
export const remoteReadBytes = (info: RemoteLibraryInfo, path: string) =>
  remote<number[]>('vorn_remote_read_bytes', info, { path });
export const remoteWriteBytes = <T = unknown>(
  info: RemoteLibraryInfo,
  folderPath: string,
  name: string,
  bytes: number[],
) => remote<T>('vorn_remote_write_bytes', info, { folderPath, name, bytes });
export const remoteWriteWorkbookBytes = <T = unknown>(
  info: RemoteLibraryInfo,
  folderPath: string,
  name: string,
  bytes: number[],
) => remote<T>('vorn_remote_write_workbook_bytes', info, { folderPath, name, bytes });
export const remoteCreateWorkbook = <T = unknown>(info: RemoteLibraryInfo, folderPath: string, name: string) =>
  remote<T>('vorn_remote_create_workbook', info, { folderPath, name });
export const remoteReadLibraryMetadata = <T = unknown>(info: RemoteLibraryInfo, fileName: string) =>
  remote<T>('vorn_remote_read_library_metadata', info, { fileName });
export const remoteWriteLibraryMetadata = <T = unknown>(
  info: RemoteLibraryInfo,
  fileName: string,
  contents: string,
) => remote<T>('vorn_remote_write_library_metadata', info, { fileName, contents });
export const sharepointResolveUrl = async <T = unknown>(url: string): Promise<T> => {
  const appDir = await requireAppDir();
  return invokeCommand<T>('vorn_sharepoint_resolve_url', { appDir, url });
};
