// The synchronisation of the active workbook list: its settings, the runs in the background and
// on "Sync now", switching it on and off, the Airtable filter and the Slack watch's settings.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { confirmAction, invokeCommand, isDesktopShell, randomId, requireAppDir } from '../../foundation';
import type { WorkbookSessionManager } from '../../workbooks/sessionManager';
import { parseWorkbookTabId } from '../../workbooks/addresses';
import { extractRowsFromMessages, getSlackHistory, loadSlackUsers } from '../services';
import { airtableTableUrl, slackChannelUrl } from '../addresses';
import type { SlackWatchSettings } from '../slack/SlackImportDialog';
import { runAirtableSync } from './airtableSync';
import { AIRTABLE_CONSENT_QUESTION, SLACK_CONSENT_QUESTION, consentKeyFor, grantConsent, hasConsent, workbookIdOf } from './consent';
import { failedOutcome, syncOutcome, type SyncOutcome } from './outcome';
import { runSlackSync, type SlackCalls } from './slackSync';
import { persistSession, readSyncConfig, writeSyncConfig, type SyncConfig, type SyncEnvironment, type SyncRunResult } from './syncConfig';

export { NOTHING_TO_SYNC, NO_NEW_MESSAGES_MATCHED, pushedOnlyText } from './outcome';

export const slackCalls: SlackCalls = {
  getHistory: getSlackHistory,
  loadUsers: () => loadSlackUsers(),
  extract: extractRowsFromMessages,
};

export function syncEnvironment(sessions: WorkbookSessionManager): SyncEnvironment {
  return {
    invoke: invokeCommand,
    isDesktop: isDesktopShell,
    requireAppDir,
    workbookPathForContentDir: (dir) => sessions.workbookPathForContentDir(dir),
    markSessionDirty: (path) => sessions.markSessionDirty(path),
    saveSession: (path) => sessions.saveSession(path),
    now: () => new Date(),
    newRowId: () => randomId(),
  };
}

export function remoteUrlOf(config: SyncConfig): string {
  return config.connector === 'airtable'
    ? airtableTableUrl(config.remote.baseId, config.remote.tableId, config.remote.viewId)
    : slackChannelUrl(config.remote.channelId);
}

// What the list header shows of a synchronised list.
export interface ListSync {
  connector: 'airtable' | 'slack';
  enabled: boolean;
  syncing: boolean;
  remoteUrl: string;
  filter: string;
  // What the last run of this list told, until the user closes it.
  outcome: (SyncOutcome & { id: number }) | null;
  dismissOutcome(): void;
  syncNow(): void;
  toggleEnabled(): void;
  changeFilter(filter: string): void;
  editConfig(): void;
}

export interface SlackEditRequest extends SlackWatchSettings {
  onSave(settings: SlackWatchSettings): void;
}

interface Target {
  contentDir: string;
  docId: string;
  workbookPath: string;
}

export interface ListSyncDeps {
  desktop: boolean;
  libraryId: string | null;
  activeTabId: string | null;
  isList: boolean;
  sessions: WorkbookSessionManager;
  openReview(): Promise<void>;
}

const logResult = (connector: string, docId: string, result: SyncRunResult) => {
  for (const warning of result.warnings) console.warn(`${connector} sync (${docId}): ${warning}`);
};
const keyOf = (t: { contentDir: string; docId: string }) => `${t.contentDir}::${t.docId}`;
let outcomes = 0;

export function useListSync(d: ListSyncDeps) {
  const { sessions } = d;
  const env = useMemo(() => syncEnvironment(sessions), [sessions]);
  const parsed = d.activeTabId ? parseWorkbookTabId(d.activeTabId) : null;
  const session = parsed ? sessions.findSession(parsed.workbookPath) : undefined;
  const target: Target | null =
    d.desktop && d.isList && parsed && session ? { contentDir: session.contentDir, docId: parsed.docId, workbookPath: parsed.workbookPath } : null;
  const targetKey = target ? `${target.contentDir}::${target.docId}` : '';
  const [config, setConfig] = useState<SyncConfig | null>(null);
  const [syncing, setSyncing] = useState(false);
  const [slackEdit, setSlackEdit] = useState<SlackEditRequest | null>(null);
  const [outcome, setOutcome] = useState<{ key: string; outcome: SyncOutcome & { id: number } } | null>(null);
  // An outcome shows on its own list only.
  const tell = useCallback((t: Target, told: SyncOutcome | null) => {
    if (told) setOutcome({ key: keyOf(t), outcome: { ...told, id: ++outcomes } });
  }, []);
  const live = useRef({ target, libraryId: d.libraryId, openReview: d.openReview });
  live.current = { target, libraryId: d.libraryId, openReview: d.openReview };

  const consented = useCallback(
    async (t: Target, c: SyncConfig, ask: boolean): Promise<boolean> => {
      const key = consentKeyFor(await workbookIdOf(env.invoke, t.contentDir), t.docId, c);
      if (hasConsent(key)) return true;
      if (!ask) return false;
      const question = c.connector === 'airtable' ? AIRTABLE_CONSENT_QUESTION : SLACK_CONSENT_QUESTION;
      if (!(await confirmAction(question, { title: 'Sync now', okLabel: 'Allow', cancelLabel: 'Cancel' }))) return false;
      grantConsent(key);
      return true;
    },
    [env],
  );

  const request = (t: Target, libraryId: string, source: string) => ({ contentDir: t.contentDir, libraryId, docId: t.docId, source });

  const runAirtable = useCallback(
    async (t: Target, libraryId: string, ask: boolean) => {
      const c = await readSyncConfig(env, t.contentDir, t.docId);
      const mayPush = c?.connector === 'airtable' && c.enabled ? await consented(t, c, ask) : false;
      return runAirtableSync(env, request(t, libraryId, 'Airtable sync'), { mayPush });
    },
    [env, consented],
  );
  const runSlack = useCallback(
    async (t: Target, libraryId: string, ask: boolean) => {
      const c = await readSyncConfig(env, t.contentDir, t.docId);
      const mayRead = c?.connector === 'slack' && c.enabled ? await consented(t, c, ask) : false;
      return runSlackSync(env, slackCalls, request(t, libraryId, 'Slack sync'), { mayRead });
    },
    [env, consented],
  );

  const background = useCallback(
    (t: Target, libraryId: string, which: { airtable: boolean; slack: boolean }) => {
      if (which.airtable) {
        runAirtable(t, libraryId, false).then(
          (r) => {
            logResult('Airtable', t.docId, r);
            tell(t, syncOutcome('airtable', r, false));
          },
          (e) => {
            console.error(`Airtable sync failed for ${t.docId}:`, e);
            tell(t, failedOutcome(e));
          },
        );
      }
      if (which.slack) {
        runSlack(t, libraryId, false).then(
          (r) => {
            logResult('Slack', t.docId, r);
            tell(t, syncOutcome('slack', r, false));
          },
          (e) => {
            console.error(`Slack sync failed for ${t.docId}:`, e);
            tell(t, failedOutcome(e));
          },
        );
      }
    },
    [runAirtable, runSlack, tell],
  );

  const reread = useCallback(async (t: Target) => {
    const c = await readSyncConfig(env, t.contentDir, t.docId).catch(() => null);
    if (live.current.target && `${live.current.target.contentDir}::${live.current.target.docId}` === `${t.contentDir}::${t.docId}`) setConfig(c);
    return c;
  }, [env]);

  // A new active list: its settings, and its runs in the background.
  useEffect(() => {
    setConfig(null);
    setSyncing(false);
    const t = live.current.target;
    if (!t) return;
    void reread(t);
    const libraryId = live.current.libraryId;
    if (libraryId) background(t, libraryId, { airtable: true, slack: true });
  }, [targetKey, reread, background]);

  const syncNow = useCallback(async () => {
    const t = live.current.target;
    const libraryId = live.current.libraryId;
    if (!t || !libraryId) return;
    const c = await readSyncConfig(env, t.contentDir, t.docId).catch(() => null);
    if (!c) return;
    setSyncing(true);
    try {
      const slackList = c.connector === 'slack';
      const result = slackList ? await runSlack(t, libraryId, true) : await runAirtable(t, libraryId, true);
      logResult(slackList ? 'Slack' : 'Airtable', t.docId, result);
      // Declined on this computer: the user has just said no, nothing to add.
      if (result.skipped !== 'not-consented') tell(t, syncOutcome(c.connector, result, true));
      if (result.proposedToLocal > 0) await live.current.openReview();
    } catch (error) {
      console.error(`Sync failed for ${t.docId}:`, error);
      tell(t, failedOutcome(error));
    } finally {
      setSyncing(false);
      await reread(t);
    }
  }, [env, runAirtable, runSlack, reread, tell]);

  // Read, change, write and save the workbook; the change shows at once.
  const updateConfig = useCallback(
    async (change: (c: SyncConfig) => SyncConfig) => {
      const t = live.current.target;
      if (!t) return null;
      try {
        const current = await readSyncConfig(env, t.contentDir, t.docId);
        if (!current) return null;
        const next = change(current);
        setConfig(next);
        await writeSyncConfig(env, t.contentDir, t.docId, next);
        await persistSession(env, t.contentDir);
        return next;
      } catch (error) {
        console.error('Failed to update sync settings:', error);
        return null;
      }
    },
    [env],
  );

  const toggleEnabled = useCallback(async () => {
    const c = config;
    if (!c) return;
    if (c.connector === 'airtable' && !c.enabled) {
      if (await updateConfig((s) => ({ ...s, enabled: true, reconcile: true }))) await syncNow();
      return;
    }
    await updateConfig((s) => ({ ...s, enabled: !s.enabled }));
  }, [config, updateConfig, syncNow]);

  const changeFilter = useCallback(
    (filter: string) => void updateConfig((s) => (s.connector === 'airtable' ? { ...s, filter } : s)),
    [updateConfig],
  );

  const editConfig = useCallback(() => {
    const c = config;
    const t = live.current.target;
    if (!c || c.connector !== 'slack' || !t) return;
    setSlackEdit({
      channel: { id: c.remote.channelId, name: c.remote.channelName, is_im: c.remote.isDirectMessage },
      isDirectMessage: c.remote.isDirectMessage,
      domainObject: c.domainObject,
      historyHours: c.historyHours,
      senderIds: c.filter?.senderIds ?? [],
      recipientIds: c.filter?.recipientIds ?? [],
      onSave: (settings) => {
        void (async () => {
          const saved = await updateConfig((s) => {
            if (s.connector !== 'slack') return s;
            const { lastSyncAt: _read, ...rest } = s;
            return {
              ...rest,
              remote: {
                channelId: settings.channel.id,
                channelName: settings.channel.name || settings.channel.id,
                isDirectMessage: settings.isDirectMessage,
              },
              domainObject: settings.domainObject,
              historyHours: settings.historyHours,
              filter: { senderIds: settings.senderIds, recipientIds: settings.recipientIds },
            };
          });
          setSlackEdit(null);
          // Changed here: this machine set the watch up.
          if (saved) grantConsent(consentKeyFor(await workbookIdOf(env.invoke, t.contentDir), t.docId, saved));
          await syncNow();
        })();
      },
    });
  }, [config, updateConfig, syncNow, env]);

  // After a workbook list is saved its Airtable run starts.
  const afterSave = useCallback(
    (tabId: string) => {
      const p = parseWorkbookTabId(tabId);
      const s = p ? sessions.findSession(p.workbookPath) : undefined;
      const libraryId = live.current.libraryId;
      if (!p || !s || !libraryId) return;
      background({ contentDir: s.contentDir, docId: p.docId, workbookPath: p.workbookPath }, libraryId, { airtable: true, slack: false });
    },
    [sessions, background],
  );

  const view: ListSync | null = useMemo(
    () =>
      config && target
        ? {
            connector: config.connector,
            enabled: config.enabled,
            syncing,
            remoteUrl: remoteUrlOf(config),
            filter: config.connector === 'airtable' ? (config.filter ?? '') : '',
            outcome: outcome?.key === targetKey ? outcome.outcome : null,
            dismissOutcome: () => setOutcome(null),
            syncNow: () => void syncNow(),
            toggleEnabled: () => void toggleEnabled(),
            changeFilter,
            editConfig,
          }
        : null,
    // `target` is named by its key.
    [config, targetKey, syncing, syncNow, toggleEnabled, changeFilter, editConfig, outcome],
  );

  return { view, afterSave, slackEdit, closeSlackEdit: () => setSlackEdit(null) };
}
