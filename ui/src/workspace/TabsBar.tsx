// The tabs row: loose tabs, and the documents of one workbook drawn as one group.
import { useEffect, useLayoutEffect, useRef, useState, type DragEvent, type MouseEvent, type ReactNode, type RefObject } from 'react';
import { IconBook2, IconFileText, IconList, IconX } from '@tabler/icons-react';
import { isTemplateTabId } from '../templates/locations';
import { canDropTab, fallbackTabName, tabRuns, workbookFileName, type TabRun } from '../tabs';
import { WorkbookTabsList } from './WorkbookTabsList';

export interface TabItemInfo {
  name: string;
  kind: string;
}

export interface TabsBarProps {
  openTabIds: string[];
  activeTabId: string | null;
  resolveItem: (id: string) => TabItemInfo | undefined;
  tabDirty: Record<string, boolean>;
  previewTabIds: string[];
  groupKeyForTab: (id: string) => string | null;
  groupLabelForTab: (id: string) => string | null;
  expandedWorkbookPaths: ReadonlySet<string>;
  onToggleWorkbookCollapse: (path: string) => void;
  descriptionForTab: (id: string) => string | null;
  onSelectTab: (id: string) => void;
  onDoubleClickTab: (id: string) => void;
  onCloseTab: (id: string) => void;
  onCloseWorkbook: (path: string) => void;
  onTabContextMenu?: (event: MouseEvent, id: string) => void;
  onWorkbookContextMenu?: (event: MouseEvent, path: string) => void;
  onReorderTabs: (dragged: string, target: string) => void;
}

const tabIcon = { size: 13, stroke: 1.8 };
const closeIcon = { size: 13, stroke: 2 };

function KindIcon({ kind }: { kind: string | undefined }) {
  if (kind === 'list') return <IconList {...tabIcon} />;
  if (kind === 'workbook') return <IconBook2 {...tabIcon} />;
  return <IconFileText {...tabIcon} />;
}

// The strip is a list of tabs and nothing else to assistive technology: the buttons drawn on the
// tabs serve the pointer, and the keyboard closes a focused tab with Delete.
const pointerOnly = { 'aria-hidden': true, tabIndex: -1 } as const;

// Whether the strip is wider than its place (some tabs are out of sight), followed through resizes.
function useOverflowing(strip: RefObject<HTMLDivElement | null>, layout: unknown): boolean {
  const [overflowing, setOverflowing] = useState(false);
  useLayoutEffect(() => {
    const el = strip.current;
    if (!el) return;
    const measure = () => setOverflowing(el.scrollWidth > el.clientWidth + 1);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [strip, layout]);
  return overflowing;
}

export function TabsBar(props: TabsBarProps) {
  const { openTabIds, activeTabId, resolveItem, tabDirty, previewTabIds } = props;
  const [dragging, setDragging] = useState<string | null>(null);
  const [dragOver, setDragOver] = useState<string | null>(null);
  const strip = useRef<HTMLDivElement | null>(null);
  const runs = tabRuns(openTabIds, props.groupKeyForTab);
  const overflowing = useOverflowing(strip, `${openTabIds.length}:${[...props.expandedWorkbookPaths].join('|')}`);

  // The active tab is always in sight, however long the strip.
  useEffect(() => {
    if (activeTabId === null) return;
    const el = [...(strip.current?.querySelectorAll('[data-tab-id]') ?? [])].find((t) => t.getAttribute('data-tab-id') === activeTabId);
    el?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [activeTabId, openTabIds]);

  if (openTabIds.length === 0) return <div className="tabs-bar tabs-bar-empty" />;

  const tab = (id: string, loose: boolean): ReactNode => {
    const item = resolveItem(id);
    const active = id === activeTabId;
    const preview = previewTabIds.includes(id);
    const description = props.descriptionForTab(id);
    const name = item?.name ?? fallbackTabName(id);
    const classes = ['tab-pill', active && 'active', dragging === id && 'dragging', dragOver === id && 'drag-over']
      .filter(Boolean)
      .join(' ');
    return (
      <div
        key={id}
        className={classes}
        data-tab-id={id}
        draggable
        onDragStart={(e: DragEvent) => {
          e.dataTransfer.setData('text/plain', id);
          e.dataTransfer.effectAllowed = 'move';
          setDragging(id);
        }}
        onDragEnd={() => {
          setDragging(null);
          setDragOver(null);
        }}
        onDragOver={(e: DragEvent) => {
          if (dragging && dragging !== id && canDropTab(dragging, id)) {
            e.preventDefault();
            e.dataTransfer.dropEffect = 'move';
            setDragOver(id);
          }
        }}
        onDragLeave={() => setDragOver((current) => (current === id ? null : current))}
        onDrop={(e: DragEvent) => {
          e.preventDefault();
          const dragged = e.dataTransfer.getData('text/plain') || dragging;
          setDragOver(null);
          setDragging(null);
          if (dragged && dragged !== id && canDropTab(dragged, id)) props.onReorderTabs(dragged, id);
        }}
        onContextMenu={(e) => {
          if (props.onTabContextMenu) {
            e.preventDefault();
            props.onTabContextMenu(e, id);
          }
        }}
      >
        <button
          type="button"
          role="tab"
          aria-selected={active}
          className="tab-button"
          title={description ? `${name}\n\n${description}` : undefined}
          onClick={() => props.onSelectTab(id)}
          onDoubleClick={() => props.onDoubleClickTab(id)}
          onKeyDown={(e) => {
            if (e.key === 'Delete' && loose) props.onCloseTab(id);
          }}
        >
          <KindIcon kind={item?.kind} />
          <span className={`tab-title${preview ? ' preview' : ''}`}>{name}</span>
          {isTemplateTabId(id) && (
            <span className="tab-template-badge" title="A template: edits change what new documents start from">
              Template
            </span>
          )}
          {tabDirty[id] && <span className="tab-dirty">*</span>}
        </button>
        {loose && (
          <button type="button" className="tab-close" aria-label="Close tab" {...pointerOnly} onClick={() => props.onCloseTab(id)}>
            <IconX {...closeIcon} />
          </button>
        )}
      </div>
    );
  };

  const group = (run: TabRun): ReactNode => {
    const path = run.group as string;
    const label = props.groupLabelForTab(run.ids[0]) ?? workbookFileName(path);
    const expanded = props.expandedWorkbookPaths.has(path);
    // A collapsed group, or one whose tabs run out of sight, lists its documents.
    const list =
      run.ids.length > 1 && (!expanded || overflowing) ? (
        <WorkbookTabsList
          label={label}
          activeTabId={activeTabId}
          onSelect={props.onSelectTab}
          entries={run.ids.map((id) => {
            const item = resolveItem(id);
            return { id, name: item?.name ?? fallbackTabName(id), kind: item?.kind, dirty: tabDirty[id] === true };
          })}
        />
      ) : null;
    const anyPreview = run.ids.some((id) => previewTabIds.includes(id));
    const closeButton = (
      <button
        type="button"
        className="tab-close"
        title="Close workbook"
        aria-label="Close workbook"
        {...pointerOnly}
        onClick={() => props.onCloseWorkbook(path)}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        <IconX {...closeIcon} />
      </button>
    );
    const menu = (e: MouseEvent) => {
      if (props.onWorkbookContextMenu) {
        e.preventDefault();
        props.onWorkbookContextMenu(e, path);
      }
    };
    if (!expanded) {
      const represented = activeTabId !== null && run.ids.includes(activeTabId) ? activeTabId : run.ids[0];
      const item = resolveItem(represented);
      const description = props.descriptionForTab(represented);
      let tooltip = `Workbook "${label}"`;
      if (item) tooltip += ` — ${item.kind} "${item.name}"`;
      if (run.ids.length > 1) tooltip += `\n${run.ids.length} documents`;
      if (description) tooltip += `\n\n${description}`;
      tooltip += '\n\nDouble-click to expand';
      const active = run.ids.includes(activeTabId ?? '');
      return (
        <div key={`wb:${path}`} className={`tab-pill workbook-pill${active ? ' active' : ''}`} onContextMenu={menu}>
          <button
            type="button"
            role="tab"
            aria-selected={active}
            className="tab-button"
            title={tooltip}
            onClick={() => props.onSelectTab(represented)}
            onDoubleClick={() => props.onToggleWorkbookCollapse(path)}
            onKeyDown={(e) => {
              if (e.key === 'Delete') props.onCloseWorkbook(path);
            }}
          >
            <KindIcon kind="workbook" />
            <span className={`tab-title${anyPreview ? ' preview' : ''}`}>{label}</span>
            {run.ids.some((id) => tabDirty[id]) && <span className="tab-dirty">*</span>}
          </button>
          {list}
          {closeButton}
        </div>
      );
    }
    return (
      <div key={`wb:${path}`} className="workbook-group" title="Workbook — double-click to collapse">
        <div className="workbook-group-label" onDoubleClick={() => props.onToggleWorkbookCollapse(path)} onContextMenu={menu}>
          <KindIcon kind="workbook" />
          <span className={anyPreview ? 'preview' : undefined}>{label}</span>
          {list}
          {closeButton}
        </div>
        {run.ids.map((id) => tab(id, false))}
      </div>
    );
  };

  return (
    <div className={`tabs-bar${overflowing ? ' overflowing' : ''}`} role="tablist" aria-label="Open documents" ref={strip}>
      {runs.map((run) => (run.group === null ? tab(run.ids[0], true) : group(run)))}
    </div>
  );
}
