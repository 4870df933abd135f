// The page's side of the SharePoint sign-in: the account and the app registration as the back end
// keeps them, the wrappers of their commands, and the small rules the settings page and the
// connect dialog share.
import { getAppDir, invokeCommand, isDesktopShell, requireAppDir } from '../foundation';

export interface SharePointAccountInfo {
  accountId: string;
  displayName: string | null;
  username: string | null;
  connectedAt: string;
}

export interface SharePointConfig {
  clientId: string | null;
  tenantId: string | null;
}

// What the folder-address resolver answers.
export interface ResolvedSharePointFolder {
  service: string;
  config: Record<string, string>;
  name: string;
}

// The form of domain the identity platform gives new tenants, and of a SharePoint folder address.
export const EXAMPLE_TENANT = 'contoso.onmicrosoft.com';
export const GUID_PLACEHOLDER = '00000000-0000-0000-0000-000000000000';
export const FOLDER_LINK_PLACEHOLDER = 'https://contoso.sharepoint.com/sites/Team/Shared Documents/Folder';

export const SIGN_IN_NEEDS_DESKTOP = 'SharePoint sign-in requires the desktop app.';
export const SIGN_IN_TO_RESOLVE = 'Sign in to Microsoft to resolve this SharePoint folder.';

// "Connected as": the display name, else the user name, else the account id.
export function accountLabel(account: SharePointAccountInfo): string {
  return account.displayName || account.username || account.accountId;
}

export const SHAREPOINT_BUSY =
  'SharePoint is busy right now and asked Vorn to wait. Try again in a minute or two; nothing was changed.';
export const SHAREPOINT_FAILING =
  'SharePoint reported a problem on its side and could not answer. Try again in a few minutes; nothing was changed.';
export const SHAREPOINT_UNREACHABLE = 'Vorn could not reach SharePoint. Check the network connection and try again.';
export const SHAREPOINT_NO_ACCESS = 'Your Microsoft account has no access to this SharePoint folder. Ask its owner to share it with you.';
export const SHAREPOINT_FOLDER_GONE =
  'This SharePoint folder was not found. It may have been moved or deleted, or is no longer shared with you.';

// A remote command's failure in words for the user: the storage layer's texts ("RateLimited
// (temporary) at list, context: { ... } => ...") become a sentence that says what happened; every
// other text (the expired sign-in, "Not signed in", the program's own sentences) stays as it is.
export function remoteFailureText(text: string): string {
  const unreached = "Couldn't reach that SharePoint folder: ";
  if (text.startsWith(unreached)) {
    const rest = text.slice(unreached.length);
    const shown = remoteFailureText(rest);
    return shown === rest ? text : shown;
  }
  const storage = /^(\w+) \((permanent|temporary|persistent)\) at \w+/.exec(text);
  if (!storage) return text;
  const kind = storage[1];
  const status = /status: (\d{3})\b/.exec(text)?.[1];
  if (kind === 'RateLimited' || status === '429' || status === '503') return SHAREPOINT_BUSY;
  if (status !== undefined && status.startsWith('5')) return SHAREPOINT_FAILING;
  if (/could not connect|request timed out|secure connection failed|could not read the response/.test(text)) {
    return SHAREPOINT_UNREACHABLE;
  }
  if (kind === 'PermissionDenied') return SHAREPOINT_NO_ACCESS;
  if (kind === 'NotFound' && /called: resolve_anchor/.test(text)) return SHAREPOINT_FOLDER_GONE;
  return text;
}

// The resolver's answer when no account is signed in ("Not signed in to SharePoint").
export function asksForSignIn(message: string): boolean {
  const lowered = message.toLowerCase();
  return lowered.includes('not signed in') || lowered.includes('not signed into');
}

// Both IDs hold more than blanks.
export function canConnectAccount(clientId: string, tenantId: string): boolean {
  return clientId.trim() !== '' && tenantId.trim() !== '';
}

export interface SharePointServices {
  getAccount(): Promise<SharePointAccountInfo | null>;
  getConfig(): Promise<SharePointConfig | null>;
  setConfig(clientId: string, tenantId: string): Promise<SharePointConfig>;
  signIn(): Promise<SharePointAccountInfo>;
  signOut(): Promise<void>;
  resolveFolder(link: string): Promise<ResolvedSharePointFolder>;
}

// The application directory when the desktop shell has one; none in a plain browser.
async function shellAppDir(): Promise<string | null> {
  return isDesktopShell() ? getAppDir() : null;
}

export const sharePointServices: SharePointServices = {
  async getAccount() {
    const appDir = await shellAppDir();
    return appDir ? invokeCommand<SharePointAccountInfo | null>('vorn_sharepoint_get_account', { appDir }) : null;
  },
  async getConfig() {
    const appDir = await shellAppDir();
    return appDir ? invokeCommand<SharePointConfig>('vorn_sharepoint_get_config', { appDir }) : null;
  },
  async setConfig(clientId, tenantId) {
    const appDir = await requireAppDir();
    return invokeCommand<SharePointConfig>('vorn_sharepoint_set_config', { appDir, clientId, tenantId });
  },
  async signIn() {
    if (!isDesktopShell()) throw new Error(SIGN_IN_NEEDS_DESKTOP);
    const appDir = await requireAppDir();
    return invokeCommand<SharePointAccountInfo>('vorn_sharepoint_sign_in', { appDir });
  },
  async signOut() {
    if (!isDesktopShell()) return;
    const appDir = await requireAppDir();
    await invokeCommand('vorn_sharepoint_sign_out', { appDir });
  },
  async resolveFolder(link) {
    const appDir = await requireAppDir();
    return invokeCommand<ResolvedSharePointFolder>('vorn_sharepoint_resolve_url', { appDir, url: link });
  },
};
