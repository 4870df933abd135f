// The list header's pieces for a synchronised list: the updates button that also runs "Sync now",
// and the synchronisation's settings (on or off, the remote source, the Airtable filter, the Slack
// watch).
import { useEffect, useState } from 'react';
import { ActionIcon, Popover, Switch, TextInput, Tooltip } from '@mantine/core';
import { IconAlertTriangle, IconBell, IconCircleCheck, IconPlugConnected, IconRefresh, IconX } from '@tabler/icons-react';
import { openExternalUrl } from '../../foundation';
import type { ListSync } from './useListSync';
import './sync.css';

export function updatesLabel(hasUpdates: boolean, sync: ListSync | null): string {
  if (hasUpdates) return 'Updates available';
  if (sync) return sync.syncing ? 'Syncing…' : 'Sync now';
  return 'No updates available';
}

export function SyncUpdatesButton({ hasUpdates, sync, onOpen }: { hasUpdates: boolean; sync: ListSync | null; onOpen(): void }) {
  const label = updatesLabel(hasUpdates, sync);
  const disabled = (!hasUpdates && !sync) || sync?.syncing === true;
  const outcome = sync?.outcome ?? null;
  const button = (
    <Tooltip label={label} disabled={outcome !== null}>
      <ActionIcon
        variant="subtle"
        className={`updates-toggle${hasUpdates ? ' has-updates' : ''}${sync?.syncing ? ' syncing' : ''}`}
        aria-label={label}
        disabled={disabled}
        onClick={() => (hasUpdates ? onOpen() : sync?.syncNow())}
      >
        {hasUpdates || !sync ? <IconBell size={18} stroke={1.8} /> : <IconRefresh size={18} stroke={1.8} className="sync-spin" />}
      </ActionIcon>
    </Tooltip>
  );
  if (!sync) return button;
  // What the last run told stays beside the button until it is closed.
  return (
    <Popover opened={outcome !== null} onChange={(open) => !open && sync.dismissOutcome()} position="bottom-end" width={320} withinPortal shadow="md" trapFocus={false} returnFocus={false}>
      <Popover.Target>{button}</Popover.Target>
      <Popover.Dropdown className={`sync-outcome ${outcome?.tone ?? ''}`} onKeyDown={(e) => e.key === 'Escape' && sync.dismissOutcome()}>
        {outcome && (
          <div role="status" aria-live="polite" className="sync-outcome-body">
            {outcome.tone === 'info' ? <IconCircleCheck size={16} stroke={1.8} /> : <IconAlertTriangle size={16} stroke={1.8} />}
            <div className="sync-outcome-lines">
              <div className="sync-outcome-heading">{sync.connector === 'airtable' ? 'Airtable sync' : 'Slack sync'}</div>
              {outcome.lines.map((line, i) => (
                <p key={i}>{line}</p>
              ))}
            </div>
            <button type="button" className="sync-outcome-close" aria-label="Close" title="Close" onClick={() => sync.dismissOutcome()}>
              <IconX size={14} stroke={1.8} />
            </button>
          </div>
        )}
      </Popover.Dropdown>
    </Popover>
  );
}

export function SyncSettingsButton({ sync }: { sync: ListSync }) {
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState(sync.filter);
  // The input follows the stored filter when that changes.
  useEffect(() => setFilter(sync.filter), [sync.filter]);
  const service = sync.connector === 'airtable' ? 'Airtable' : 'Slack';
  return (
    <Popover opened={open} onChange={setOpen} position="bottom-end" width={320} withinPortal shadow="md">
      <Popover.Target>
        <Tooltip label={`Synced with ${service}`} disabled={open}>
          <ActionIcon
            variant="subtle"
            className={`sync-settings-toggle${sync.enabled ? ' active' : ''}`}
            aria-label="Sync settings"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
          >
            <IconPlugConnected size={18} stroke={1.8} />
          </ActionIcon>
        </Tooltip>
      </Popover.Target>
      <Popover.Dropdown className="sync-settings-panel" onKeyDown={(e) => e.key === 'Escape' && setOpen(false)}>
        <div className="sync-settings-heading">{`Synced with ${service}`}</div>
        <Switch
          size="xs"
          label="Sync with remote"
          description="Turning this off keeps the connection, so it can be turned back on later."
          checked={sync.enabled}
          onChange={() => sync.toggleEnabled()}
        />
        <button
          type="button"
          className="link-button sync-link"
          onClick={() => {
            void openExternalUrl(sync.remoteUrl);
          }}
        >
          View remote source
        </button>
        {sync.connector === 'airtable' ? (
          <TextInput
            size="xs"
            label="Sync filter"
            description="A remote-native query (e.g. an Airtable formula) limiting which rows sync — blank means every row (or the connected view, if one is set)."
            placeholder="status != 'Archived'"
            value={filter}
            onChange={(e) => setFilter(e.currentTarget.value)}
            onBlur={() => {
              if (filter !== sync.filter) sync.changeFilter(filter);
            }}
          />
        ) : (
          <button
            type="button"
            className="link-button sync-link"
            onClick={() => {
              setOpen(false);
              sync.editConfig();
            }}
          >
            Edit sync config…
          </button>
        )}
      </Popover.Dropdown>
    </Popover>
  );
}
