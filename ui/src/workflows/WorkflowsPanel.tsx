// The workflows panel: every list tracked as a workflow, grouped as overdue, active and complete.
import { useMemo } from 'react';
import { IconAlertTriangle, IconCircleCheck, IconClock, IconHourglass, IconProgress, IconRouteOff } from '@tabler/icons-react';
import { useLocalDay } from '../foundation/localDay';
import type { Participant } from '../lists/model';
import type { WorkflowEntry } from './repository';
import { NO_STATUS_TOOLTIP, dueLabel, groupWorkflows, workflowTiming, type WorkflowGroup } from './workflowProgress';
import './workflows.css';

export interface WorkflowsPanelProps {
  entries: readonly WorkflowEntry[];
  participants: readonly Participant[];
  activeTabId: string | null;
  onSelect(listId: string): void;
  onRemove(listId: string): void;
  now?: () => Date;
}

export const NO_WORKFLOWS_HINT = 'Open a list, click its gear icon, and check "Track this list as a workflow" to add it here.';

const GROUP_ICONS = { Overdue: IconAlertTriangle, Active: IconProgress, Complete: IconCircleCheck };

export function participantNameOf(id: string, participants: readonly Participant[]): string {
  return participants.find((p) => p.id === id)?.name ?? id;
}

export function WorkflowsPanel(p: WorkflowsPanelProps) {
  // Overdue and due labels follow the day, also in a panel left open over midnight.
  const day = useLocalDay(p.now);
  const now = (p.now ?? (() => new Date()))();
  const groups = useMemo(() => groupWorkflows(p.entries, now), [p.entries, day]);
  return (
    <div className="workflows-panel">
      <div className="panel-toolbar">
        <span className="panel-heading">Workflows</span>
      </div>
      <div className="workflows-list">
        {p.entries.length === 0 ? (
          <p className="workflows-empty">{NO_WORKFLOWS_HINT}</p>
        ) : (
          groups.map((g) => <Group key={g.label} group={g} at={now} {...p} />)
        )}
      </div>
    </div>
  );
}

function Group({ group, at, ...p }: { group: WorkflowGroup<WorkflowEntry>; at: Date } & WorkflowsPanelProps) {
  const Icon = GROUP_ICONS[group.label];
  return (
    <section className={`workflows-group ${group.label.toLowerCase()}`} aria-label={group.label}>
      <div className="workflows-group-header">
        <Icon size={13} stroke={1.8} />
        <span>{`${group.label} (${group.entries.length})`}</span>
      </div>
      {group.entries.map((e) => (
        <Row key={e.listId} entry={e} at={at} {...p} />
      ))}
    </section>
  );
}

function Row({ entry, at, ...p }: { entry: WorkflowEntry; at: Date } & WorkflowsPanelProps) {
  const { progress, metadata } = entry;
  const complete = metadata.complete === true;
  const timing = workflowTiming(metadata, at);
  const hasStatus = typeof progress.statusKey === 'string';
  const waiting = typeof metadata.waitingOn === 'string' && metadata.waitingOn !== '' ? participantNameOf(metadata.waitingOn, p.participants) : null;
  return (
    <div className={`workflow-row${entry.listId === p.activeTabId ? ' active' : ''}`} onClick={() => p.onSelect(entry.listId)}>
      <div className="workflow-row-top">
        <span className="workflow-row-title" title={entry.name}>
          {entry.name}
        </span>
        <button
          type="button"
          className="workflow-row-stop"
          aria-label="Stop tracking as a workflow"
          title="Stop tracking as a workflow"
          onClick={(e) => {
            e.stopPropagation();
            p.onRemove(entry.listId);
          }}
        >
          <IconRouteOff size={13} stroke={1.8} />
        </button>
      </div>
      <div className="workflow-row-progress">
        {hasStatus ? (
          <div className="workflow-row-track" role="progressbar" aria-valuenow={progress.percentDone} aria-valuemin={0} aria-valuemax={100}>
            <div className={`workflow-row-fill${complete ? ' complete' : ''}`} style={{ width: `${progress.percentDone}%` }} />
          </div>
        ) : (
          <div className="workflow-row-track workflow-row-track-empty" title={NO_STATUS_TOOLTIP} />
        )}
        <span className="workflow-row-percent">{`${progress.doneRows}/${progress.totalRows}`}</span>
      </div>
      {(timing.ageDays !== undefined || timing.daysUntilDue !== undefined || waiting) && (
        <div className="workflow-row-meta">
          {timing.ageDays !== undefined && (
            <span className="workflow-row-chip muted" title={complete ? 'Days from start to completion' : 'Days since start'}>
              <IconClock size={11} stroke={1.8} />
              {`${timing.ageDays}d`}
            </span>
          )}
          {timing.daysUntilDue !== undefined && (
            <span className={`workflow-row-chip${timing.overdue ? ' overdue' : ''}`} title={`Due ${metadata.due}`}>
              {dueLabel(timing.daysUntilDue)}
            </span>
          )}
          {waiting && (
            <span className="workflow-row-chip waiting" title={`Waiting on ${waiting}`}>
              <IconHourglass size={11} stroke={1.8} />
              <span className="workflow-chip-text">{waiting}</span>
            </span>
          )}
        </div>
      )}
    </div>
  );
}
