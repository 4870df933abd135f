// The tasks panel: the smart views over the task index, quick add, and the registered lists.
import { useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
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
import type { TaskListEntry } from './repositories';
import type { SmartView } from './taskFunctions';
import type { TaskIndexEntry } from './taskIndex';
import { SMART_VIEWS, dateLabel, isOverdue, smartView, smartViewSize, taskDate, updateSmartViews, viewCount, type BuiltViews, type TaskGroup } from './smartViews';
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

export function TasksPanel(p: TasksPanelProps) {
  const [view, setView] = useState<SmartView>('today');
  const now = (p.now ?? (() => new Date()))();
  const day = now.toDateString();
  // Recomputed when the entries change (or the day turns), not on every render; from the views
  // before, so that one ticked task costs a few comparisons, not a sort of every task.
  // A view's tasks are sorted when it is first shown.
  const last = useRef<BuiltViews | null>(null);
  const built = useMemo(() => (last.current = updateSmartViews(last.current, p.taskIndexEntries, now)), [p.taskIndexEntries, day]);
  const groups = useMemo(() => smartView(built, view), [built, view]);
  const names = useMemo(() => new Map(p.taskLists.map((l) => [l.listId, l.name])), [p.taskLists]);
  const hasLists = p.taskLists.length > 0;
  const current = SMART_VIEWS.find((v) => v.id === view) ?? SMART_VIEWS[0];
  return (
    <div className="tasks-panel">
      <div className="panel-toolbar">
        <span className="panel-heading">Tasks</span>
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
                  className={`task-view${view === id ? ' active' : ''}`}
                  onClick={() => setView(id)}
                >
                  <Icon size={13} stroke={1.8} />
                  <span>{label}</span>
                  {count > 0 && <span className="task-view-count">{count}</span>}
                </button>
              );
            })}
          </div>
          <QuickAdd lists={p.taskLists} view={view} onQuickAdd={p.onQuickAdd} />
        </>
      )}
      <div className="tasks-list">
        {hasLists &&
          (viewCount(groups) === 0 ? (
            <p className="tasks-empty">{current.empty}</p>
          ) : (
            groups
              .filter((g) => g.tasks.length > 0)
              .map((g, i) => <Group key={g.label ?? `g${i}`} group={g} names={names} at={now} {...p} />)
          ))}
        <RegisteredLists {...p} />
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

function Group({ group, names, at, ...p }: { group: TaskGroup; names: ReadonlyMap<string, string>; at: Date } & TasksPanelProps) {
  return (
    <section className="task-group" aria-label={group.label}>
      {group.label && (
        <div className={`task-group-header${group.label === 'Overdue' ? ' overdue' : ''}`}>
          {group.label === 'Overdue' ? <IconAlertTriangle size={13} stroke={1.8} /> : <IconCalendar size={13} stroke={1.8} />}
          <span>{`${group.label} (${group.tasks.length})`}</span>
        </div>
      )}
      {group.tasks.map((task) => (
        <TaskRow key={`${task.listId}|${task.rowId}`} task={task} listName={names.get(task.listId) ?? ''} at={at} {...p} />
      ))}
    </section>
  );
}

function TaskRow({ task, listName, at, ...p }: { task: TaskIndexEntry; listName: string; at: Date } & TasksPanelProps) {
  const date = taskDate(task);
  const done = task.done === true;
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
        aria-label={task.important ? 'Remove importance' : 'Mark as important'}
        title={task.important ? 'Remove importance' : 'Mark as important'}
        onClick={(e) => {
          e.stopPropagation();
          p.onToggleImportant(task.listId, task.rowId);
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
