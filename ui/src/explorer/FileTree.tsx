import { memo, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState } from 'react';
import type { DragEvent, KeyboardEvent, MouseEvent, Ref } from 'react';
import {
  IconBriefcase,
  IconChevronRight,
  IconFileText,
  IconFolder,
  IconFolderOpen,
  IconLock,
  IconTable,
} from '@tabler/icons-react';
import { useDelegatedLongPress } from '../foundation';
import type { LongPressEvent } from '../foundation';
import type { FolderEntry, LibraryItem } from '../libraries/types';
import type { FileTreeHandle } from './fileTreeState';
import {
  buildFileTree,
  canDropOnFolder,
  folderAncestors,
  folderValue,
  itemIdForTab,
  lastSegment,
  newlyExpanded,
  parentFolderOf,
  visibleNodes,
} from './tree';
import type { ExpandedState, TreeNode, VisibleNode } from './tree';

export type MenuEvent = MouseEvent | LongPressEvent;

export interface FileTreeProps {
  ref?: Ref<FileTreeHandle>;
  items: readonly LibraryItem[];
  folders: readonly FolderEntry[];
  filesSort: string;
  activeTabId: string | null;
  titleById: ReadonlyMap<string, string>;
  tabDirty: Readonly<Record<string, boolean>>;
  encryptedItemIds?: ReadonlySet<string>;
  renamingId: string | null;
  renamingFolderPath: string | null;
  draggingItemId: string | null;
  draggingFolderPath: string | null;
  dragOverFolder: string | null;
  expandFolderPath: string | null;
  expandFolderRequestId: number;
  filterText: string;
  // The node value ("folder:" and a path, or an item id) whose context menu is open, marked so the
  // user sees what the menu acts on.
  menuTarget?: string | null;
  initialExpandedState: ExpandedState;
  onExpandedStateChange(state: ExpandedState): void;
  onFolderExpanded?(path: string): void;
  onSelectItem(id: string): void;
  onOpenItem(id: string): void;
  onContextMenu(event: MenuEvent, id: string): void;
  onFolderContextMenu(event: MenuEvent, path: string): void;
  onDragStart(id: string, event: DragEvent): void;
  onFolderDragStart(path: string, event: DragEvent): void;
  onDragEnd(): void;
  onDragOver(target: string, event: DragEvent): void;
  onDragLeave(event: DragEvent): void;
  onDrop(target: string, event: DragEvent): void;
  onDropOnWorkbook?(workbookId: string, event: DragEvent): void;
  // Whether a workbook row takes the current drag (notes only, inside the desktop shell).
  canDropOnWorkbook?: boolean;
  onRenameSubmit(text: string): void;
  onRenameCancel(): void;
  onFolderRenameSubmit(text: string): void;
  onFolderRenameCancel(): void;
  onStartRename(id: string): void;
  onStartFolderRename(path: string): void;
  onDeleteItem(id: string): void;
  onDeleteFolder(path: string): void;
}

function KindIcon({ kind }: { kind: string }) {
  if (kind === 'list') return <IconTable size={15} />;
  if (kind === 'workbook') return <IconBriefcase size={15} />;
  return <IconFileText size={15} />;
}

export { KindIcon };

// Enter and Escape hand the keyboard back to the tree (`onDone`); losing focus to elsewhere does not.
function RenameBox({
  initial,
  onSubmit,
  onCancel,
  onDone,
}: {
  initial: string;
  onSubmit(t: string): void;
  onCancel(): void;
  onDone(): void;
}) {
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (submit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (submit) onSubmit(input.current?.value ?? '');
    else onCancel();
  };
  return (
    <input
      ref={input}
      className="file-tree-rename-input"
      defaultValue={initial}
      aria-label="Rename"
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key !== 'Enter' && e.key !== 'Escape') return;
        e.preventDefault();
        finish(e.key === 'Enter');
        onDone();
      }}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onBlur={() => finish(true)}
    />
  );
}

interface RowProps {
  row: VisibleNode;
  expanded: boolean;
  active: boolean;
  focused: boolean;
  dirty: boolean;
  encrypted: boolean;
  renaming: boolean;
  dragging: boolean;
  dragOver: boolean;
  menuOpen: boolean;
  props: FileTreeProps;
  toggle(path: string): void;
  // Makes the row the keyboard-focused node and gives the tree the keyboard.
  focusNode(value: string): void;
  restoreFocus(): void;
  dragRules: { canEnter(target: string): boolean };
}

const FileTreeNode = memo(function FileTreeNode({
  row,
  expanded,
  active,
  focused,
  dirty,
  encrypted,
  renaming,
  dragging,
  dragOver,
  menuOpen,
  props,
  toggle,
  focusNode,
  restoreFocus,
  dragRules,
}: RowProps) {
  const { node, level } = row;
  const style = { paddingLeft: `${(level - 1) * 20}px`, height: ROW_HEIGHT };
  if (node.type === 'folder') {
    const path = node.folderPath;
    const cls = [
      'file-tree-node',
      'file-tree-folder',
      dragOver && 'drag-over',
      dragging && 'dragging',
      focused && 'focused',
      menuOpen && 'menu-open',
    ]
      .filter(Boolean)
      .join(' ');
    const chevron = (
      <span className={`file-tree-chevron${expanded ? ' expanded' : ''}`}>
        <IconChevronRight size={14} />
      </span>
    );
    if (renaming) {
      return (
        <div className={cls} data-node-id={node.value} style={style}>
          {chevron}
          <IconFolder size={15} />
          <RenameBox
            initial={lastSegment(path)}
            onSubmit={props.onFolderRenameSubmit}
            onCancel={props.onFolderRenameCancel}
            onDone={restoreFocus}
          />
        </div>
      );
    }
    return (
      <div
        className={cls}
        data-node-id={node.value}
        style={style}
        draggable
        role="treeitem"
        aria-expanded={expanded}
        onClick={() => {
          focusNode(node.value);
          toggle(path);
        }}
        onContextMenu={(e) => props.onFolderContextMenu(e, path)}
        onDragStart={(e) => props.onFolderDragStart(path, e)}
        onDragEnd={() => props.onDragEnd()}
        onDragOver={(e) => {
          if (!dragRules.canEnter(path)) return;
          e.preventDefault();
          e.stopPropagation();
          props.onDragOver(path, e);
        }}
        onDragLeave={(e) => {
          if (e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)) return;
          props.onDragLeave(e);
        }}
        onDrop={(e) => {
          if (!dragRules.canEnter(path)) return;
          e.preventDefault();
          e.stopPropagation();
          props.onDrop(path, e);
        }}
      >
        {chevron}
        {expanded ? <IconFolderOpen size={15} /> : <IconFolder size={15} />}
        <span className="file-tree-label">{node.label}</span>
      </div>
    );
  }
  const item = node.libraryItem;
  const cls = [
    'file-tree-node',
    'file-tree-document',
    active && 'active',
    dragging && 'dragging',
    focused && 'focused',
    dragOver && 'drag-over',
    menuOpen && 'menu-open',
  ]
    .filter(Boolean)
    .join(' ');
  const isWorkbook = item.kind === 'workbook';
  return (
    <div
      className={cls}
      data-node-id={node.value}
      style={style}
      draggable={!renaming}
      role="treeitem"
      onClick={() => {
        if (renaming) return;
        focusNode(node.value);
        props.onSelectItem(item.id);
      }}
      onDoubleClick={() => !renaming && props.onOpenItem(item.id)}
      onContextMenu={(e) => props.onContextMenu(e, item.id)}
      onDragStart={(e) => props.onDragStart(item.id, e)}
      onDragEnd={() => props.onDragEnd()}
      onDragOver={(e) => {
        if (!isWorkbook || !props.canDropOnWorkbook || !props.onDropOnWorkbook) return;
        e.preventDefault();
        e.stopPropagation();
        props.onDragOver(`workbook:${item.id}`, e);
      }}
      onDrop={(e) => {
        if (!isWorkbook || !props.canDropOnWorkbook || !props.onDropOnWorkbook) return;
        e.preventDefault();
        e.stopPropagation();
        props.onDropOnWorkbook(item.id, e);
      }}
    >
      <KindIcon kind={item.kind} />
      {renaming ? (
        <RenameBox initial={item.name} onSubmit={props.onRenameSubmit} onCancel={props.onRenameCancel} onDone={restoreFocus} />
      ) : (
        <span className="file-tree-label">{node.label}</span>
      )}
      {encrypted && (
        <span className="file-tree-lock" title="Password protected" aria-label="Password protected">
          <IconLock size={13} />
        </span>
      )}
      {dirty && <span className="file-tree-dirty">•</span>}
    </div>
  );
});

const EMPTY_SET: ReadonlySet<string> = new Set();

// Rows have one fixed height so that only the rows in view need to exist; a tree that is not laid
// out (no height yet) renders every row.
export const ROW_HEIGHT = 28;
const OVERSCAN = 10;

export function windowRange(count: number, scrollTop: number, viewport: number): [number, number] {
  if (viewport <= 0) return [0, count];
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(count, Math.ceil((scrollTop + viewport) / ROW_HEIGHT) + OVERSCAN);
  return [first, last];
}

export function FileTree(props: FileTreeProps) {
  const {
    ref,
    items,
    folders,
    filesSort,
    titleById,
    filterText,
    activeTabId,
    initialExpandedState,
    onExpandedStateChange,
    onFolderExpanded,
  } = props;
  const [expanded, setExpandedRaw] = useState<ExpandedState>(initialExpandedState);
  const [focusedValue, setFocusedValue] = useState<string | null>(null);
  const container = useRef<HTMLDivElement>(null);
  const previous = useRef<ExpandedState>(initialExpandedState);
  const changeRef = useRef({ onExpandedStateChange, onFolderExpanded });
  useEffect(() => {
    changeRef.current = { onExpandedStateChange, onFolderExpanded };
  }, [onExpandedStateChange, onFolderExpanded]);

  const setExpanded = useCallback((update: (prev: ExpandedState) => ExpandedState) => {
    setExpandedRaw((prev) => {
      const next = update(prev);
      return next === prev ? prev : next;
    });
  }, []);

  useEffect(() => {
    if (expanded === previous.current) return;
    const turned = newlyExpanded(previous.current, expanded);
    previous.current = expanded;
    changeRef.current.onExpandedStateChange(expanded);
    for (const p of turned) changeRef.current.onFolderExpanded?.(p);
  }, [expanded]);

  const expandPaths = useCallback(
    (paths: readonly string[]) =>
      setExpanded((prev) => {
        if (paths.every((p) => prev[folderValue(p)])) return prev;
        const next = { ...prev };
        for (const p of paths) next[folderValue(p)] = true;
        return next;
      }),
    [setExpanded],
  );

  // The first non-empty initial map, once folders exist, is applied again.
  const appliedInitial = useRef(false);
  useEffect(() => {
    if (appliedInitial.current || folders.length === 0 || Object.keys(initialExpandedState).length === 0) return;
    appliedInitial.current = true;
    setExpanded((prev) => ({ ...prev, ...initialExpandedState }));
  }, [initialExpandedState, folders.length, setExpanded]);

  const lastActive = useRef<string | null>(null);
  useEffect(() => {
    if (!activeTabId || activeTabId === lastActive.current) return;
    lastActive.current = activeTabId;
    const id = itemIdForTab(activeTabId, items);
    const parent = parentFolderOf(id);
    if (parent) expandPaths(folderAncestors(parent));
  }, [activeTabId, items, expandPaths]);

  const { expandFolderPath, expandFolderRequestId } = props;
  useEffect(() => {
    if (!expandFolderPath || !folders.some((f) => f.path === expandFolderPath)) return;
    expandPaths(folderAncestors(expandFolderPath));
  }, [expandFolderPath, expandFolderRequestId, folders, expandPaths]);

  useEffect(() => {
    if (filterText.trim() === '') return;
    expandPaths(folders.map((f) => f.path));
  }, [filterText, folders, expandPaths]);

  useImperativeHandle(
    ref,
    () => ({
      collapseAll: () =>
        setExpanded((prev) => {
          const next = { ...prev };
          for (const f of folders) next[folderValue(f.path)] = false;
          return next;
        }),
      expandAll: () => expandPaths(folders.map((f) => f.path)),
      getExpandedState: () => previous.current,
    }),
    [folders, setExpanded, expandPaths],
  );

  const nodes = useMemo(
    () => buildFileTree(items, folders, filesSort, titleById, filterText),
    [items, folders, filesSort, titleById, filterText],
  );
  const rows = useMemo(() => visibleNodes(nodes, expanded), [nodes, expanded]);

  const toggle = useCallback(
    (path: string) => setExpanded((prev) => ({ ...prev, [folderValue(path)]: !prev[folderValue(path)] })),
    [setExpanded],
  );

  const { draggingFolderPath, draggingItemId } = props;
  const dragRules = useMemo(
    () => ({
      canEnter: (target: string) =>
        canDropOnFolder(target, { itemId: draggingItemId, folderPath: draggingFolderPath }),
    }),
    [draggingItemId, draggingFolderPath],
  );

  const [view, setView] = useState({ top: 0, height: 0 });
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // A click makes its row the keyboard-focused node; Enter or Escape in a rename box hand the
  // keyboard back to the tree.
  const restoreFocus = useCallback(() => container.current?.focus({ preventScroll: true }), []);
  const focusNode = useCallback(
    (value: string) => {
      setFocusedValue(value);
      restoreFocus();
    },
    [restoreFocus],
  );

  // Least movement: scroll only as far as needed to bring the row into view.
  const focusRow = (value: string | null) => {
    setFocusedValue(value);
    const el = container.current;
    const at = rows.findIndex((r) => r.node.value === value);
    if (!el || at < 0 || el.clientHeight <= 0) return;
    const top = at * ROW_HEIGHT;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + ROW_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = top + ROW_HEIGHT - el.clientHeight;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement) return;
    const index = rows.findIndex((r) => r.node.value === focusedValue);
    const row = index >= 0 ? rows[index] : null;
    const node: TreeNode | null = row?.node ?? null;
    const isOpen = node?.type === 'folder' && Boolean(expanded[node.value]);
    let handled = true;
    switch (event.key) {
      case 'ArrowDown':
        focusRow(rows[index < 0 ? 0 : Math.min(index + 1, rows.length - 1)]?.node.value ?? null);
        break;
      case 'ArrowUp':
        focusRow(rows[index < 0 ? rows.length - 1 : Math.max(index - 1, 0)]?.node.value ?? null);
        break;
      case 'ArrowRight':
        if (node?.type === 'folder' && !isOpen) toggle(node.folderPath);
        break;
      case 'ArrowLeft':
        if (node?.type === 'folder' && isOpen) toggle(node.folderPath);
        else if (row?.parentPath) focusRow(folderValue(row.parentPath));
        break;
      case 'Enter':
        if (node?.type === 'folder') toggle(node.folderPath);
        else if (node) props.onOpenItem(node.libraryItem.id);
        break;
      case 'F2':
        if (node?.type === 'folder') props.onStartFolderRename(node.folderPath);
        else if (node) props.onStartRename(node.libraryItem.id);
        break;
      case 'Delete':
        if (node?.type === 'folder') props.onDeleteFolder(node.folderPath);
        else if (node) props.onDeleteItem(node.libraryItem.id);
        break;
      default:
        handled = false;
    }
    if (handled) event.preventDefault();
  };

  const { onFolderContextMenu, onContextMenu } = props;
  const onLongPress = useCallback(
    (value: string, event: LongPressEvent) => {
      if (value.startsWith('folder:')) onFolderContextMenu(event, value.slice(7));
      else onContextMenu(event, value);
    },
    [onFolderContextMenu, onContextMenu],
  );
  useDelegatedLongPress(container, 'data-node-id', onLongPress);

  const encryptedIds = props.encryptedItemIds ?? EMPTY_SET;
  const [first, last] = windowRange(rows.length, view.top, view.height);
  return (
    <div
      className="file-tree"
      role="tree"
      tabIndex={0}
      ref={container}
      onKeyDown={onKeyDown}
      onScroll={(e) => {
        const el = e.currentTarget;
        setView({ top: el.scrollTop, height: el.clientHeight });
      }}
      style={{ overflowY: 'auto', height: '100%' }}
    >
      {first > 0 && <div style={{ height: first * ROW_HEIGHT }} aria-hidden />}
      {rows.slice(first, last).map((row) => {
        const node = row.node;
        const isFolder = node.type === 'folder';
        const id = isFolder ? node.folderPath : node.libraryItem.id;
        return (
          <FileTreeNode
            key={node.value}
            row={row}
            expanded={isFolder && Boolean(expanded[node.value])}
            active={!isFolder && activeTabId === id}
            focused={focusedValue === node.value}
            dirty={!isFolder && Boolean(props.tabDirty[id])}
            encrypted={!isFolder && encryptedIds.has(id)}
            renaming={isFolder ? props.renamingFolderPath === id : props.renamingId === id}
            dragging={isFolder ? props.draggingFolderPath === id : props.draggingItemId === id}
            dragOver={isFolder ? props.dragOverFolder === id : props.dragOverFolder === `workbook:${id}`}
            menuOpen={props.menuTarget === node.value}
            props={props}
            toggle={toggle}
            focusNode={focusNode}
            restoreFocus={restoreFocus}
            dragRules={dragRules}
          />
        );
      })}
      {last < rows.length && <div style={{ height: (rows.length - last) * ROW_HEIGHT }} aria-hidden />}
    </div>
  );
}
