// Hooks for end-to-end tests, present only when the page was opened through the loopback harness
// (an address with "#token=...") or with "#hooks" (plain-browser runs): tests drive the page's
// own foundation through them. They expose nothing the page's code could not already call.
import { formatDiagnosticDetail, logDiagnostic } from './diagnostics';
import { listenEvent } from './events';
import { randomId, stableId } from './ids';
import { invokeCommand } from './invoke';
import { normalizeLinkTarget, openExternalUrl } from './links';
import { confirmAction } from './platform';
import { readBookmarks, readLibraries } from './registry';
import { requireAppDir } from './appDir';
import { hasStoragePermission } from './wrappers';
import { currentBridge, harnessToken, isDesktopShell } from './transport';

declare global {
  interface Window {
    __VORN_TEST__?: Record<string, unknown>;
  }
}

export function exposeHarnessHooks(): void {
  if (typeof window === 'undefined') return;
  const hash = window.location.hash;
  if (harnessToken(hash) === null && !/^#?(?:.*&)?hooks(?:&|$)/.test(hash)) return;
  window.__VORN_TEST__ = {
    invokeCommand,
    logDiagnostic,
    formatDiagnosticDetail,
    listenEvent,
    isDesktopShell,
    randomId,
    stableId,
    normalizeLinkTarget,
    openExternalUrl,
    confirmAction,
    requireAppDir,
    readLibraries,
    readBookmarks,
    hasStoragePermission,
    bridge: currentBridge,
  };
}
