// Tasks and workflows as the workspace hosts them: opening a list by its id (a library list, or a
// list inside a workbook, which is opened first), the schema of a list, the two panels, what a
// list's header shows and the two switches in its settings panel.
import { memo, Suspense, useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { lazyView } from '../foundation/lazyView';
import { invokeCommand, showAlert } from '../foundation';
import type { ListSchema, Participant } from '../lists/model';
import type { TableRepository } from '../lists/schema';
import { applyMetadataPatch } from '../lists/document/metadata';
import type { DocumentPayload, LibraryItem } from '../libraries';
import { parentFolderOf, type FileTreeState } from '../explorer';
import { parseWorkbookTabId, workbookFileName, type WorkbookSessionsState } from '../workbooks';
import type { WorkbookTabs } from '../workbooks/useWorkbookTabs';
import { activateTab, type OpenOptions, type TabsData } from '../workspace/tabs';
import { WorkflowSummary } from '../workflows/WorkflowSummary';
import { workflowProgress, type ListMetadata } from '../workflows/workflowProgress';
import { readParticipants } from '../workflows/participants';
import { isWorkflowDocument } from '../workflows/repository';
import type { ListRegistrations } from '../lists/settings';
import type { JsonStore } from './metadataFiles';
import { ListGoneError, goneLists } from './listPresence';
import { useTaskGlue } from './useTaskGlue';

// The two panels load when their mode is first shown.
const MemoTasksPanel = memo(lazyView(() => import('./TasksPanel').then((m) => m.TasksPanel)));
const MemoWorkflowsPanel = memo(lazyView(() => import('../workflows/WorkflowsPanel').then((m) => m.WorkflowsPanel)));
const NO_PARTICIPANTS: Participant[] = [];

export interface WorkspaceTasksWiring {
  desktop: boolean;
  libraryPath: string | null;
  remoteLibraryId: string | null;
  store: JsonStore;
  localText: { getItem(key: string): string | null; setItem(key: string, value: string): void };
  mode: string;
  latest: RefObject<TabsData>;
  update(change: (state: TabsData) => TabsData): TabsData;
  tabs: TabsData;
  resolveItem(id: string): LibraryItem | undefined;
  loadDocument?(item: LibraryItem): Promise<LibraryItem>;
  libraryItems: readonly LibraryItem[];
  tree: FileTreeState;
  showDocument(id: string, options?: OpenOptions): Promise<void>;
  workbookTabs: WorkbookTabs;
  workbookState: WorkbookSessionsState;
  tableRepository: TableRepository;
  saveActiveDocument(document: DocumentPayload): Promise<boolean>;
  updateActiveDraft(document: DocumentPayload): void;
}

export function useWorkspaceTasks(w: WorkspaceTasksWiring) {
  const live = useRef(w);
  live.current = w;

  // The tab ids of an open workbook's documents; null while it is not open.
  const openWorkbookDocuments = useCallback((address: string): readonly string[] | null => {
    const { workbookState } = live.current;
    return workbookState.getRepositoriesForWorkbook(address) ? workbookState.getNamespacedItems(address).map((i) => i.id) : null;
  }, []);
  const presence = () => ({
    invoke: invokeCommand,
    libraryPath: live.current.desktop && !live.current.remoteLibraryId ? live.current.libraryPath : null,
    openWorkbookDocuments,
  });

  // A list inside a workbook: the workbook opens first (as a preview), then its tab is shown. A
  // list deleted outside the program is not opened (ListGoneError).
  const openListById = useCallback(async (id: string) => {
    const { latest, libraryItems, workbookTabs, workbookState, update, resolveItem, tree, showDocument } = live.current;
    const parsed = parseWorkbookTabId(id);
    if (parsed) {
      if (!latest.current?.openTabIds.includes(id)) {
        if ((await goneLists([id], presence())).length > 0) throw new ListGoneError();
        const book = libraryItems.find((i) => i.kind === 'workbook' && workbookTabs.addressOf(i.id) === parsed.workbookPath);
        if (book) await workbookTabs.openLibraryWorkbook(book, { preview: true });
        else if (await workbookTabs.ensureOpen(parsed.workbookPath, workbookFileName(parsed.workbookPath))) {
          workbookTabs.openTabs(workbookState.getNamespacedItems(parsed.workbookPath), { preview: true });
        }
        const documents = openWorkbookDocuments(parsed.workbookPath);
        if (documents && !documents.includes(id)) throw new ListGoneError();
      }
      update((s) => activateTab(s, id));
      return;
    }
    // The tree may still show a list deleted outside the program.
    if (!latest.current?.openTabIds.includes(id) && (await goneLists([id], presence())).length > 0) throw new ListGoneError();
    if (!resolveItem(id)) {
      const folder = parentFolderOf(id);
      if (folder !== '') await tree.requestExpandFolder(folder);
    }
    await showDocument(id, { preview: true });
  }, []);

  // The schema of a workbook list lives in its workbook; a library list's beside the library.
  const schemaFor = useCallback(async (item: LibraryItem): Promise<ListSchema | null> => {
    const parsed = parseWorkbookTabId(item.id);
    if (parsed) {
      const repositories = live.current.workbookState.getRepositoriesForWorkbook(parsed.workbookPath);
      return repositories ? repositories.tableSchemaRepository.getForDocument(parsed.docId) : null;
    }
    return live.current.tableRepository.schemaRepository.getForDocument(item.name);
  }, []);

  const activeId = w.tabs.activeTabId;
  const activeDraft = activeId ? w.tabs.tabDrafts[activeId] : undefined;
  const glue = useTaskGlue({
    desktop: w.desktop,
    libraryPath: w.libraryPath,
    remoteLibraryId: w.remoteLibraryId,
    store: w.store,
    localText: w.localText,
    mode: w.mode,
    latest: w.latest,
    activeTabId: activeId,
    activeDraft,
    resolveItem: w.resolveItem,
    loadDocument: w.loadDocument,
    schemaFor,
    openListById,
    activateTab: (id) => void live.current.update((s) => activateTab(s, id)),
    saveActiveDocument: w.saveActiveDocument,
    isEncryptedWorkbook: (address) => live.current.workbookTabs.encrypted.has(address),
    openWorkbookDocuments,
    alert: showAlert,
  });

  // Participants name whom a workflow waits on; read once per library, when workflows are in use.
  const [participants, setParticipants] = useState<{ key: string; list: Participant[] }>({ key: '', list: [] });
  const workflowsInUse = glue.workflowsPanel.entries.length > 0 || isWorkflowDocument(activeDraft);
  const participantsKey = w.desktop && w.libraryPath && !w.remoteLibraryId ? w.libraryPath : '';
  useEffect(() => {
    if (!workflowsInUse || participantsKey === '' || participants.key === participantsKey) return;
    void readParticipants(invokeCommand, participantsKey).then((list) => setParticipants({ key: participantsKey, list }));
  }, [workflowsInUse, participantsKey, participants.key]);
  const participantList = participants.key === participantsKey ? participants.list : NO_PARTICIPANTS;

  // The header's progress is worked out again only when the rows or the schema change.
  const progressCache = useRef<{ schema: ListSchema; rows: unknown; progress: ReturnType<typeof workflowProgress> } | null>(null);
  const progressOf = (schema: ListSchema, rows: DocumentPayload['rows']) => {
    const cached = progressCache.current;
    if (cached && cached.schema === schema && cached.rows === rows) return cached.progress;
    const progress = workflowProgress(schema, rows ?? []);
    progressCache.current = { schema, rows, progress };
    return progress;
  };

  const panels = {
    tasks: (
      <Suspense fallback={null}>
        <MemoTasksPanel {...glue.tasksPanel} activeTabId={activeId} />
      </Suspense>
    ),
    workflows: (
      <Suspense fallback={null}>
        <MemoWorkflowsPanel {...glue.workflowsPanel} participants={participantList} activeTabId={activeId} />
      </Suspense>
    ),
  };

  const { listSwitches } = glue;
  const listHeader = ({ draft, schema }: { draft: DocumentPayload; schema: ListSchema }) => ({
    beside: isWorkflowDocument(draft) ? (
      <WorkflowSummary
        metadata={(draft.metadata ?? {}) as ListMetadata}
        progress={progressOf(schema, draft.rows)}
        participants={participantList}
        onPatch={(patch) => live.current.updateActiveDraft(applyMetadataPatch(draft, patch, new Date()))}
      />
    ) : undefined,
  });

  // The workflow and tasks-panel switches of the list settings panel; neither can be turned on in an
  // encrypted workbook, and a workflow can always be turned off.
  const listRegistrations = (item: LibraryItem): ListRegistrations | undefined => {
    if (!w.desktop) return undefined;
    const blocked = listSwitches.reason ?? undefined;
    return {
      workflow: {
        on: listSwitches.isWorkflow,
        toggle: listSwitches.toggleWorkflow,
        reason: listSwitches.isWorkflow ? undefined : blocked,
      },
      taskList: {
        on: listSwitches.isTaskList,
        toggle: () => listSwitches.toggleTaskList(item.name),
        reason: listSwitches.isTaskList ? undefined : blocked,
      },
    };
  };

  return {
    glue,
    panels,
    listHeader,
    listRegistrations,
    revealRow: glue.revealRow,
    openListById,
  };
}
