// The watch for changes made outside the program to the active document: a check at once, every
// 60 seconds, and whenever the window comes back (visible again, or focused while visible). Each
// check also reads the document's review again, since a change filed by another process on the
// same library sends no event to this page.
import { useEffect, useState } from 'react';
import { checkDocumentForExternalChanges } from './api';
import type { OwnWrites } from './ownWrites';
import type { ExternalChangeTarget } from './targets';

export const POLL_INTERVAL_MS = 60_000;

export interface PollingPorts {
  check: typeof checkDocumentForExternalChanges;
  checkWorkbook: (workbookPath: string) => Promise<void>;
  // Reads the active document's review again.
  refreshReview: () => void;
  ownWrites: OwnWrites;
}

export interface PollingEnvironment {
  setInterval: (run: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  document: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>;
  window: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

const browserEnvironment = (): PollingEnvironment => ({
  setInterval: (run, ms) => window.setInterval(run, ms),
  clearInterval: (handle) => window.clearInterval(handle as number),
  document,
  window,
});

export class ExternalChangePoller {
  private known: string | null = null;
  private stopWatch: (() => void) | null = null;
  private target: ExternalChangeTarget | null = null;

  constructor(
    private readonly ports: PollingPorts,
    private readonly env: PollingEnvironment = browserEnvironment(),
  ) {}

  get knownTime(): string | null {
    return this.known;
  }

  /** Follows a new target: its time becomes the known one, and watching starts over. */
  retarget(target: ExternalChangeTarget | null, enabled: boolean): void {
    this.stop();
    this.target = target;
    this.known = target?.kind === 'loose' ? target.updatedAt : null;
    if (!enabled || !target) return;
    // The page's own save: the time it ended with becomes the known one.
    const offWritten = this.ports.ownWrites.onWritten((docId, updatedAt) => {
      if (target.kind === 'loose' && target.docId === docId && updatedAt && this.target === target) this.known = updatedAt;
    });
    // The review itself was just read for the new target.
    void this.checkNow({ refreshReview: false });
    const timer = this.env.setInterval(() => void this.checkNow(), POLL_INTERVAL_MS);
    const onVisible = () => {
      if (this.env.document.visibilityState === 'visible') void this.checkNow();
    };
    this.env.document.addEventListener('visibilitychange', onVisible);
    this.env.window.addEventListener('focus', onVisible);
    this.stopWatch = () => {
      offWritten();
      this.env.clearInterval(timer);
      this.env.document.removeEventListener('visibilitychange', onVisible);
      this.env.window.removeEventListener('focus', onVisible);
    };
  }

  async checkNow({ refreshReview = true } = {}): Promise<void> {
    const target = this.target;
    if (!target) return;
    if (refreshReview) this.ports.refreshReview();
    if (target.kind === 'workbook') {
      this.ports.checkWorkbook(target.workbookPath).catch(() => {});
      return;
    }
    try {
      const known = this.known ?? target.updatedAt;
      const next = await this.ports.ownWrites.check(target.docId, () =>
        this.ports.check(target.libraryPath, target.libraryId, target.docId, known),
      );
      // A late answer still counts, unless the watch moved to another document.
      if (next && this.target === target) this.known = next;
    } catch {
      // The next check runs on schedule.
    }
  }

  stop(): void {
    this.stopWatch?.();
    this.stopWatch = null;
  }
}

export function useExternalChangePolling(enabled: boolean, target: ExternalChangeTarget | null, ports: PollingPorts): void {
  const [poller] = useState(() => new ExternalChangePoller(ports));
  const key = JSON.stringify(target);
  useEffect(() => {
    poller.retarget(target, enabled);
    return () => poller.stop();
    // The target is followed by its content, not by its identity.
  }, [poller, enabled, key]);
}
