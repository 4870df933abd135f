import { invokeCommand } from './invoke';
import { readKey, writeKey } from './storage';
import { isDesktopShell } from './transport';

export const APP_DIR_MISSING = 'Vorn app directory not configured';
export const APP_DIR_KEY = 'vorn.appDir';
const DEFAULT_APP_DIR_PLACEHOLDER = 'vorn-app-dir';

export async function getAppDir(): Promise<string | null> {
  if (isDesktopShell()) {
    const dir = await invokeCommand<string | null>('vorn_get_app_dir');
    return dir ? dir : null;
  }
  const stored = readKey(APP_DIR_KEY);
  return stored ? stored : null;
}

export async function setAppDir(path: string): Promise<void> {
  if (isDesktopShell()) {
    await invokeCommand('vorn_set_app_dir', { path });
    return;
  }
  writeKey(APP_DIR_KEY, path);
}

export async function getDefaultAppDir(): Promise<string> {
  if (isDesktopShell()) {
    try {
      const dir = await invokeCommand<string | null>('vorn_get_default_app_dir');
      if (typeof dir === 'string' && dir !== '') return dir;
    } catch {
      // No default from the back end: the placeholder below.
    }
  }
  return DEFAULT_APP_DIR_PLACEHOLDER;
}

export async function ensureAppDir(): Promise<string> {
  const stored = await getAppDir();
  if (stored) return stored;
  const dir = await getDefaultAppDir();
  await setAppDir(dir);
  return dir;
}

// The application directory, or a rejection with the one text every caller shows.
export async function requireAppDir(): Promise<string> {
  const dir = await getAppDir();
  if (!dir) throw APP_DIR_MISSING;
  return dir;
}
