// The tasks panel: the smart views over the task index, quick add, and the registered lists.
import { useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { measureElement, observeElementRect, useVirtualizer, type Rect, type Virtualizer } from '@tanstack/react-virtual';
import {
  IconAlertTriangle,
  IconCalendar,
  IconCircleCheck,
  IconList,
  IconPlus,
  IconStar,
  IconStarFilled,
  IconSun,
  IconX,
} from '@tabler/icons-react';
import { useLocalDay } from '../foundation/localDay';
import { noImportantColumn, type TaskNotice } from './noticeTexts';
import type { TaskListEntry } from './repositories';
import type { SmartView } from './taskFunctions';
import type { TaskIndexEntry } from './taskIndex';
import {
  SMART_VIEWS,
  dateLabel,
  isOverdue,
  smartView,
  smartViewSize,
  sortOneMore,
  taskDate,
  updateSmartViews,
  viewCount,
  type BuiltViews,
  type TaskGroup,
} from './smartViews';
import './tasks.css';

export interface TasksPanelProps {
  taskLists: readonly TaskListEntry[];
  taskIndexEntries: readonly TaskIndexEntry[];
  activeTabId: string | null;
  onSelect(listId: string, rowId?: string): void;
  onRemove(listId: string): void;
  onQuickAdd(listId: string, title: string, view: SmartView): void;
  onToggleDone(listId: string, rowId: string): void;
  onToggleImportant(listId: string, rowId: string): void;
  // The lists known to have no "Important" column: their tasks cannot be starred.
  withoutImportant?: ReadonlySet<string>;
  // What the last quick add came to, when its view cannot show it.
  notice?: TaskNotice | null;
  // The views built last, kept by the host across showings of the panel (sorted ones stay sorted).
  views?: { current: BuiltViews | null };
  // For tests and benchmarks; the real clock otherwise.
  now?: () => Date;
}

const VIEW_ICONS: Record<SmartView, ComponentType<{ size?: number; stroke?: number }>> = {
  today: IconSun,
  important: IconStar,
  planned: IconCalendar,
  completed: IconCircleCheck,
};

export const NO_LISTS_HINT = 'Open a list, click its gear icon, and check "Show list in Tasks panel" to add it here.';

// What the scrolling part of the panel shows; only the lines in view are drawn. Tasks come in runs
// of at most CHUNK rows to a line, so that a view of 20,000 tasks is a list of a thousand lines.
type Line =
  | { kind: 'empty'; key: string; text: string }
  | { kind: 'header'; key: string; label: NonNullable<TaskGroup['label']>; count: number }
  | { kind: 'tasks'; key: string; tasks: TaskIndexEntry[] }
  | { kind: 'lists'; key: string };

const CHUNK = 12;
// Task rows and group headers have the heights of their class (tasks.css) and are never measured;
// the empty text and the registered lists are.
export const TASK_ROW_HEIGHT = 44;
const HEADER_HEIGHT = 28;
const MEASURED = new Set<Line['kind']>(['empty', 'lists']);
const estimate = (line: Line | undefined): number => {
  if (!line || line.kind === 'lists') return 60;
  if (line.kind === 'tasks') return line.tasks.length * TASK_ROW_HEIGHT;
  return line.kind === 'header' ? HEADER_HEIGHT : 44;
};
// A pane's height of lines is drawn while the list has no size of its own (before its first
// layout, or where nothing is laid out).
const UNSIZED: Rect = { width: 240, height: 800 };
const observeRect = (instance: Virtualizer<HTMLDivElement, Element>, cb: (rect: Rect) => void) =>
  observeElementRect(instance, (rect) => cb(rect.width === 0 && rect.height === 0 ? UNSIZED : rect));
// A line that is not laid out takes its estimated height.
const measureLine = (element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLDivElement, Element>) =>
  measureElement(element, entry, instance) || (element.getAttribute('data-kind') === 'lists' ? 60 : 44);

function linesOf(groups: readonly TaskGroup[], emptyText: string | null): Line[] {
  const lines: Line[] = [];
  if (emptyText !== null) {
    if (viewCount(groups) === 0) lines.push({ kind: 'empty', key: 'empty', text: emptyText });
    for (const g of groups) {
      if (g.tasks.length === 0) continue;
      if (g.label) lines.push({ kind: 'header', key: `h:${g.label}`, label: g.label, count: g.tasks.length });
      // Keyed by place: a ticked task moves the rows of the runs after it, not the runs.
      for (let at = 0; at < g.tasks.length; at += CHUNK) lines.push({ kind: 'tasks', key: `${g.label ?? ''}:${at}`, tasks: g.tasks.slice(at, at + CHUNK) });
    }
  }
  lines.push({ kind: 'lists', key: 'lists' });
  return lines;
}

// Sorts the views not shown yet while the page is idle, one list at a time.
function useSortedAhead(built: BuiltViews) {
  useEffect(() => {
    const idle = typeof requestIdleCallback === 'function' ? requestIdleCallback : (run: () => void) => setTimeout(run, 50);
    const cancel = typeof cancelIdleCallback === 'function' ? cancelIdleCallback : clearTimeout;
    let handle: number | ReturnType<typeof setTimeout> = 0;
    const step = () => {
      if (sortOneMore(built)) handle = idle(step);
    };
    handle = idle(step);
    return () => cancel(handle as number);
  }, [built]);
}

export function TasksPanel(p: TasksPanelProps) {
  const [view, setView] = useState<SmartView>('today');
  // The groups follow the day: a panel left open over midnight moves its tasks on.
  const day = useLocalDay(p.now);
  const now = (p.now ?? (() => new Date()))();
  // Recomputed when the entries change (or the day turns), not on every render; from the views
  // before, so that one ticked task costs a few comparisons, not a sort of every task.
  // A view's tasks are sorted when it is first shown.
  const own = useRef<BuiltViews | null>(null);
  const last = p.views ?? own;
  const built = useMemo(() => (last.current = updateSmartViews(last.current, p.taskIndexEntries, now)), [p.taskIndexEntries, day]);
  const groups = useMemo(() => smartView(built, view), [built, view]);
  const names = useMemo(() => new Map(p.taskLists.map((l) => [l.listId, l.name])), [p.taskLists]);
  const hasLists = p.taskLists.length > 0;
  const current = SMART_VIEWS.find((v) => v.id === view) ?? SMART_VIEWS[0];
  const lines = useMemo(() => linesOf(groups, hasLists ? current.empty : null), [groups, hasLists, current]);
  useSortedAhead(built);
  return (
    <div className="tasks-panel">
      <div className="panel-toolbar">
        <span className="panel-heading">Tasks</span>
        {hasLists && <span className="task-view-name">{current.label}</span>}
      </div>
      {hasLists && (
        <>
          <div className="task-views" role="tablist" aria-label="Smart views">
            {SMART_VIEWS.map(({ id, label }) => {
              const Icon = VIEW_ICONS[id];
              const count = smartViewSize(built, id);
              return (
                <button
                  key={id}
                  type="button"
                  role="tab"
                  aria-selected={view === id}
                  aria-label={count > 0 ? `${label} (${count})` : label}
                  title={label}
                  className={`task-view${view === id ? ' active' : ''}`}
                  onClick={() => setView(id)}
                >
                  <Icon size={13} stroke={1.8} />
                  <span className="task-view-label">{label}</span>
                  {count > 0 && <span className="task-view-count">{count}</span>}
                </button>
              );
            })}
          </div>
          <QuickAdd lists={p.taskLists} view={view} onQuickAdd={p.onQuickAdd} />
          {p.notice?.view === view && (
            <p className="task-notice" role="status">
              {p.notice.text}
            </p>
          )}
        </>
      )}
      {/* A view starts at its top. */}
      <TaskLines key={view} lines={lines} names={names} at={now} {...p} />
    </div>
  );
}

function TaskLines({ lines, names, at, ...p }: { lines: Line[]; names: ReadonlyMap<string, string>; at: Date } & TasksPanelProps) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const virtual = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scroller.current,
    getItemKey: (i) => lines[i]?.key ?? i,
    estimateSize: (i) => estimate(lines[i]),
    overscan: 1,
    initialRect: UNSIZED,
    observeElementRect: observeRect,
    measureElement: measureLine,
  });
  return (
    <div className="tasks-list" ref={scroller}>
      <div className="tasks-lines" style={{ height: virtual.getTotalSize() }}>
        {virtual.getVirtualItems().map((item) => {
          const line = lines[item.index];
          return (
            <div
              key={item.key}
              className="tasks-line"
              data-index={item.index}
              data-kind={line.kind}
              ref={MEASURED.has(line.kind) ? virtual.measureElement : undefined} style={{ transform: `translateY(${item.start}px)` }}>
              {line.kind === 'empty' && <p className="tasks-empty">{line.text}</p>}
              {line.kind === 'header' && (
                <div className={`task-group-header${line.label === 'Overdue' ? ' overdue' : ''}`} role="heading" aria-level={3}>
                  {line.label === 'Overdue' ? <IconAlertTriangle size={13} stroke={1.8} /> : <IconCalendar size={13} stroke={1.8} />}
                  <span>{`${line.label} (${line.count})`}</span>
                </div>
              )}
              {line.kind === 'tasks' &&
                line.tasks.map((task) => <TaskRow key={`${task.listId}|${task.rowId}`} task={task} listName={names.get(task.listId) ?? ''} at={at} {...p} />)}
              {line.kind === 'lists' && <RegisteredLists {...p} />}
            </div>
          );
        })}
      </div>
    </div>
  );
}

function QuickAdd({ lists, view, onQuickAdd }: { lists: readonly TaskListEntry[]; view: SmartView; onQuickAdd: TasksPanelProps['onQuickAdd'] }) {
  const [listId, setListId] = useState(lists[0]?.listId ?? '');
  const [title, setTitle] = useState('');
  // The first list is chosen again whenever the chosen one disappears.
  useEffect(() => {
    if (!lists.some((l) => l.listId === listId)) setListId(lists[0]?.listId ?? '');
  }, [lists, listId]);
  const add = () => {
    const trimmed = title.trim();
    if (!trimmed || !listId) return;
    onQuickAdd(listId, trimmed, view);
    setTitle('');
  };
  return (
    <div className="quick-add-task">
      <select aria-label="Add to list" title="Add to list" value={listId} onChange={(e) => setListId(e.target.value)}>
        {lists.map((l) => (
          <option key={l.id} value={l.listId}>
            {l.name}
          </option>
        ))}
      </select>
      <input
        value={title}
        placeholder="Add a task..."
        aria-label="Add a task"
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.nativeEvent.isComposing) add();
        }}
      />
      <button type="button" className="quick-add-button" aria-label="Add task" title="Add task" onClick={add}>
        <IconPlus size={14} stroke={2} />
      </button>
    </div>
  );
}

function TaskRow({ task, listName, at, ...p }: { task: TaskIndexEntry; listName: string; at: Date } & TasksPanelProps) {
  const date = taskDate(task);
  const done = task.done === true;
  const cannotStar = p.withoutImportant?.has(task.listId) === true;
  const starLabel = cannotStar ? noImportantColumn(listName) : task.important ? 'Remove importance' : 'Mark as important';
  return (
    <div className={`task-row${done ? ' done' : ''}`} onClick={() => p.onSelect(task.listId, task.rowId)}>
      <input
        type="checkbox"
        className="task-check"
        checked={done}
        aria-label={done ? 'Mark as not completed' : 'Mark as completed'}
        title={done ? 'Mark as not completed' : 'Mark as completed'}
        onClick={(e) => e.stopPropagation()}
        onChange={() => p.onToggleDone(task.listId, task.rowId)}
      />
      <div className="task-body">
        <div className="task-title" title={task.title}>
          {task.title}
        </div>
        <div className="task-meta">
          <span className="task-list-name">{listName}</span>
          {date !== undefined && (
            <>
              <span className="task-meta-dot">·</span>
              <span className={`task-due${isOverdue(task, at) ? ' overdue' : ''}`}>{dateLabel(date, at)}</span>
            </>
          )}
        </div>
      </div>
      <button
        type="button"
        className={`task-star${task.important ? ' on' : ''}`}
        aria-label={starLabel}
        title={starLabel}
        // Still focusable and titled, so that the reason can be read.
        aria-disabled={cannotStar || undefined}
        onClick={(e) => {
          e.stopPropagation();
          if (!cannotStar) p.onToggleImportant(task.listId, task.rowId);
        }}
      >
        {task.important ? <IconStarFilled size={14} /> : <IconStar size={14} stroke={1.8} />}
      </button>
    </div>
  );
}

function RegisteredLists(p: TasksPanelProps) {
  if (p.taskLists.length === 0) return <p className="tasks-empty">{NO_LISTS_HINT}</p>;
  return (
    <section className="task-lists" aria-label="Lists in the Tasks panel">
      <div className="task-lists-caption">Lists</div>
      {p.taskLists.map((l) => (
        <div key={l.id} className={`task-list-row${l.listId === p.activeTabId ? ' active' : ''}`} onClick={() => p.onSelect(l.listId)}>
          <IconList size={14} stroke={1.8} />
          <span className="task-list-row-name" title={l.name}>
            {l.name}
          </span>
          <button
            type="button"
            className="task-list-remove"
            aria-label="Remove from Tasks panel"
            title="Remove from Tasks panel"
            onClick={(e) => {
              e.stopPropagation();
              p.onRemove(l.listId);
            }}
          >
            <IconX size={13} stroke={1.8} />
          </button>
        </div>
      ))}
    </section>
  );
}
