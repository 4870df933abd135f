// The toolbar of the Files mode above the explorer tree: library switcher, New menu, title filter
// and the More actions menu (sort order, expand or collapse everything, refresh open folders).
import { useEffect, useRef, useState } from 'react';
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
import { SORT_OPTIONS, useFileTreeData, type FileTreeState, type FilesSort } from '../explorer';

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
}

// "New workbook" with a chevron that unfolds what else a workbook can start from.
function NewWorkbookEntries(p: Pick<FilesToolbarProps, 'onNewWorkbook' | 'onNewWorkbookFromSpreadsheet' | 'onNewWorkbookFromService'>) {
  const [open, setOpen] = useState(false);
  const fromSpreadsheet = p.onNewWorkbookFromSpreadsheet;
  const fromService = p.onNewWorkbookFromService;
  return (
    <>
      <div className="new-workbook-split">
        <Menu.Item leftSection={<IconBriefcase size={14} stroke={1.8} />} onClick={p.onNewWorkbook}>
          New workbook
        </Menu.Item>
        <ActionIcon
          variant="subtle"
          size="sm"
          className="new-workbook-chevron"
          aria-label="Choose what to create the workbook from"
          title="Choose what to create the workbook from"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          <IconChevronDown size={14} stroke={1.8} style={{ transform: open ? 'rotate(180deg)' : undefined }} />
        </ActionIcon>
      </div>
      {open && (
        <div className="new-workbook-picker" role="group" aria-label="New workbook from">
          {p.onNewWorkbook && <Menu.Item onClick={p.onNewWorkbook}>Blank workbook</Menu.Item>}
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
        </div>
      )}
    </>
  );
}

export function FilesToolbar(p: FilesToolbarProps) {
  const { tree } = p;
  const data = useFileTreeData(tree);
  const [refreshing, setRefreshing] = useState(false);
  const [newOpen, setNewOpen] = useState(false);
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
          <Menu position="bottom-start" opened={newOpen} onChange={setNewOpen}>
            <Menu.Target>
              <Button className="new-button" size="compact-xs" variant="subtle" leftSection={<IconPlus size={14} stroke={1.8} />}>
                New
              </Button>
            </Menu.Target>
            <Menu.Dropdown className="frame-menu new-menu">
              {p.onNewWorkbook ? (
                <>
                  <NewWorkbookEntries
                    onNewWorkbook={p.onNewWorkbook}
                    onNewWorkbookFromSpreadsheet={p.onNewWorkbookFromSpreadsheet}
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
              {p.workbookDocuments ? (
                <>
                  <Menu.Item leftSection={<IconFileText size={14} stroke={1.8} />} onClick={p.workbookDocuments.onNewNote}>
                    New note
                  </Menu.Item>
                  <Menu.Item leftSection={<IconList size={14} stroke={1.8} />} onClick={p.workbookDocuments.onNewList}>
                    New list
                  </Menu.Item>
                </>
              ) : (
                <>
                  <Menu.Item leftSection={<IconFileText size={14} stroke={1.8} />} onClick={p.onNewNote}>
                    New note
                  </Menu.Item>
                  <Menu.Item leftSection={<IconFolderPlus size={14} stroke={1.8} />} onClick={p.onNewFolder}>
                    New folder
                  </Menu.Item>
                </>
              )}
              <Menu.Divider />
              <Menu.Item leftSection={<IconBuildingWarehouse size={14} stroke={1.8} />} onClick={p.onNewLibrary}>
                New library…
              </Menu.Item>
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
