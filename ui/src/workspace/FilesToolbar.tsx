// The toolbar of the Files mode above the explorer tree: library switcher, New menu, title filter
// and the More actions menu (sort order, expand or collapse everything, refresh open folders).
import { Fragment, useEffect, useRef, useState, type ReactNode } from 'react';
import { ActionIcon, Button, Menu, NativeSelect, Tooltip } from '@mantine/core';
import {
  IconArrowsVertical,
  IconBrandSlack,
  IconBriefcase,
  IconBuildingWarehouse,
  IconCheck,
  IconChevronDown,
  IconDots,
  IconFileSpreadsheet,
  IconFileText,
  IconFilter,
  IconFold,
  IconFolderPlus,
  IconList,
  IconPlus,
  IconRefresh,
  IconTable,
  IconX,
} from '@tabler/icons-react';
import type { Library } from '../foundation';
import { useDismissTogether } from '../menus';
import { SORT_OPTIONS, useFileTreeData, type FileTreeState, type FilesSort, type TemplateChoice } from '../explorer';
import { sourceHeading, templateRuns, type WorkbookTemplateEntry } from '../workbooks/NewWorkbookSplit';

export interface FilesToolbarProps {
  libraries: readonly Library[];
  activeLibraryId: string | null;
  tree: FileTreeState;
  filesSort: FilesSort;
  onSwitchLibrary(id: string): void;
  onNewNote(): void;
  onNewFolder(): void;
  onNewLibrary(): void;
  onSort(sort: FilesSort): void;
  // A new workbook with welcome content; absent where workbooks cannot be created.
  onNewWorkbook?(): void;
  // A new workbook from a spreadsheet file; absent where files cannot be chosen.
  onNewWorkbookFromSpreadsheet?(kind: 'csv' | 'xlsx'): void;
  // A new workbook from an outside service; absent outside the desktop shell.
  onNewWorkbookFromService?(service: 'airtable' | 'slack'): void;
  // While the active tab belongs to a workbook, new notes and lists go into that workbook.
  workbookDocuments?: { onNewNote(): void; onNewList(): void } | null;
  // Note, list and workbook templates, in the desktop program.
  templates?: ToolbarTemplates;
}

// Templates the New menu offers; each entry's source heads its run.
export interface ToolbarTemplates {
  noteTemplates: readonly TemplateChoice[];
  listTemplates: readonly TemplateChoice[];
  workbookTemplates: readonly WorkbookTemplateEntry[];
  onNewNoteFromTemplate(template: TemplateChoice): void;
  onNewListFromTemplate(template: TemplateChoice): void;
  onNewWorkbookFromTemplate(template: WorkbookTemplateEntry): void;
}

interface SplitTemplate {
  key: string;
  name: string;
  source?: string;
  run(): void;
}

// An entry with a chevron that unfolds what else it can start from: blank, the templates in runs
// under their source's heading, then any further entries.
function SplitEntries(p: {
  icon: ReactNode;
  label: string;
  blankLabel: string;
  chooserLabel: string;
  onBlank(): void;
  templates: readonly SplitTemplate[];
  more?: ReactNode;
  // A split button even with nothing but the blank entry to choose.
  alwaysSplit?: boolean;
}) {
  const [open, setOpen] = useState(false);
  if (p.templates.length === 0 && !p.more && !p.alwaysSplit) {
    return (
      <Menu.Item leftSection={p.icon} onClick={p.onBlank}>
        {p.label}
      </Menu.Item>
    );
  }
  return (
    <>
      <div className="new-workbook-split">
        <Menu.Item leftSection={p.icon} onClick={p.onBlank}>
          {p.label}
        </Menu.Item>
        <ActionIcon
          variant="subtle"
          size="sm"
          className="new-workbook-chevron"
          role="menuitem"
          aria-label={p.chooserLabel}
          title={p.chooserLabel}
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          <IconChevronDown size={14} stroke={1.8} style={{ transform: open ? 'rotate(180deg)' : undefined }} />
        </ActionIcon>
      </div>
      {open && (
        <div className="new-workbook-picker" role="group" aria-label={`${p.label} from`}>
          <Menu.Item onClick={p.onBlank}>{p.blankLabel}</Menu.Item>
          {templateRuns(p.templates).map((run, i) => (
            <div key={`run-${i}`} role="group" aria-label={sourceHeading(run.source)}>
              {run.source && <div className="menu-group-heading">{sourceHeading(run.source)}</div>}
              {run.templates.map((t) => (
                <Menu.Item key={t.key} onClick={t.run} title={t.name}>
                  {t.name}
                </Menu.Item>
              ))}
            </div>
          ))}
          {p.more}
        </div>
      )}
    </>
  );
}

const templateEntries = <T extends { source?: string; doc: { id: string; name: string }; workbookPath: string }>(
  templates: readonly T[] | undefined,
  run: ((t: T) => void) | undefined,
): SplitTemplate[] =>
  run ? (templates ?? []).map((t) => ({ key: `${t.workbookPath}::${t.doc.id}`, name: t.doc.name, source: t.source, run: () => run(t) })) : [];

// "New workbook" with a chevron that unfolds what else a workbook can start from.
function NewWorkbookEntries(
  p: Pick<FilesToolbarProps, 'onNewWorkbook' | 'onNewWorkbookFromSpreadsheet' | 'onNewWorkbookFromService' | 'templates'>,
) {
  const fromSpreadsheet = p.onNewWorkbookFromSpreadsheet;
  const fromService = p.onNewWorkbookFromService;
  const fromTemplate = p.templates?.onNewWorkbookFromTemplate;
  const templates: SplitTemplate[] = fromTemplate
    ? (p.templates?.workbookTemplates ?? []).map((t) => ({ key: t.workbook.path, name: t.workbook.name, source: t.source, run: () => fromTemplate(t) }))
    : [];
  return (
    <SplitEntries
      icon={<IconBriefcase size={14} stroke={1.8} />}
      label="New workbook"
      blankLabel="Blank workbook"
      chooserLabel="Choose what to create the workbook from"
      onBlank={() => p.onNewWorkbook?.()}
      templates={templates}
      alwaysSplit
      more={
        <>
          {fromSpreadsheet && (
            <>
              <Menu.Divider />
              <Menu.Item leftSection={<IconFileSpreadsheet size={14} stroke={1.8} />} onClick={() => fromSpreadsheet('csv')}>
                From CSV…
              </Menu.Item>
              <Menu.Item leftSection={<IconFileSpreadsheet size={14} stroke={1.8} />} onClick={() => fromSpreadsheet('xlsx')}>
                From Excel…
              </Menu.Item>
            </>
          )}
          {fromService && (
            <>
              <Menu.Item leftSection={<IconTable size={14} stroke={1.8} />} onClick={() => fromService('airtable')}>
                From Airtable…
              </Menu.Item>
              <Menu.Item leftSection={<IconBrandSlack size={14} stroke={1.8} />} onClick={() => fromService('slack')}>
                From Slack…
              </Menu.Item>
            </>
          )}
        </>
      }
    />
  );
}

export function FilesToolbar(p: FilesToolbarProps) {
  const { tree } = p;
  const data = useFileTreeData(tree);
  const [refreshing, setRefreshing] = useState(false);
  const [newOpen, setNewOpen] = useState(false);
  // Each opening of New starts with its pickers folded, even when it reopens while the last
  // opening's dropdown is still fading out (and so still mounted with a picker unfolded).
  const [newOpenings, setNewOpenings] = useState(0);
  const openNew = (opened: boolean) => {
    if (opened && !newOpen) setNewOpenings((n) => n + 1);
    setNewOpen(opened);
  };
  const [moreOpen, setMoreOpen] = useState(false);
  useDismissTogether(newOpen || moreOpen, () => (setNewOpen(false), setMoreOpen(false)), { mouseDown: false });
  const filterInput = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (data.filterVisible) filterInput.current?.focus();
  }, [data.filterVisible]);

  const refresh = () => {
    setRefreshing(true);
    tree
      .refreshOpenFolders()
      .catch((error) => console.error('Refreshing open folders failed:', error))
      .finally(() => setRefreshing(false));
  };
  const toggleExpansion = () => {
    if (data.treeFullyExpanded) tree.fileTreeRef?.collapseAll();
    else tree.fileTreeRef?.expandAll();
    tree.setTreeFullyExpanded(!data.treeFullyExpanded);
  };

  return (
    <>
      <div className="pane-toolbar">
        {p.libraries.length > 1 ? (
          <NativeSelect
            size="xs"
            title="Switch library"
            aria-label="Switch library"
            value={p.activeLibraryId ?? ''}
            data={p.libraries.map((l) => ({ value: l.id, label: l.name }))}
            onChange={(e) => p.onSwitchLibrary(e.currentTarget.value)}
          />
        ) : (
          <h3>Files</h3>
        )}
        <div className="pane-toolbar-actions">
          <Menu position="bottom-start" opened={newOpen} onChange={openNew}>
            <Menu.Target>
              <Button className="new-button" size="compact-xs" variant="subtle" leftSection={<IconPlus size={14} stroke={1.8} />}>
                New
              </Button>
            </Menu.Target>
            <Menu.Dropdown className="frame-menu new-menu">
              <Fragment key={newOpenings}>
                {p.onNewWorkbook ? (
                  <>
                    <NewWorkbookEntries
                      onNewWorkbook={p.onNewWorkbook}
                      onNewWorkbookFromSpreadsheet={p.onNewWorkbookFromSpreadsheet}
                      templates={p.templates}
                      onNewWorkbookFromService={p.onNewWorkbookFromService}
                    />
                    <Menu.Divider />
                  </>
                ) : (
                  p.onNewWorkbookFromSpreadsheet && (
                    <>
                      <Menu.Label>New workbook</Menu.Label>
                      <Menu.Item leftSection={<IconFileSpreadsheet size={14} stroke={1.8} />} onClick={() => p.onNewWorkbookFromSpreadsheet?.('csv')}>
                        From CSV…
                      </Menu.Item>
                      <Menu.Item leftSection={<IconFileSpreadsheet size={14} stroke={1.8} />} onClick={() => p.onNewWorkbookFromSpreadsheet?.('xlsx')}>
                        From Excel…
                      </Menu.Item>
                      <Menu.Divider />
                    </>
                  )
                )}
                <SplitEntries
                  icon={<IconFileText size={14} stroke={1.8} />}
                  label="New note"
                  blankLabel="Blank note"
                  chooserLabel="Choose a template for New note"
                  onBlank={p.workbookDocuments ? p.workbookDocuments.onNewNote : p.onNewNote}
                  templates={templateEntries(p.templates?.noteTemplates, p.templates?.onNewNoteFromTemplate)}
                />
                {p.workbookDocuments ? (
                  <SplitEntries
                    icon={<IconList size={14} stroke={1.8} />}
                    label="New list"
                    blankLabel="Blank list"
                    chooserLabel="Choose a template for New list"
                    onBlank={p.workbookDocuments.onNewList}
                    templates={templateEntries(p.templates?.listTemplates, p.templates?.onNewListFromTemplate)}
                  />
                ) : (
                  <Menu.Item leftSection={<IconFolderPlus size={14} stroke={1.8} />} onClick={p.onNewFolder}>
                    New folder
                  </Menu.Item>
                )}
                <Menu.Divider />
                <Menu.Item leftSection={<IconBuildingWarehouse size={14} stroke={1.8} />} onClick={p.onNewLibrary}>
                  New library…
                </Menu.Item>
              </Fragment>
            </Menu.Dropdown>
          </Menu>
          <Tooltip label="Filter files">
            <ActionIcon
              variant={data.filterVisible ? 'light' : 'subtle'}
              aria-label="Filter files"
              aria-pressed={data.filterVisible}
              onClick={() => tree.setFilterVisible(!data.filterVisible)}
            >
              <IconFilter size={14} stroke={1.8} />
            </ActionIcon>
          </Tooltip>
          <Menu position="bottom-end" opened={moreOpen} onChange={setMoreOpen}>
            <Menu.Target>
              {/* No tooltip over its own open menu. */}
              <Tooltip label="More actions" disabled={moreOpen}>
                <ActionIcon variant="subtle" aria-label="More actions">
                  <IconDots size={14} stroke={1.8} />
                </ActionIcon>
              </Tooltip>
            </Menu.Target>
            <Menu.Dropdown className="frame-menu">
              {SORT_OPTIONS.map((o) => (
                <Menu.Item
                  key={o.id}
                  leftSection={p.filesSort === o.id ? <IconCheck size={14} stroke={1.8} /> : <span style={{ width: 14 }} />}
                  onClick={() => p.onSort(o.id)}
                >
                  {o.label}
                </Menu.Item>
              ))}
              <Menu.Divider />
              <Menu.Item
                leftSection={data.treeFullyExpanded ? <IconFold size={14} stroke={1.8} /> : <IconArrowsVertical size={14} stroke={1.8} />}
                onClick={toggleExpansion}
              >
                {data.treeFullyExpanded ? 'Collapse all' : 'Expand all'}
              </Menu.Item>
              <Menu.Item
                disabled={refreshing}
                leftSection={<IconRefresh size={14} stroke={1.8} className={refreshing ? 'spinning' : undefined} />}
                onClick={refresh}
              >
                Refresh open folders
              </Menu.Item>
            </Menu.Dropdown>
          </Menu>
        </div>
      </div>
      {data.filterVisible && (
        <div className="filter-bar">
          <input
            ref={filterInput}
            value={data.filterText}
            placeholder="Filter files..."
            aria-label="Filter files"
            onChange={(e) => tree.setFilterText(e.target.value)}
          />
          {data.filterText && (
            <button type="button" className="icon-button" title="Clear filter" aria-label="Clear filter" onClick={() => tree.setFilterText('')}>
              <IconX size={14} />
            </button>
          )}
        </div>
      )}
    </>
  );
}
