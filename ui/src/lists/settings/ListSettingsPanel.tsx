// The list's own settings behind the view bar's last button, and the agent settings dialog.
import { useEffect, useState } from 'react';
import { Button, Checkbox, Divider, Group, Modal, Popover, Stack, TextInput, Textarea } from '@mantine/core';
import { IconSettings } from '@tabler/icons-react';
import { DEFAULT_HANDOFF_INSTRUCTIONS } from '../editor/notify';
import './settings.css';

export interface Registration {
  on: boolean;
  toggle: () => void;
  /** Why it cannot be changed; the control is disabled then. */
  reason?: string;
}

/** What the host registers a list in: the workflows and the tasks panel. */
export interface ListRegistrations {
  workflow?: Registration;
  taskList?: Registration;
}

export interface ListSync {
  connector: 'airtable' | 'slack';
  enabled: boolean;
  toggle: () => void;
  remoteUrl: string;
  filter?: string;
  onFilter?: (text: string) => void;
  onEditConfig?: () => void;
}

export type DisplayFlag = 'showRowNumbers' | 'showRowExpandColumn' | 'showDetailsPanel' | 'showAddColumn' | 'freezePrimaryColumn';

export interface ListSettingsProps extends ListRegistrations {
  flags: Record<DisplayFlag, boolean>;
  onToggleFlag: (flag: DisplayFlag) => void;
  tracking: { on: boolean; toggle: () => void; hint?: string };
  attachmentsFolder?: string | null;
  onChangeAttachmentsFolder?: (folder: string) => void;
  /** The shell's folder chooser; without it the folder is not offered. */
  chooseFolder?: (start: string) => Promise<string | null>;
  sync?: ListSync;
  instructions: string;
  onSetInstructions: (text: string) => void;
  openExternalUrl?: (url: string) => void;
}

const FLAGS: readonly [DisplayFlag, string, string?][] = [
  ['showRowNumbers', 'Show row numbers'],
  ['showRowExpandColumn', 'Show row expand column'],
  ['showDetailsPanel', 'Show details panel'],
  ['showAddColumn', 'Show add column'],
  ['freezePrimaryColumn', 'Freeze primary column', 'Keeps it in view when scrolling sideways.'],
];

export function listSettingsActive(p: Pick<ListSettingsProps, 'workflow' | 'taskList' | 'flags' | 'tracking' | 'sync'>): boolean {
  return !!p.workflow?.on || !!p.taskList?.on || Object.values(p.flags).some(Boolean) || p.tracking.on || !!p.sync?.enabled;
}

export function ListSettingsButton(props: ListSettingsProps) {
  const [open, setOpen] = useState(false);
  const [agent, setAgent] = useState(false);
  const active = listSettingsActive(props);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open]);
  return (
    <>
      <Popover opened={open} onChange={setOpen} position="bottom-end" width={320} withinPortal zIndex={900} shadow="md" closeOnEscape trapFocus={false} transitionProps={{ duration: 0 }}>
        <Popover.Target>
          <button
            type="button"
            className={['view-bar-button', active ? 'active' : ''].filter(Boolean).join(' ')}
            title="List settings"
            aria-label="List settings"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
          >
            <IconSettings size={15} aria-hidden="true" />
          </button>
        </Popover.Target>
        <Popover.Dropdown className="list-settings-panel">
          <ListSettingsBody
            {...props}
            onAgent={() => {
              setOpen(false);
              setAgent(true);
            }}
            onClosePanel={() => setOpen(false)}
          />
        </Popover.Dropdown>
      </Popover>
      {agent && (
        <AgentSettingsDialog
          instructions={props.instructions}
          folder={props.attachmentsFolder && props.onChangeAttachmentsFolder && props.chooseFolder ? props.attachmentsFolder : null}
          chooseFolder={props.chooseFolder}
          onClose={() => setAgent(false)}
          onSave={(text, folder) => {
            setAgent(false);
            props.onSetInstructions(text);
            if (folder !== null && folder !== props.attachmentsFolder) props.onChangeAttachmentsFolder?.(folder);
          }}
        />
      )}
    </>
  );
}

function ListSettingsBody(props: ListSettingsProps & { onAgent: () => void; onClosePanel: () => void }) {
  const { workflow, taskList, sync } = props;
  return (
    <Stack gap={10}>
      <div className="list-settings-heading">List settings</div>
      {workflow && (
        <Checkbox
          label="Track this list as a workflow"
          description={workflow.reason ?? 'Shows progress here and in the Workflows panel.'}
          checked={workflow.on}
          disabled={!!workflow.reason}
          onChange={workflow.toggle}
        />
      )}
      {taskList && <Checkbox label="Show list in Tasks panel" description={taskList.reason} checked={taskList.on} disabled={!!taskList.reason} onChange={taskList.toggle} />}
      {FLAGS.map(([flag, label, description]) => (
        <Checkbox key={flag} label={label} description={description} checked={props.flags[flag]} onChange={() => props.onToggleFlag(flag)} />
      ))}
      <Checkbox label="Track changes" description={props.tracking.hint} checked={props.tracking.on} onChange={props.tracking.toggle} />
      {sync && (
        <>
          <Divider className="list-settings-divider" />
          <Checkbox
            label="Sync with remote"
            description="Turning this off keeps the connection, so it can be turned back on later."
            checked={sync.enabled}
            onChange={sync.toggle}
          />
          <button type="button" className="list-settings-link" onClick={() => props.openExternalUrl?.(sync.remoteUrl)}>
            View remote source
          </button>
          {sync.connector === 'airtable' && <SyncFilter filter={sync.filter ?? ''} onFilter={sync.onFilter} />}
          {sync.connector === 'slack' && (
            <button
              type="button"
              className="list-settings-link"
              onClick={() => {
                props.onClosePanel();
                sync.onEditConfig?.();
              }}
            >
              Edit sync config…
            </button>
          )}
        </>
      )}
      <Divider className="list-settings-divider" />
      <button type="button" className="list-settings-link" onClick={props.onAgent}>
        Agent settings…
      </button>
    </Stack>
  );
}

function SyncFilter({ filter, onFilter }: { filter: string; onFilter?: (text: string) => void }) {
  const [text, setText] = useState(filter);
  useEffect(() => setText(filter), [filter]);
  return (
    <TextInput
      label="Sync filter"
      description="A remote-native query (e.g. an Airtable formula) limiting which rows sync — blank means every row (or the connected view, if one is set)."
      placeholder="status != 'Archived'"
      value={text}
      onChange={(e) => setText(e.currentTarget.value)}
      onBlur={() => text !== filter && onFilter?.(text)}
    />
  );
}

export function AgentSettingsDialog(props: {
  instructions: string;
  folder: string | null;
  chooseFolder?: (start: string) => Promise<string | null>;
  onClose: () => void;
  onSave: (instructions: string, folder: string | null) => void;
}) {
  const [text, setText] = useState(props.instructions);
  const [folder, setFolder] = useState(props.folder);
  return (
    <Modal opened onClose={props.onClose} title="Agent settings" centered size="md" classNames={{ content: 'dialog-panel list-settings-dialog' }}>
      <Stack gap="sm">
        {folder !== null && (
          <TextInput
            label="Attachments folder"
            description="Where an external agent puts the files it produces for this list's rows, in a sub-folder per row."
            readOnly
            value={folder}
            title={folder}
            rightSectionWidth={84}
            rightSection={
              <Button
                size="compact-xs"
                variant="default"
                onClick={() => void props.chooseFolder?.(folder).then((chosen) => chosen && setFolder(chosen))}
              >
                Choose…
              </Button>
            }
          />
        )}
        <Textarea
          label="Agent instructions"
          description="Sent to Claude Desktop by this list's rows' 'Send to Agent' action, followed by a line identifying the row"
          placeholder={DEFAULT_HANDOFF_INSTRUCTIONS}
          autosize
          minRows={6}
          data-autofocus
          value={text}
          onChange={(e) => setText(e.currentTarget.value)}
        />
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            Cancel
          </Button>
          <Button onClick={() => props.onSave(text, props.folder === null ? null : folder)}>Save</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
