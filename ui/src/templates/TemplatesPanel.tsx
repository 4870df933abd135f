// The templates panel (the left pane's "templates" mode): a section for personal templates and one
// for the active library's, each a small file tree with its own toolbar and menus.
import { useSyncExternalStore } from 'react';
import { IconBriefcase, IconFilePlus, IconFileImport, IconFolderPlus } from '@tabler/icons-react';
import { FileTree } from '../explorer';
import type { TemplatesService } from './TemplatesService';
import type { TemplateScope } from './locations';
import { TemplateMenus } from './TemplateMenus';
import { useTemplateSection, type TemplateShell } from './useTemplateSection';
import './templates.css';

export interface TemplatesPanelProps {
  templateFolders: TemplatesService;
  activeTabId: string | null;
  tabDirty: Readonly<Record<string, boolean>>;
  onOpenTemplateNote(tabId: string): void;
  onOpenTemplateWorkbook(address: string): void;
  shell: TemplateShell;
}

export const DESKTOP_ONLY_TEXT = 'Templates are only available in the desktop app.';

export function TemplatesPanel(p: TemplatesPanelProps) {
  const service = p.templateFolders;
  // Every relist redraws the panel.
  useSyncExternalStore(service.subscribe, service.getSnapshot);
  if (!service.enabled) {
    return (
      <div className="templates-panel">
        <div className="panel-toolbar">
          <span className="panel-heading">Templates</span>
        </div>
        <p className="templates-empty">{DESKTOP_ONLY_TEXT}</p>
      </div>
    );
  }
  return (
    <div className="templates-panel">
      <TemplateSection scope="personal" heading="Personal" {...p} />
      {service.libraryEnabled && <TemplateSection scope="library" heading={service.libraryScopeLabel} {...p} />}
    </div>
  );
}

const NO_TITLES: ReadonlyMap<string, string> = new Map();

function TemplateSection({ scope, heading, ...p }: { scope: TemplateScope; heading: string } & TemplatesPanelProps) {
  const s = useTemplateSection(scope, p.templateFolders, p.shell);
  const { state, restructure } = s;
  const empty = state.items.length === 0 && state.folders.length === 0;
  const open = (id: string) => {
    const item = state.items.find((i) => i.id === id);
    if (!item) return;
    if (item.kind === 'workbook') p.onOpenTemplateWorkbook(p.templateFolders.templateWorkbookOpenPath(scope, id));
    else p.onOpenTemplateNote(p.templateFolders.tabIdFor(scope, id));
  };
  return (
    <section className="templates-section" aria-label={heading} data-scope={scope}>
      <div className="panel-toolbar templates-toolbar">
        <span className="panel-heading" title={heading}>
          {heading}
        </span>
        <button type="button" className="icon-button" title="New note template" aria-label="New note template" disabled={s.busy} onClick={s.newNote}>
          <IconFilePlus size={15} stroke={1.8} />
        </button>
        <button type="button" className="icon-button" title="New workbook template" aria-label="New workbook template" disabled={s.busy} onClick={s.newWorkbook}>
          <IconBriefcase size={15} stroke={1.8} />
        </button>
        {restructure && (
          <button type="button" className="icon-button" title="New folder" aria-label="New folder" disabled={s.busy} onClick={() => s.newFolder('')}>
            <IconFolderPlus size={15} stroke={1.8} />
          </button>
        )}
        <button type="button" className="icon-button" title="Import template" aria-label="Import template" onClick={s.importTemplates}>
          <IconFileImport size={15} stroke={1.8} />
        </button>
      </div>
      {empty ? (
        <p className="templates-empty">No templates here yet.</p>
      ) : (
        <div className="templates-tree" onDragOver={s.drag.overRoot} onDrop={s.drag.dropOnRoot}>
          <FileTree
            items={state.items}
            folders={state.folders}
            filesSort="name-asc"
            activeTabId={p.activeTabId?.startsWith('template::') ? s.itemIdOfTab(p.activeTabId) : null}
            titleById={NO_TITLES}
            tabDirty={s.dirtyById(p.tabDirty)}
            renamingId={s.renamingId}
            renamingFolderPath={s.renamingFolderPath}
            draggingItemId={s.drag.itemId}
            draggingFolderPath={s.drag.folderPath}
            dragOverFolder={s.drag.overFolder}
            expandFolderPath={s.expand.path}
            expandFolderRequestId={s.expand.requestId}
            filterText=""
            menuTarget={s.menuTarget}
            initialExpandedState={s.expandedState}
            onExpandedStateChange={s.setExpandedState}
            onFolderExpanded={(path) => void p.templateFolders.loadFolderContents(scope, path)}
            onSelectItem={open}
            onOpenItem={open}
            onContextMenu={s.openItemMenu}
            onFolderContextMenu={s.openFolderMenu}
            onDragStart={s.drag.startItem}
            onFolderDragStart={s.drag.startFolder}
            onDragEnd={s.drag.end}
            onDragOver={s.drag.over}
            onDragLeave={s.drag.leave}
            onDrop={s.drag.drop}
            onRenameSubmit={s.submitRename}
            onRenameCancel={() => s.setRenamingId(null)}
            onFolderRenameSubmit={s.submitFolderRename}
            onFolderRenameCancel={() => s.setRenamingFolderPath(null)}
            onStartRename={s.setRenamingId}
            onStartFolderRename={s.setRenamingFolderPath}
            onDeleteItem={s.askDeleteItem}
            onDeleteFolder={s.askDeleteFolder}
          />
        </div>
      )}
      <TemplateMenus section={s} />
    </section>
  );
}
