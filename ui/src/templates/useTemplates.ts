// The templates service of the workspace: built once, given the application directory, the active
// library and the registry, and the flows that create documents from templates.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { confirmAction, errorText, getAppDir, invokeCommand, requireAppDir, showAlert, withBridge, type Library } from '../foundation';
import { LibraryRepository, type DocumentPayload, type LibraryItem } from '../libraries';
import type { WorkbookServices } from '../workbooks';
import { shellDestinationDeps } from '../workbooks/destination';
import type { TemplateShell } from './useTemplateSection';
import { TemplatesService } from './TemplatesService';
import { templateFlows, type TemplateFlowDeps } from './templateFlows';
import { isTemplateTabId } from './locations';

export interface TemplatesWiring {
  desktop: boolean;
  activeLibrary: Library | null;
  libraries: readonly Library[];
  workbooks: WorkbookServices;
  adapter: { read(key: string): unknown; write(key: string, value: unknown): void };
}

export const templateShell: TemplateShell = {
  alert: showAlert,
  confirm: (message) => confirmAction(message),
  openFiles: async (options) => {
    const chosen = await withBridge((b) => b.dialog.open({ ...options, multiple: true }));
    return chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
  },
  saveFile: (options) => withBridge((b) => b.dialog.save(options)),
};

export function useTemplates(w: TemplatesWiring) {
  const { desktop, activeLibrary, libraries, workbooks, adapter } = w;
  const [service] = useState(
    () =>
      new TemplatesService({
        invoke: invokeCommand,
        requireAppDir,
        sessions: workbooks.sessions,
        createTemplateWorkbook: (address, name, remote) => workbooks.creation.createTemplateWorkbook(address, name, remote),
        makeRepository: ({ libraryPath, remote }) => new LibraryRepository({ adapter, libraryPath, remote, isTemplates: true }),
        warn: (message, error) => console.warn(message, error),
      }),
  );
  const snapshot = useSyncExternalStore(service.subscribe, service.getSnapshot);

  // The application directory is read once.
  const [appDir, setAppDir] = useState<string | null>(null);
  useEffect(() => {
    if (!desktop) return;
    getAppDir()
      .then(setAppDir)
      .catch((error) => console.warn('Could not read the application directory:', error));
  }, [desktop]);

  const libraryKey = JSON.stringify(activeLibrary);
  const librariesKey = JSON.stringify(libraries);
  useEffect(() => {
    void service.setInputs({ desktop, appDir, activeLibrary, libraries }).catch((error) => console.warn('Could not list the templates:', error));
    // The library records are compared by their text.
  }, [service, desktop, appDir, libraryKey, librariesKey]);

  return { service, snapshot };
}

export interface TemplateFlowWiring {
  service: TemplatesService;
  library: Library | null;
  libraries: readonly Library[];
  libraryRoot: string | null;
  workbooks: WorkbookServices;
  createLibraryNote(name: string, markdown: string, folder?: string): Promise<void>;
  openTab(item: LibraryItem): void;
  nameNewList(tabId: string): Promise<void>;
  afterWorkbookCreated(): Promise<void>;
}

export function useTemplateFlows(w: TemplateFlowWiring) {
  const { service, library, libraries, libraryRoot, workbooks } = w;
  const live = useRef(w);
  live.current = w;
  return useMemo(() => {
    const deps: TemplateFlowDeps = {
      invoke: invokeCommand,
      requireAppDir,
      alert: showAlert,
      loadNoteMarkdown: (choice) => service.loadNoteMarkdown(choice),
      createLibraryNote: (name, markdown, folder) => live.current.createLibraryNote(name, markdown, folder),
      importWorkbookNote: async (address, name, markdown) => (await workbooks.state.importWorkbookNote(address, name, markdown)).item,
      copyDocumentFromTemplateWorkbook: (address, template, docId) => workbooks.state.copyDocumentFromTemplateWorkbook(address, template, docId),
      openTab: (item) => live.current.openTab(item),
      nameNewList: (tabId) => live.current.nameNewList(tabId),
      library: () => library,
      libraries: () => libraries,
      destination: shellDestinationDeps(libraryRoot),
      afterWorkbookCreated: () => live.current.afterWorkbookCreated(),
    };
    return templateFlows(deps);
  }, [service, library, libraries, libraryRoot, workbooks, live]);
}

// Template notes in the tab machinery: resolving, loading and saving them by their tab ids.
export function templateTabs(service: TemplatesService) {
  return {
    isTemplateTab: isTemplateTabId,
    resolve: (id: string) => (isTemplateTabId(id) ? service.resolveTemplateItem(id) : undefined),
    ensureLoaded: (item: LibraryItem) =>
      service.ensureTemplateContentLoaded(item).catch((error) => {
        console.error('Failed to load document content:', error);
        showAlert(`Couldn't load "${item.name}": ${errorText(error)}`);
        return item;
      }),
    save: (id: string, document: DocumentPayload) => service.saveTemplateDocument(id, document),
  };
}
