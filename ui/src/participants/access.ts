// Access keys of the local HTTP interface: grants of a library's participants, held on this
// computer only (remote-access.json of the application directory).
import { APP_DIR_MISSING, getAppDir, invokeCommand, isDesktopShell } from '../foundation';

export interface RemoteAccessGrant {
  libraryId: string;
  participantId: string;
  accessKey: string;
}

export const DESKTOP_ONLY_TEXT = 'Remote access requires the desktop app.';

async function appDirOrNull(): Promise<string | null> {
  return (await getAppDir()) || null;
}

export async function listRemoteAccess(libraryId: string): Promise<RemoteAccessGrant[]> {
  if (!isDesktopShell()) return [];
  const appDir = await appDirOrNull();
  if (!appDir) return [];
  return (await invokeCommand<RemoteAccessGrant[]>('vorn_list_remote_access', { appDir, libraryId })) ?? [];
}

export async function grantRemoteAccess(libraryId: string, participantId: string): Promise<RemoteAccessGrant> {
  if (!isDesktopShell()) throw new Error(DESKTOP_ONLY_TEXT);
  const appDir = await appDirOrNull();
  if (!appDir) throw new Error(APP_DIR_MISSING);
  return invokeCommand<RemoteAccessGrant>('vorn_grant_remote_access', { appDir, libraryId, participantId });
}

export async function revokeRemoteAccess(libraryId: string, participantId: string): Promise<void> {
  if (!isDesktopShell()) return;
  const appDir = await appDirOrNull();
  if (!appDir) throw new Error(APP_DIR_MISSING);
  await invokeCommand('vorn_revoke_remote_access', { appDir, libraryId, participantId });
}

/** The key with all but its last four characters hidden. */
export function maskedKey(key: string): string {
  return key.length <= 4 ? '•'.repeat(key.length) : `${'•'.repeat(key.length - 4)}${key.slice(-4)}`;
}
