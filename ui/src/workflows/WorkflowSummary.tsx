// The progress summary beside a tracked list's name, with the popover that edits its workflow data.
import { useState } from 'react';
import { Checkbox, Popover, Select } from '@mantine/core';
import { DateInput } from '@mantine/dates';
import '@mantine/dates/styles.css';
import { IconAlertTriangle, IconCalendar, IconClock, IconHourglass } from '@tabler/icons-react';
import type { Participant } from '../lists/model';
import {
  NO_STATUS_TOOLTIP,
  dueLabel,
  suggestsCompletion,
  workflowTiming,
  type ListMetadata,
  type WorkflowProgress,
} from './workflowProgress';
import { participantNameOf } from './WorkflowsPanel';
import './workflows.css';

export interface WorkflowSummaryProps {
  metadata: ListMetadata;
  // None until the list has reported its progress.
  progress: WorkflowProgress | null;
  participants: readonly Participant[];
  onPatch(patch: Record<string, unknown>): void;
  now?: () => Date;
}

const dateText = (v: unknown) => (typeof v === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : null);

export function WorkflowSummary({ metadata, progress, participants, onPatch, now: clock }: WorkflowSummaryProps) {
  const [open, setOpen] = useState(false);
  const now = (clock ?? (() => new Date()))();
  const complete = metadata.complete === true;
  const timing = workflowTiming(metadata, now);
  const nudge = suggestsCompletion(progress ?? undefined, metadata);
  const waiting = typeof metadata.waitingOn === 'string' && metadata.waitingOn !== '' ? participantNameOf(metadata.waitingOn, participants) : null;
  const hasStatus = typeof progress?.statusKey === 'string';
  return (
    <div className={`workflow-summary${complete ? ' complete' : ''}`}>
      <Popover opened={open} onChange={setOpen} position="bottom-start" width={280} closeOnEscape withinPortal shadow="md">
        <Popover.Target>
          <button
            type="button"
            className={`workflow-summary-button${complete ? ' complete' : ''}`}
            aria-label="Workflow details"
            title="Workflow details"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
          >
            {hasStatus && progress ? (
              <>
                <span className="workflow-donut" style={{ ['--workflow-pct' as string]: `${progress.percentDone}%` }} />
                {/* Beside the ring, at the size of the text around it, whatever the number of steps. */}
                <span className="workflow-donut-count">{`${progress.doneRows}/${progress.totalRows}`}</span>
              </>
            ) : (
              <span className="workflow-donut workflow-donut-empty" title={NO_STATUS_TOOLTIP}>
                <IconAlertTriangle size={11} stroke={2} />
              </span>
            )}
          </button>
        </Popover.Target>
        <Popover.Dropdown className="workflow-popover">
          <WorkflowDetails metadata={metadata} participants={participants} onPatch={onPatch} nudge={nudge} ageDays={timing.ageDays} complete={complete} />
        </Popover.Dropdown>
      </Popover>
      {timing.ageDays !== undefined && (
        <span className="workflow-summary-chip" title={complete ? 'Days from start to completion' : 'Days since start'}>
          <IconClock size={12} stroke={1.8} />
          {`${timing.ageDays}d`}
        </span>
      )}
      {timing.daysUntilDue !== undefined && (
        <span className={`workflow-summary-chip${timing.overdue ? ' overdue' : ''}`} title={`Due ${metadata.due}`}>
          {timing.overdue ? <IconAlertTriangle size={12} stroke={1.8} /> : <IconCalendar size={12} stroke={1.8} />}
          {dueLabel(timing.daysUntilDue)}
        </span>
      )}
      {waiting && (
        <span className="workflow-summary-chip waiting" title={`Waiting on ${waiting}`}>
          <IconHourglass size={12} stroke={1.8} />
          <span className="workflow-chip-text">{waiting}</span>
        </span>
      )}
      {nudge && <span className="workflow-summary-nudge" title="All steps done — mark complete?" />}
    </div>
  );
}

function WorkflowDetails({
  metadata,
  participants,
  onPatch,
  nudge,
  ageDays,
  complete,
}: {
  metadata: ListMetadata;
  participants: readonly Participant[];
  onPatch(patch: Record<string, unknown>): void;
  nudge: boolean;
  ageDays: number | undefined;
  complete: boolean;
}) {
  const dateField = (label: string, key: 'start' | 'due') => (
    <DateInput
      label={label}
      size="xs"
      clearable
      highlightToday
      valueFormat="YYYY-MM-DD"
      placeholder="—"
      value={dateText(metadata[key])}
      onChange={(v) => onPatch({ [key]: typeof v === 'string' && v !== '' ? v.slice(0, 10) : undefined })}
      popoverProps={{ withinPortal: false }}
    />
  );
  return (
    <div className="workflow-details">
      <div className="workflow-details-heading">Workflow</div>
      {dateField('Start', 'start')}
      {dateField('Due', 'due')}
      <Select
        label="Waiting on"
        size="xs"
        searchable
        clearable
        placeholder="—"
        data={participants.map((p) => ({ value: p.id, label: p.name }))}
        value={typeof metadata.waitingOn === 'string' && metadata.waitingOn !== '' ? metadata.waitingOn : null}
        onChange={(v) => onPatch({ waitingOn: v ?? undefined })}
        comboboxProps={{ withinPortal: false }}
        nothingFoundMessage="No participants"
      />
      <Checkbox
        size="xs"
        label="Complete"
        description={nudge ? 'All steps done' : undefined}
        checked={complete}
        onChange={(e) => onPatch({ complete: e.currentTarget.checked })}
      />
      {ageDays !== undefined && (
        <div className="workflow-details-age">{`${ageDays} ${ageDays === 1 ? 'day' : 'days'} ${complete ? 'to complete' : 'so far'}`}</div>
      )}
    </div>
  );
}
