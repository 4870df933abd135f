// The application version and operating system that a problem report carries.
import { currentBridge, type VornBridge } from './transport';

export interface AppInfo {
  version: string;
  platform: string;
}

export const UNKNOWN_APP_INFO: AppInfo = { version: 'unknown', platform: 'unknown' };
export const BROWSER_APP_INFO: AppInfo = { version: 'dev', platform: 'browser' };

function platformText(os: Partial<VornBridge['os']> | undefined): string {
  const name = typeof os?.platform === 'string' ? os.platform.trim() : '';
  if (name === '') return 'unknown';
  const version = typeof os?.version === 'string' ? os.version : '';
  return `${name} ${version}`.trim();
}

// Never fails: whatever cannot be read stays "unknown".
export async function getAppInfo(bridge: VornBridge | null = currentBridge()): Promise<AppInfo> {
  if (!bridge) return BROWSER_APP_INFO;
  let version = 'unknown';
  try {
    const read = await bridge.app.getVersion();
    if (typeof read === 'string' && read.trim() !== '') version = read.trim();
  } catch {
    // The shell could not tell its version.
  }
  let platform = 'unknown';
  try {
    platform = platformText(bridge.os);
  } catch {
    // No operating-system record.
  }
  return { version, platform };
}
