// The tasks and workflows of the active library in the workspace: the task lists registry, the task
// index and the workflow entries; their rebuilds when a panel is first shown and after every list
// save; the panels' quick actions carried out inside the target list (open it, change its rows,
// save, go back); the switches of a list; and keeping the files in step with renames, deletions
// and encryption.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { errorText, invokeCommand, randomId, requireAppDir, withBridge } from '../foundation';
import type { ListRow, ListSchema } from '../lists/model';
import type { DocumentPayload, LibraryItem } from '../libraries';
import type { TaskRegistriesPort } from '../explorer';
import type { DocumentChange } from '../workbooks';
import { workbookPathOfTab } from '../workbooks/addresses';
import type { TabsData } from '../workspace/tabs';
import { WorkflowListsRepository, isWorkflowDocument, updateWorkflowEntry, type WorkflowEntry } from '../workflows/repository';
import { toggledWorkflowDocument } from '../workflows/metadata';
import { LIST_GONE, ListGoneError, goneLists } from './listPresence';
import { noImportantColumn as noImportantColumnText, notShownNotice, type TaskNotice } from './noticeTexts';
import { FileQueues, afterPaint, type JsonStore } from './metadataFiles';
import { NOTIFIER_PERIOD_MS, runTaskNotifier } from './notifier';
import { quickAddRows, toggleRows, type ToggleField } from './quickActions';
import { TaskIndexRepository, TaskListsRepository, type ListRebuild, type TaskIndexChange, type TaskListEntry } from './repositories';
import { importantColumn, type SmartView } from './taskFunctions';
import { entriesForList, type TaskIndexEntry } from './taskIndex';
import { viewsOf, type BuiltViews } from './smartViews';

export const ENCRYPTED_WORKBOOK_REASON = 'Not available in an encrypted workbook';

export interface TaskGlueWiring {
  desktop: boolean;
  libraryPath: string | null;
  remoteLibraryId: string | null;
  store: JsonStore;
  // Plain text in local storage (the reminders' announced keys).
  localText: { getItem(key: string): string | null; setItem(key: string, value: string): void };
  mode: string;
  latest: RefObject<TabsData>;
  activeTabId: string | null;
  activeDraft: DocumentPayload | undefined;
  resolveItem(id: string): LibraryItem | undefined;
  // A library item with its document read (the library's listing holds names and times only).
  loadDocument?(item: LibraryItem): Promise<LibraryItem>;
  schemaFor(item: LibraryItem): Promise<ListSchema | null>;
  openListById(id: string): Promise<void>;
  activateTab(id: string): void;
  saveActiveDocument(document: DocumentPayload): Promise<boolean>;
  isEncryptedWorkbook(address: string): boolean;
  // The tab ids of an open workbook's documents, or null while it is not open.
  openWorkbookDocuments(address: string): readonly string[] | null;
  alert(text: string): void;
}

type PendingAction =
  | { kind: 'add'; listId: string; title: string; view: SmartView }
  | { kind: 'toggle'; listId: string; rowId: string; field: ToggleField; returnToTabId: string | null }
  | { kind: 'stopWorkflow'; listId: string; returnToTabId: string | null };

// Waits until the index file holds a change (the panel shows it before).
const written = async (change: Promise<TaskIndexChange>): Promise<void> => {
  await (await change).written;
};

export interface RevealRow {
  listId: string;
  rowId: string;
  nonce: number;
}

export function useTaskGlue(wiring: TaskGlueWiring) {
  const { desktop, libraryPath, remoteLibraryId, store, localText } = wiring;
  // Callbacks read the wiring of the latest render, so that they keep their identity.
  const live = useRef(wiring);
  live.current = wiring;
  const [queues] = useState(() => new FileQueues());
  const repos = useMemo(() => {
    const root = { invoke: invokeCommand, isDesktop: desktop, libraryPath, remoteLibraryId, requireAppDir, store, queues };
    return { lists: new TaskListsRepository(root), index: new TaskIndexRepository(root), workflows: new WorkflowListsRepository(root) };
  }, [desktop, libraryPath, remoteLibraryId, store, queues]);

  const [taskLists, setTaskLists] = useState<TaskListEntry[]>([]);
  const [taskIndexEntries, setTaskIndexEntries] = useState<TaskIndexEntry[]>([]);
  const [workflowEntries, setWorkflowEntries] = useState<WorkflowEntry[]>([]);
  const [revealRow, setRevealRow] = useState<RevealRow | null>(null);
  const [pending, setPending] = useState<PendingAction | null>(null);
  const [notice, setNotice] = useState<TaskNotice | null>(null);
  // The panel's views, kept while the panel is hidden; a library of its own starts anew.
  const views = useMemo<{ current: BuiltViews | null }>(() => ({ current: null }), [repos]);
  // The lists whose schema was read, and of them those without an "Important" column.
  const [schemaKnown, setSchemaKnown] = useState<{ repos: unknown; seen: ReadonlySet<string>; withoutImportant: ReadonlySet<string> }>({
    repos: null,
    seen: new Set(),
    withoutImportant: new Set(),
  });
  const learnSchema = useCallback(
    (listId: string, schema: ListSchema) =>
      setSchemaKnown((known) => {
        const base = known.repos === repos ? known : { repos, seen: new Set<string>(), withoutImportant: new Set<string>() };
        const lacks = importantColumn(schema) === undefined;
        if (base.seen.has(listId) && base.withoutImportant.has(listId) === lacks) return known.repos === repos ? known : base;
        const withoutImportant = new Set(base.withoutImportant);
        if (lacks) withoutImportant.add(listId);
        else withoutImportant.delete(listId);
        return { repos, seen: new Set(base.seen).add(listId), withoutImportant };
      }),
    [repos],
  );

  // Each read answers for the repositories it was asked of: a library switch drops late answers.
  const current = useRef(repos);
  current.current = repos;
  const readLists = useCallback(async () => {
    const lists = await repos.lists.list();
    if (current.current === repos) setTaskLists(lists);
    return lists;
  }, [repos]);
  const readIndex = useCallback(async () => {
    const entries = await repos.index.read();
    if (current.current === repos) setTaskIndexEntries(entries);
  }, [repos]);
  const readWorkflows = useCallback(async () => {
    const entries = await repos.workflows.read();
    if (current.current === repos) setWorkflowEntries(entries);
  }, [repos]);
  const quietly = (what: string) => (error: unknown) => console.warn(what, error);

  // A list deleted leaves the registry, the index and the workflow entries.
  const dropList = async (id: string) => {
    await repos.lists.remove(id);
    await written(repos.index.removeForList(id));
    await repos.workflows.removeForList(id);
  };

  // Lists deleted outside the program are dropped when the registry is read.
  const dropGone = useCallback(
    async (listIds: readonly string[]) => {
      const gone = await goneLists([...new Set(listIds)], {
        invoke: invokeCommand,
        libraryPath: desktop && !remoteLibraryId ? libraryPath : null,
        openWorkbookDocuments: (address) => live.current.openWorkbookDocuments(address),
      });
      if (gone.length === 0) return false;
      for (const id of gone) await dropList(id);
      return true;
    },
    [desktop, libraryPath, remoteLibraryId, repos],
  );

  // Read at start and for every library.
  useEffect(() => {
    setTaskLists([]);
    setTaskIndexEntries([]);
    setWorkflowEntries([]);
    void (async () => {
      const [lists, entries] = await Promise.all([readLists(), repos.workflows.read()]);
      if (current.current === repos) setWorkflowEntries(entries);
      if (await dropGone([...lists.map((l) => l.listId), ...entries.map((e) => e.listId)])) await Promise.all([readLists(), readWorkflows()]);
    })().catch(quietly('Could not read the task and workflow lists:'));
  }, [readLists, readWorkflows, dropGone, repos]);

  // ---- rebuilds when a panel is first shown for a library ----

  const libraryKey = libraryPath ?? 'browser';
  const rebuilt = useRef<{ tasks: string | null; workflows: string | null }>({ tasks: null, workflows: null });
  const inEncryptedWorkbook = (listId: string) => {
    const address = workbookPathOfTab(listId);
    return address !== null && live.current.isEncryptedWorkbook(address);
  };
  const resolvedList = (listId: string): LibraryItem | undefined => {
    const w = live.current;
    if (w.latest.current?.tabDirty[listId] || inEncryptedWorkbook(listId)) return undefined;
    const item = w.resolveItem(listId);
    return item?.kind === 'list' ? item : undefined;
  };
  // The list with its rows, read when the listing held only its name; none when they cannot be.
  const withRows = async (item: LibraryItem): Promise<LibraryItem | undefined> => {
    const loaded = item.document ? item : await live.current.loadDocument?.(item).catch(() => undefined);
    return loaded?.document ? loaded : undefined;
  };
  const schemaOf = (item: LibraryItem) => live.current.schemaFor(item).catch(() => null);

  const showTasks = useCallback(async () => {
    let lists = await readLists();
    if (await dropGone(lists.map((l) => l.listId))) lists = await readLists();
    if (lists.length > 0 && rebuilt.current.tasks !== libraryKey) {
      rebuilt.current.tasks = libraryKey;
      // The index as stored shows at once (an empty one would only say "nothing here" for a
      // moment); the rebuild from the lists' stored rows follows and changes only what changed,
      // the entries it keeps being the same objects.
      const stored = await repos.index.read();
      if (stored.length > 0 && current.current === repos) {
        setTaskIndexEntries(stored);
        // The rows are drawn before the rebuild takes the thread.
        await afterPaint();
      }
      // The index (read once per library) loads while the schemas are read; its changes apply in
      // memory at once and are written behind.
      const [pruned, batch] = await Promise.all([
        repos.index.pruneToLists(lists.map((l) => l.listId)),
        Promise.all(
          lists.map(async (l): Promise<ListRebuild | null> => {
            const found = resolvedList(l.listId);
            const [item, schema] = found ? await Promise.all([withRows(found), schemaOf(found)]) : [undefined, null];
            if (schema) learnSchema(l.listId, schema);
            return item && schema ? { listId: l.listId, schema, rows: (item.document?.rows ?? []) as ListRow[] } : null;
          }),
        ),
      ]);
      void pruned.written.catch(quietly('Could not write the task index:'));
      const rebuilds = batch.filter((b): b is ListRebuild => b !== null);
      if (rebuilds.length > 0) {
        const { entries, written: write } = await repos.index.rebuildForLists(rebuilds);
        if (current.current === repos) setTaskIndexEntries(entries);
        void write.catch(quietly('Could not write the task index:'));
        return;
      }
    }
    await readIndex();
  }, [readLists, readIndex, repos, libraryKey, dropGone, learnSchema]);

  const showWorkflows = useCallback(async () => {
    let entries = await repos.workflows.read();
    if (await dropGone(entries.map((e) => e.listId))) entries = await repos.workflows.read();
    if (entries.length > 0 && rebuilt.current.workflows !== libraryKey) {
      rebuilt.current.workflows = libraryKey;
      for (const entry of entries) {
        const found = resolvedList(entry.listId);
        const item = found && (await withRows(found));
        const schema = item && (await schemaOf(item));
        if (item && schema) await updateWorkflowEntry(repos.workflows, entry.listId, item.name, schema, item.document ?? { rows: [] });
      }
    }
    await readWorkflows();
  }, [repos, readWorkflows, libraryKey, dropGone]);

  const { mode } = wiring;
  useEffect(() => {
    if (mode === 'tasks') void showTasks().catch(quietly('Could not show the tasks:'));
    if (mode === 'workflows') void showWorkflows().catch(quietly('Could not show the workflows:'));
    // Once per showing of a panel (and per library).
  }, [mode, repos]);

  // ---- keeping the files in step ----

  const refreshAll = useCallback(async () => {
    await Promise.all([readLists(), readIndex(), readWorkflows()]);
  }, [readLists, readIndex, readWorkflows]);

  const fileOperationsPort: TaskRegistriesPort = useMemo(
    () => ({
      listRenamed: async (oldId, newId, name) => {
        await repos.lists.syncTarget(oldId, newId, name);
        await written(repos.index.renameListId(oldId, newId));
        await repos.workflows.renameListId(oldId, newId, name);
      },
      listDeleted: dropList,
      listsDeletedWithPrefix: async (prefix) => {
        await repos.lists.removeByPrefix(prefix);
        await written(repos.index.removeByPrefix(prefix));
        await repos.workflows.removeByPrefix(prefix);
      },
      refresh: refreshAll,
    }),
    [repos, refreshAll],
  );

  // ---- after a list was saved ----

  const workflowIds = useMemo(() => new Set(workflowEntries.map((e) => e.listId)), [workflowEntries]);
  const registeredIds = useMemo(() => new Set(taskLists.map((l) => l.listId)), [taskLists]);
  // The index follows a registered list; the workflow entry follows a list with a kind, and goes
  // when the kind went.
  const afterListSaved = useCallback(
    async (listId: string, item: LibraryItem, document: DocumentPayload) => {
      // Nothing of an encrypted workbook goes into the library's plain files; what is left of it
      // there (written before it was encrypted elsewhere) goes.
      if (inEncryptedWorkbook(listId)) {
        if (registeredIds.has(listId) || workflowIds.has(listId)) {
          await fileOperationsPort.listDeleted(listId);
          await refreshAll();
        }
        return;
      }
      const registered = registeredIds.has(listId);
      const hasKind = (document.metadata as { kind?: unknown } | null | undefined)?.kind !== undefined;
      const hadEntry = workflowIds.has(listId);
      if (!registered && !hasKind && !hadEntry) return;
      const schema = registered || hasKind ? await live.current.schemaFor(item) : null;
      if (registered && schema) learnSchema(listId, schema);
      if (registered && schema) {
        const { entries, written: write } = await repos.index.rebuildForList(listId, schema, document.rows ?? []);
        if (current.current === repos) setTaskIndexEntries(entries);
        // The panel shows the change before the file holds it; a failed write reaches the save.
        await write;
      }
      if (hasKind && schema) {
        await updateWorkflowEntry(repos.workflows, listId, item.name, schema, document);
        await readWorkflows();
      } else if (!hasKind && hadEntry) {
        await repos.workflows.removeForList(listId);
        await readWorkflows();
      }
    },
    [registeredIds, workflowIds, repos, readWorkflows, fileOperationsPort, refreshAll, learnSchema],
  );

  // ---- quick actions, run inside the target list ----

  // A list that turns out to be gone when it is opened says so and leaves the panels.
  const openFailed = useCallback(
    (listId: string, error: unknown) => {
      if (!(error instanceof ListGoneError)) {
        live.current.alert(`Couldn't open the list: ${errorText(error)}`);
        return;
      }
      live.current.alert(LIST_GONE);
      void dropList(listId).then(refreshAll).catch(quietly('Could not drop the list from the tasks panel:'));
    },
    [repos, refreshAll],
  );
  const startAction = useCallback(
    (action: PendingAction) => {
      setPending(action);
      void live.current.openListById(action.listId).catch((error) => {
        setPending(null);
        openFailed(action.listId, error);
      });
    },
    [openFailed],
  );
  const returnTo = () => live.current.latest.current?.activeTabId ?? null;

  const running = useRef(false);
  const { activeTabId: activeId, activeDraft } = wiring;
  useEffect(() => {
    const w = live.current;
    const action = pending;
    const draft = activeDraft;
    if (!action || running.current || activeId !== action.listId || !draft) return;
    const item = w.resolveItem(action.listId);
    if (item?.kind !== 'list') return;
    running.current = true;
    setPending(null);
    void (async () => {
      try {
        let next: DocumentPayload | null = null;
        if (action.kind === 'stopWorkflow') {
          if (isWorkflowDocument(draft)) next = toggledWorkflowDocument(draft, new Date());
        } else {
          const schema = await w.schemaFor(item);
          if (!schema) return;
          learnSchema(action.listId, schema);
          const rows = (draft.rows ?? []) as ListRow[];
          const now = new Date();
          if (action.kind === 'toggle' && action.field === 'important' && importantColumn(schema) === undefined) {
            w.alert(noImportantColumnText(item.name));
          }
          const changed =
            action.kind === 'add'
              ? quickAddRows(schema, rows, action.title, action.view, now, () => randomId())
              : toggleRows(schema, rows, action.rowId, action.field, now, () => randomId());
          if (changed) next = { ...draft, rows: changed };
          // A task the view cannot show (its list lacks the column the view goes by) is said so.
          if (action.kind === 'add' && changed) {
            const [entry] = entriesForList(action.listId, schema, changed.slice(0, 1), [], now);
            const shown = entry !== undefined && viewsOf(entry, now).includes(action.view);
            setNotice(shown ? null : { view: action.view, text: notShownNotice(action.title, item.name, action.view) });
          }
        }
        if (next) await w.saveActiveDocument(next);
        const back = action.kind === 'add' ? null : action.returnToTabId;
        if (back && w.latest.current?.openTabIds.includes(back)) w.activateTab(back);
      } catch (error) {
        w.alert(`Failed to save: ${errorText(error)}`);
      } finally {
        running.current = false;
      }
    })();
  }, [pending, activeId, activeDraft, learnSchema]);

  const tasksPanel = useMemo(
    () => ({
    taskLists,
    taskIndexEntries,
    withoutImportant: schemaKnown.repos === repos ? schemaKnown.withoutImportant : undefined,
    notice,
    views,
    onSelect: (listId: string, rowId?: string) => {
      setRevealRow(rowId ? { listId, rowId, nonce: Date.now() } : null);
      void live.current.openListById(listId).catch((error) => openFailed(listId, error));
    },
    onRemove: (listId: string) =>
      void (async () => {
        await repos.lists.remove(listId);
        const removed = await repos.index.removeForList(listId);
        await Promise.all([readLists(), readIndex(), removed.written]);
      })().catch(quietly('Could not remove the list from the tasks panel:')),
    onQuickAdd: (listId: string, title: string, view: SmartView) => {
      setNotice(null);
      startAction({ kind: 'add', listId, title, view });
    },
    onToggleDone: (listId: string, rowId: string) => startAction({ kind: 'toggle', listId, rowId, field: 'done', returnToTabId: returnTo() }),
    onToggleImportant: (listId: string, rowId: string) =>
      startAction({ kind: 'toggle', listId, rowId, field: 'important', returnToTabId: returnTo() }),
    }),
    [taskLists, taskIndexEntries, repos, readLists, readIndex, startAction, openFailed, schemaKnown, notice, views],
  );

  const workflowsPanel = useMemo(
    () => ({
    entries: workflowEntries,
    onSelect: (listId: string) => void live.current.openListById(listId).catch((error) => openFailed(listId, error)),
    onRemove: (listId: string) => startAction({ kind: 'stopWorkflow', listId, returnToTabId: returnTo() }),
    }),
    [workflowEntries, startAction, openFailed],
  );

  // ---- the switches of the active list ----

  const activeWorkbook = activeId ? workbookPathOfTab(activeId) : null;
  const reason = activeWorkbook && wiring.isEncryptedWorkbook(activeWorkbook) ? ENCRYPTED_WORKBOOK_REASON : null;
  const listSwitches = {
    reason,
    isTaskList: activeId !== null && registeredIds.has(activeId),
    isWorkflow: isWorkflowDocument(activeDraft),
    toggleTaskList: (name: string) =>
      void (async () => {
        if (!activeId) return;
        if (registeredIds.has(activeId)) {
          await repos.lists.remove(activeId);
          const removed = await repos.index.removeForList(activeId);
          await Promise.all([readIndex(), removed.written]);
        } else if (!reason) {
          await repos.lists.add(activeId, name);
        }
        await readLists();
      })().catch((error) => live.current.alert(`Failed to update the tasks panel: ${errorText(error)}`)),
    toggleWorkflow: () => {
      const draft = activeDraft;
      if (!draft || (reason && !isWorkflowDocument(draft))) return;
      live.current
        .saveActiveDocument(toggledWorkflowDocument(draft, new Date()))
        .catch((error) => live.current.alert(`Failed to save: ${errorText(error)}`));
    },
  };

  const onWorkbookDocumentChange = useCallback(
    (change: DocumentChange) => {
      if (change.kind !== 'list') return;
      const run =
        change.change === 'renamed'
          ? fileOperationsPort.listRenamed(change.tabId, change.tabId, change.name)
          : fileOperationsPort.listDeleted(change.tabId);
      void run.then(refreshAll).catch(quietly('Could not update the task and workflow lists:'));
    },
    [fileOperationsPort, refreshAll],
  );

  // An encrypted workbook's lists leave both panels.
  const purgeForWorkbook = useCallback(
    (address: string) =>
      fileOperationsPort
        .listsDeletedWithPrefix(`${address}::`)
        .then(refreshAll)
        .catch(quietly('Could not purge the encrypted workbook from the task and workflow lists:')),
    [fileOperationsPort, refreshAll],
  );

  // ---- reminders ----

  useEffect(() => {
    if (!desktop || !libraryPath) return;
    const run = () =>
      runTaskNotifier({
        libraryPath,
        readTaskLists: () => repos.lists.list(),
        readTaskIndex: () => repos.index.read(),
        notifications: {
          isPermissionGranted: () => withBridge((b) => b.notification.isPermissionGranted()),
          requestPermission: () => withBridge((b) => b.notification.requestPermission()),
          notify: (message) => withBridge((b) => b.notification.notify(message)),
        },
        store: { read: (k) => localText.getItem(k), write: (k, v) => localText.setItem(k, v) },
        now: () => new Date(),
      }).catch(quietly('The reminder check failed:'));
    void run();
    const timer = window.setInterval(() => void run(), NOTIFIER_PERIOD_MS);
    return () => window.clearInterval(timer);
  }, [desktop, libraryPath, repos, localText]);

  return {
    tasksPanel,
    workflowsPanel,
    revealRow,
    afterListSaved,
    listSwitches,
    fileOperationsPort,
    onWorkbookDocumentChange,
    purgeForWorkbook,
  };
}

export type TaskGlue = ReturnType<typeof useTaskGlue>;
