// One section of the templates panel: its listed templates, renaming, dragging (only within the
// section, only where folders can be restructured), the item and folder menus and their dialogs,
// and the toolbar's operations.
import { useCallback, useMemo, useState, useSyncExternalStore, type DragEvent } from 'react';
import { errorText } from '../foundation';
import type { LibraryItem } from '../libraries';
import type { ExpandedState, MenuEvent, MoveToState } from '../explorer';
import { importedTemplatesMessage, parseTemplateTabId, type TemplateScope } from './locations';
import type { TemplatesService } from './TemplatesService';

export interface FileFilter {
  name: string;
  extensions: string[];
}

// What the panel needs of the desktop shell.
export interface TemplateShell {
  alert(text: string): void;
  confirm(message: string): Promise<boolean>;
  openFiles(options: { title: string; filters: FileFilter[] }): Promise<string[]>;
  saveFile(options: { title: string; defaultPath: string; filters: FileFilter[] }): Promise<string | null>;
}

interface MenuAt {
  x: number;
  y: number;
}

const lastSegment = (path: string) => path.split('/').filter(Boolean).pop() ?? path;
const parentOf = (path: string) => path.split('/').filter(Boolean).slice(0, -1).join('/');

export function useTemplateSection(scope: TemplateScope, service: TemplatesService, shell: TemplateShell) {
  const snapshot = useSyncExternalStore(service.subscribe, service.getSnapshot);
  const state = snapshot[scope];
  const restructure = service.canRestructure(scope);
  const [busy, setBusy] = useState(false);
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [renamingFolderPath, setRenamingFolderPath] = useState<string | null>(null);
  const [expandedState, setExpandedState] = useState<ExpandedState>({});
  const [expand, setExpand] = useState<{ path: string | null; requestId: number }>({ path: null, requestId: 0 });
  const [itemMenu, setItemMenu] = useState<(MenuAt & { id: string }) | null>(null);
  const [folderMenu, setFolderMenu] = useState<(MenuAt & { path: string }) | null>(null);
  const [moveTo, setMoveTo] = useState<MoveToState | null>(null);
  const [copyTo, setCopyTo] = useState<{ itemId: string } | null>(null);

  const fail = useCallback((prefix: string) => (error: unknown) => shell.alert(prefix + errorText(error)), [shell]);
  const closeMenus = () => {
    setItemMenu(null);
    setFolderMenu(null);
  };
  const reveal = (folder: string) => {
    if (folder) setExpand((e) => ({ path: folder, requestId: e.requestId + 1 }));
  };

  // The first three toolbar actions run one at a time.
  const exclusive = (run: () => Promise<void>) => () => {
    if (busy) return;
    setBusy(true);
    void run().finally(() => setBusy(false));
  };

  const createNoteIn = async (folder: string) => {
    const item = await service.createNote(scope);
    let id = item.id;
    if (folder) {
      await service.moveItem(scope, item.id, folder);
      id = `${folder}/${lastSegment(item.id)}`;
      reveal(folder);
    }
    setRenamingId(id);
  };
  const createWorkbookIn = async (folder: string) => {
    const address = await service.createWorkbook(scope);
    if (folder) {
      await service.moveItem(scope, lastSegment(address), folder);
      reveal(folder);
    }
  };
  const createFolderIn = async (parent: string) => {
    const path = await service.createFolder(scope, parent);
    if (path) {
      reveal(parent);
      setRenamingFolderPath(path);
    }
  };

  const newNote = exclusive(() => createNoteIn('').catch(fail("Couldn't create the note template: ")));
  const newWorkbook = exclusive(() => createWorkbookIn('').catch(fail("Couldn't create the workbook template: ")));
  const newFolder = (parent: string) => exclusive(() => createFolderIn(parent).catch(fail("Couldn't create the folder: ")))();

  const importTemplates = () =>
    void (async () => {
      const paths = await shell.openFiles({ title: 'Import templates', filters: [{ name: 'Templates', extensions: ['md', 'vorn'] }] });
      if (paths.length === 0) return;
      const { copied, renamed } = await service.importTemplates(scope, paths);
      shell.alert(importedTemplatesMessage(copied, renamed));
    })().catch(fail('Import failed: '));

  const exportTemplate = (item: LibraryItem) =>
    void (async () => {
      const workbook = item.kind === 'workbook';
      const extension = workbook ? 'vorn' : 'md';
      const destination = await shell.saveFile({
        title: 'Export template',
        defaultPath: `${item.name}.${extension}`,
        filters: [{ name: workbook ? 'Vorn workbook' : 'Markdown', extensions: [extension] }],
      });
      if (destination) await service.exportTemplate(scope, item, destination);
    })().catch(fail('Export failed: '));

  const askDeleteItem = (id: string) => {
    const item = state.items.find((i) => i.id === id);
    closeMenus();
    void (async () => {
      if (await shell.confirm(`Delete template "${item?.name ?? lastSegment(id)}"? Documents already created from it are unaffected.`)) {
        await service.deleteItem(scope, id);
      }
    })().catch(fail('Failed to delete: '));
  };
  const askDeleteFolder = (path: string) => {
    closeMenus();
    void (async () => {
      if (await shell.confirm(`Delete folder "${path}" and every template in it?`)) await service.deleteFolder(scope, path);
    })().catch(fail('Failed to delete: '));
  };

  const submitRename = (text: string) => {
    const id = renamingId;
    setRenamingId(null);
    const name = text.trim();
    const item = state.items.find((i) => i.id === id);
    if (!id || !name || name === item?.name) return;
    service.renameItem(scope, id, name).catch(fail('Failed to rename: '));
  };
  const submitFolderRename = (text: string) => {
    const path = renamingFolderPath;
    setRenamingFolderPath(null);
    const name = text.trim();
    if (!path || !name || name === lastSegment(path)) return;
    service.renameFolder(scope, path, name).catch(fail('Failed to rename: '));
  };

  const [drag, setDrag] = useState<{ itemId: string | null; folderPath: string | null; overFolder: string | null }>({
    itemId: null,
    folderPath: null,
    overFolder: null,
  });
  // Drops act only on what this section started dragging, so nothing crosses between sections.
  const dropOnto = (target: string) => {
    if (drag.folderPath && drag.folderPath !== target && !target.startsWith(`${drag.folderPath}/`)) {
      service.moveFolder(scope, drag.folderPath, target).catch(fail('Failed to move: '));
    } else if (drag.itemId && parentOf(drag.itemId) !== target) {
      service.moveItem(scope, drag.itemId, target).catch(fail('Failed to move: '));
    }
    setDrag({ itemId: null, folderPath: null, overFolder: null });
  };
  const dragging = drag.itemId !== null || drag.folderPath !== null;
  const dragHandlers = {
    ...drag,
    startItem: (id: string, e: DragEvent) => {
      if (!restructure) return e.preventDefault();
      e.dataTransfer.setData('text/plain', id);
      e.dataTransfer.effectAllowed = 'move';
      setDrag({ itemId: id, folderPath: null, overFolder: null });
    },
    startFolder: (path: string, e: DragEvent) => {
      if (!restructure) return e.preventDefault();
      e.dataTransfer.setData('application/x-folder-path', path);
      e.dataTransfer.effectAllowed = 'move';
      setDrag({ itemId: null, folderPath: path, overFolder: null });
    },
    end: () => setDrag({ itemId: null, folderPath: null, overFolder: null }),
    over: (target: string) => dragging && setDrag((d) => ({ ...d, overFolder: target })),
    leave: () => setDrag((d) => ({ ...d, overFolder: null })),
    drop: (target: string, e: DragEvent) => {
      e.preventDefault();
      if (dragging) dropOnto(target);
    },
    overRoot: (e: DragEvent) => {
      if (dragging) e.preventDefault();
    },
    dropOnRoot: (e: DragEvent) => {
      if (!dragging || e.defaultPrevented) return;
      e.preventDefault();
      dropOnto('');
    },
  };

  const itemIdOfTab = (tabId: string) => {
    const parsed = parseTemplateTabId(tabId);
    return parsed && parsed.scope === scope ? parsed.itemId : null;
  };
  const dirtyById = useMemo(() => {
    let last: Readonly<Record<string, boolean>> | null = null;
    let mapped: Record<string, boolean> = {};
    return (tabDirty: Readonly<Record<string, boolean>>) => {
      if (tabDirty === last) return mapped;
      last = tabDirty;
      mapped = {};
      for (const [tabId, dirty] of Object.entries(tabDirty)) {
        const id = itemIdOfTab(tabId);
        if (id && dirty) mapped[id] = true;
      }
      return mapped;
    };
  }, [scope]);

  return {
    scope,
    service,
    state,
    restructure,
    busy,
    newNote,
    newWorkbook,
    newFolder,
    newNoteIn: (folder: string) => void createNoteIn(folder).catch(fail("Couldn't create the note template: ")),
    newWorkbookIn: (folder: string) => void createWorkbookIn(folder).catch(fail("Couldn't create the workbook template: ")),
    importTemplates,
    exportTemplate,
    askDeleteItem,
    askDeleteFolder,
    renamingId,
    setRenamingId,
    renamingFolderPath,
    setRenamingFolderPath,
    submitRename,
    submitFolderRename,
    expandedState,
    setExpandedState,
    expand,
    drag: dragHandlers,
    itemMenu,
    folderMenu,
    menuTarget: itemMenu ? itemMenu.id : folderMenu ? `folder:${folderMenu.path}` : null,
    openItemMenu: (e: MenuEvent, id: string) => {
      e.preventDefault?.();
      setFolderMenu(null);
      setItemMenu({ x: e.clientX, y: e.clientY, id });
    },
    openFolderMenu: (e: MenuEvent, path: string) => {
      e.preventDefault?.();
      setItemMenu(null);
      setFolderMenu({ x: e.clientX, y: e.clientY, path });
    },
    closeMenus,
    moveTo,
    setMoveTo,
    copyTo,
    setCopyTo,
    itemIdOfTab,
    dirtyById,
    fail,
  };
}

export type TemplateSectionState = ReturnType<typeof useTemplateSection>;
