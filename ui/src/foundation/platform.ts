import { invokeCommand, withBridge } from './invoke';
import { ACCESS_DENIED_ALERT, openExternalUrl, openMailto, showAlert } from './links';
import { callNative, nativeBridge } from './phone';
import { currentBridge, isDesktopShell } from './transport';

export type ConfirmOptions =
  | string
  | { title?: string; kind?: 'info' | 'warning' | 'error'; okLabel?: string; cancelLabel?: string };

export interface FolderChooser {
  pick(defaultPath?: string): Promise<string | null>;
  list(path: string): Promise<unknown>;
  open(path: string, options?: { create?: boolean }): Promise<void>;
}

export interface PlatformAdapter {
  isMobile: boolean;
  folders?: FolderChooser;
  nativePrint?: (content: unknown) => Promise<void>;
  sharePdf?: (content: unknown) => Promise<void>;
  openExternalUrl(link: string): Promise<void>;
  openMailto(url: string): Promise<void>;
  confirm(message: string, options?: ConfirmOptions): Promise<boolean>;
}

function browserConfirm(message: string): Promise<boolean> {
  try {
    return Promise.resolve(Boolean(globalThis.confirm?.(message)));
  } catch {
    return Promise.resolve(false);
  }
}

// The shell's message dialog: custom buttons when either label is given (the OK label defaulting
// to "Ok"), otherwise the standard OK and Cancel pair; true exactly when OK was chosen.
function shellConfirm(message: string, options?: ConfirmOptions): Promise<boolean> {
  const record = typeof options === 'string' ? { title: options } : (options ?? {});
  const custom = record.okLabel !== undefined || record.cancelLabel !== undefined;
  return withBridge((b) =>
    b.dialog.message(message, {
      title: record.title,
      kind: record.kind,
      buttons: 'okCancel',
      ...(custom ? { okLabel: record.okLabel ?? 'Ok', cancelLabel: record.cancelLabel ?? 'Cancel' } : {}),
    }),
  ).then((answer) => answer === true);
}

const shellFolders: FolderChooser = {
  async pick(defaultPath) {
    const chosen = await withBridge((b) =>
      b.dialog.open({ directory: true, multiple: false, title: 'Choose Folder', defaultPath }),
    );
    if (Array.isArray(chosen)) return chosen[0] ?? null;
    return chosen ?? null;
  },
  list: (path) => invokeCommand('vorn_list_directory', { path }),
  async open(path, options) {
    if (options?.create) await invokeCommand('vorn_ensure_directory', { path });
    try {
      await withBridge((b) => b.opener.openPath(path));
    } catch {
      showAlert(ACCESS_DENIED_ALERT);
    }
  },
};

// The page's own means only.
export const browserAdapter: PlatformAdapter = {
  isMobile: false,
  openExternalUrl,
  openMailto,
  confirm: (message) => browserConfirm(message),
};

// Worked out once when the page loads.
function detectMobile(): boolean {
  try {
    const platform = currentBridge()?.os?.platform ?? null;
    return platform === 'android' || platform === 'ios';
  } catch {
    return false;
  }
}

const isMobileAtLoad = detectMobile();

// Uses the desktop shell, falling back to the browser adapter whenever the shell is absent.
export const shellAdapter: PlatformAdapter = {
  isMobile: isMobileAtLoad,
  folders: isDesktopShell() && !isMobileAtLoad ? shellFolders : undefined,
  ...(isMobileAtLoad && nativeBridge()
    ? {
        nativePrint: (content: unknown) => callNative('print', content),
        sharePdf: (content: unknown) => callNative('sharePdf', content),
      }
    : {}),
  openExternalUrl,
  openMailto,
  confirm: (message, options) =>
    isDesktopShell() ? shellConfirm(message, options) : browserConfirm(message),
};

export function confirmAction(message: string, options?: ConfirmOptions): Promise<boolean> {
  return shellAdapter.confirm(message, options);
}
