// Templates as the workspace hosts them: the New menus' template entries (toolbar, tree menus, tab
// menu), the templates panel, and the flows that create documents from the chosen templates.
import { memo, Suspense, useCallback, useMemo, useRef } from 'react';
import { lazyView } from '../foundation/lazyView';
import type { Library } from '../foundation';
import type { LibraryItem } from '../libraries';
import type { FileOperationsController, FileTreeState, MenuName, TemplateChoice } from '../explorer';
import type { WorkbookServices } from '../workbooks';
import type { WorkbookTabs } from '../workbooks/useWorkbookTabs';
import type { WorkbookTemplateEntry } from '../workbooks/NewWorkbookSplit';
import { ensureTabsOpen, type OpenOptions, type TabsData } from '../tabs';
import type { ListTemplateChoice, NoteTemplateChoice, TemplatesService, TemplatesSnapshot, WorkbookTemplateChoice } from './TemplatesService';
import type { FilesTemplates, TabMenuTemplates } from './menuOffers';
import { templateShell, useTemplateFlows } from './useTemplates';

// The panel loads when the Templates mode is first shown.
const MemoTemplatesPanel = memo(lazyView(() => import('./TemplatesPanel').then((m) => m.TemplatesPanel)));

export interface WorkspaceTemplatesWiring {
  service: TemplatesService;
  snapshot: TemplatesSnapshot;
  library: Library | null;
  libraries: readonly Library[];
  libraryRoot: string | null;
  workbooks: WorkbookServices;
  workbookTabs: WorkbookTabs;
  libraryItems: readonly LibraryItem[];
  activeWorkbook: string | null;
  activeTabId: string | null;
  tabDirty: Readonly<Record<string, boolean>>;
  operations: FileOperationsController;
  tree: FileTreeState;
  update(change: (state: TabsData) => TabsData): TabsData;
  hideSidebar(): void;
  showFiles(): void;
  closeMenus(menus: readonly MenuName[]): void;
  nameNewList(tabId: string): Promise<void>;
  showDocument(id: string, options?: OpenOptions): Promise<void>;
  openWorkbookFile(path: string): Promise<void>;
}

export function useWorkspaceTemplates(w: WorkspaceTemplatesWiring) {
  const live = useRef(w);
  live.current = w;
  const { service, snapshot } = w;

  const flows = useTemplateFlows({
    service,
    library: w.library,
    libraries: w.libraries,
    libraryRoot: w.libraryRoot,
    workbooks: w.workbooks,
    createLibraryNote: (name, markdown, folder) => live.current.operations.handleCreateNoteFromTemplate(name, markdown, folder),
    openTab: (item) => {
      live.current.hideSidebar();
      live.current.update((s) => ensureTabsOpen(s, [item.id], () => item.document, { preview: false }));
    },
    nameNewList: (tabId) => live.current.nameNewList(tabId),
    afterWorkbookCreated: async () => {
      await live.current.tree.refreshOpenFolders();
      live.current.showFiles();
      live.current.closeMenus(['new', 'folder', 'pane']);
    },
  });

  // A workbook of the tree is opened first (asking for its password); cancelled: nothing.
  const inWorkbookItem = async (itemId: string, run: (address: string) => Promise<void>) => {
    const { libraryItems, workbookTabs, workbooks, closeMenus } = live.current;
    const item = libraryItems.find((i) => i.id === itemId);
    if (!item) return;
    const address = workbookTabs.addressOf(itemId);
    closeMenus(['file']);
    if (!workbooks.sessions.isSessionOpen(address) && !(await workbookTabs.ensureOpen(address, item.name))) return;
    await run(address);
  };

  const note = (t: TemplateChoice) => t as NoteTemplateChoice;
  const list = (t: TemplateChoice) => t as ListTemplateChoice;
  const { activeWorkbook } = w;

  const files: FilesTemplates = useMemo(
    () => ({
      toolbar: {
        noteTemplates: snapshot.noteTemplateChoices,
        listTemplates: snapshot.listDocTemplateChoices,
        workbookTemplates: snapshot.workbookTemplateChoices,
        onNewNoteFromTemplate: (t) => void (activeWorkbook ? flows.noteIntoWorkbook(activeWorkbook, note(t)) : flows.noteIntoLibrary(note(t))),
        onNewListFromTemplate: (t) => void (activeWorkbook && flows.listIntoWorkbook(activeWorkbook, list(t))),
        onNewWorkbookFromTemplate: (t: WorkbookTemplateEntry) => void flows.workbookFromTemplate(t as WorkbookTemplateChoice),
      },
      noteTemplates: snapshot.noteTemplateChoices,
      onNewNoteFromTemplate: (t, folder) => void flows.noteIntoLibrary(note(t), folder || undefined),
      workbookItem: {
        listTemplates: snapshot.listDocTemplateChoices,
        onNewNoteFromTemplate: (itemId, t) => void inWorkbookItem(itemId, (address) => flows.noteIntoWorkbook(address, note(t))),
        onNewListFromTemplate: (itemId, t) => void inWorkbookItem(itemId, (address) => flows.listIntoWorkbook(address, list(t))),
      },
    }),
    // inWorkbookItem reads the latest wiring itself.
    [snapshot, flows, activeWorkbook],
  );

  const tabMenu: TabMenuTemplates = useMemo(
    () => ({
      noteTemplates: snapshot.noteTemplateChoices,
      listTemplates: snapshot.listDocTemplateChoices,
      newNoteInWorkbook: (address, t) => void flows.noteIntoWorkbook(address, note(t)),
      newListInWorkbook: (address, t) => void flows.listIntoWorkbook(address, list(t)),
      newNoteInFolder: (folder, t) => void flows.noteIntoLibrary(note(t), folder || undefined),
    }),
    [snapshot, flows],
  );

  const workbookTemplates = useMemo(
    () => ({
      choices: snapshot.workbookTemplateChoices,
      create: (t: WorkbookTemplateEntry, folder?: string) => void flows.workbookFromTemplate(t as WorkbookTemplateChoice, folder || undefined),
    }),
    [snapshot, flows],
  );

  const openTemplateNote = useCallback((tabId: string) => void live.current.showDocument(tabId, { preview: false }), []);
  const openTemplateWorkbook = useCallback((address: string) => void live.current.openWorkbookFile(address), []);
  const panel = (
    <Suspense fallback={null}>
      <MemoTemplatesPanel
        templateFolders={service}
        activeTabId={w.activeTabId}
        tabDirty={w.tabDirty}
        onOpenTemplateNote={openTemplateNote}
        onOpenTemplateWorkbook={openTemplateWorkbook}
        shell={templateShell}
      />
    </Suspense>
  );

  return { files: service.enabled ? files : undefined, tabMenu: service.enabled ? tabMenu : undefined, workbookTemplates, panel };
}
