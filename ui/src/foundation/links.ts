import { withBridge } from './invoke';
import { isDesktopShell } from './transport';

export const ACCESS_DENIED_ALERT = 'Access denied: the file or folder could not be opened.';

// Shows one blocking alert; the look of it is the page's own.
export function showAlert(text: string): void {
  try {
    globalThis.alert?.(text);
  } catch {
    // No alert in this environment.
  }
}

// Exactly one at-sign, no blanks, colons or slashes, and a dot with characters on both sides
// after the at-sign.
function isBareEmail(text: string): boolean {
  if (/[\s:/]/.test(text)) return false;
  const parts = text.split('@');
  return parts.length === 2 && /.\../.test(parts[1]);
}

// The absolute URL a link text opens, or null when it cannot be opened.
export function normalizeLinkTarget(raw: string): string | null {
  const text = raw.trim();
  if (text === '') return null;
  let candidate = text;
  if (/^www\./i.test(text)) candidate = `https://${text}`;
  else if (isBareEmail(text)) candidate = `mailto:${text}`;
  try {
    new URL(candidate);
    return candidate;
  } catch {
    return null;
  }
}

// The local path a "file:" URL names: percent-escapes decoded, "/C:/..." without its leading
// slash, and "//host/path" for a network share.
export function fileUrlToPath(url: string): string {
  const parsed = new URL(url);
  let path: string;
  try {
    path = decodeURIComponent(parsed.pathname);
  } catch {
    path = parsed.pathname;
  }
  if (/^\/[A-Za-z]:/.test(path)) path = path.slice(1);
  if (parsed.host) path = `//${parsed.host}${path}`;
  return path;
}

function openInBrowser(url: string): void {
  const scheme = new URL(url).protocol;
  if (scheme === 'mailto:' || scheme === 'tel:') {
    globalThis.location.href = url;
    return;
  }
  globalThis.open?.(url, '_blank', 'noopener,noreferrer');
}

// Opens a link with the system's handlers (inside the shell) or the browser; failures end in an
// alert and never reject.
export async function openExternalUrl(raw: string): Promise<void> {
  const trimmed = raw.trim();
  const url = normalizeLinkTarget(raw);
  if (url === null) {
    showAlert(`This link can't be opened: ${trimmed === '' ? '(empty link)' : trimmed}`);
    return;
  }
  if (!isDesktopShell()) {
    openInBrowser(url);
    return;
  }
  const isFile = new URL(url).protocol === 'file:';
  try {
    if (isFile) await withBridge((b) => b.opener.openPath(fileUrlToPath(url)));
    else await withBridge((b) => b.opener.openUrl(url));
  } catch {
    showAlert(isFile ? ACCESS_DENIED_ALERT : `Could not open the link: ${url}`);
  }
}

// Opens a "mailto:" address with the default mail program, or by navigation in the browser.
export async function openMailto(url: string): Promise<void> {
  if (!isDesktopShell()) {
    globalThis.location.href = url;
    return;
  }
  try {
    await withBridge((b) => b.opener.openUrl(url));
  } catch {
    showAlert(`Could not open the link: ${url}`);
  }
}
