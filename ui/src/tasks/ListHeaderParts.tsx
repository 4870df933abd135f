// What tasks and workflows add to a list's header: the workflow summary beside the list's name,
// and the two switches (workflow tracking, the tasks panel) behind the list's settings button.
import { useState } from 'react';
import { ActionIcon, Checkbox, Popover, Tooltip } from '@mantine/core';
import { IconSettings } from '@tabler/icons-react';
import './tasks.css';

export interface ListSwitchesProps {
  isWorkflow: boolean;
  isTaskList: boolean;
  // Why neither can be turned on (an encrypted workbook); a workflow can always be turned off.
  reason: string | null;
  onToggleWorkflow(): void;
  onToggleTaskList(): void;
}

export function ListSettingsSwitches(p: ListSwitchesProps) {
  const [open, setOpen] = useState(false);
  return (
    <Popover opened={open} onChange={setOpen} position="bottom-end" width={280} closeOnEscape withinPortal shadow="md">
      <Popover.Target>
        <Tooltip label="List settings" disabled={open}>
          <ActionIcon
            variant="subtle"
            className={`list-settings-button${p.isWorkflow || p.isTaskList ? ' active' : ''}`}
            aria-label="List settings"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
          >
            <IconSettings size={18} stroke={1.8} />
          </ActionIcon>
        </Tooltip>
      </Popover.Target>
      <Popover.Dropdown className="list-settings-popover">
        <div className="list-settings-heading">List settings</div>
        <Checkbox
          size="xs"
          label="Track this list as a workflow"
          description={p.reason ?? 'Shows progress here and in the Workflows panel.'}
          checked={p.isWorkflow}
          disabled={p.reason !== null && !p.isWorkflow}
          onChange={p.onToggleWorkflow}
        />
        <Checkbox
          size="xs"
          label="Show list in Tasks panel"
          description={p.reason ?? undefined}
          checked={p.isTaskList}
          disabled={p.reason !== null && !p.isTaskList}
          onChange={p.onToggleTaskList}
        />
      </Popover.Dropdown>
    </Popover>
  );
}

