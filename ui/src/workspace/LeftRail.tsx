// The icon rail at the top of the left pane: five modes as buttons, three more in the "More views" menu.
import { useState, type ComponentType } from 'react';
import { ActionIcon, Menu, Tooltip } from '@mantine/core';
import { useDismissTogether } from '../menus';
import {
  IconBookmark,
  IconBuildingWarehouse,
  IconChecklist,
  IconDots,
  IconFiles,
  IconRoute,
  IconSearch,
  IconSettings,
  IconTemplate,
} from '@tabler/icons-react';

export type LeftMode = 'files' | 'tasks' | 'workflows' | 'bookmarks' | 'search' | 'templates' | 'libraries' | 'settings';

interface ModeSpec {
  id: LeftMode;
  label: string;
  icon: ComponentType<{ size?: number; stroke?: number }>;
}

export const RAIL_MODES: ModeSpec[] = [
  { id: 'files', label: 'Files', icon: IconFiles },
  { id: 'tasks', label: 'Tasks', icon: IconChecklist },
  { id: 'workflows', label: 'Workflows', icon: IconRoute },
  { id: 'bookmarks', label: 'Bookmarks', icon: IconBookmark },
  { id: 'search', label: 'Search', icon: IconSearch },
];

export const MORE_MODES: ModeSpec[] = [
  { id: 'templates', label: 'Templates', icon: IconTemplate },
  { id: 'libraries', label: 'Libraries', icon: IconBuildingWarehouse },
  { id: 'settings', label: 'Settings', icon: IconSettings },
];

export const LEFT_MODE_KEY = 'vorn.ui.leftMode';

export function isLeftMode(mode: string): mode is LeftMode {
  return [...RAIL_MODES, ...MORE_MODES].some((m) => m.id === mode);
}

export function LeftRail({ mode, onMode }: { mode: string; onMode: (mode: LeftMode) => void }) {
  const [open, setOpen] = useState(false);
  // The menu handles outside clicks itself; a resize or a scroll closes it with the other menus.
  useDismissTogether(open, () => setOpen(false), { mouseDown: false });
  const moreActive = open || MORE_MODES.some((m) => m.id === mode);
  return (
    <nav className="left-rail" aria-label="Views">
      {RAIL_MODES.map(({ id, label, icon: Icon }) => (
        <Tooltip key={id} label={label} position="bottom">
          <ActionIcon
            variant={mode === id ? 'light' : 'subtle'}
            className={`rail-button${mode === id ? ' active' : ''}`}
            aria-label={label}
            aria-pressed={mode === id}
            onClick={() => onMode(id)}
          >
            <Icon size={16} stroke={1.8} />
          </ActionIcon>
        </Tooltip>
      ))}
      <Menu opened={open} onChange={setOpen} position="bottom-end">
        <Menu.Target>
          <Tooltip label="More views" position="bottom" disabled={open}>
            <ActionIcon
              variant={moreActive ? 'light' : 'subtle'}
              className={`rail-button${moreActive ? ' active' : ''}`}
              aria-label="More views"
            >
              <IconDots size={16} stroke={1.8} />
            </ActionIcon>
          </Tooltip>
        </Menu.Target>
        <Menu.Dropdown className="frame-menu">
          {MORE_MODES.map(({ id, label, icon: Icon }) => (
            <Menu.Item
              key={id}
              leftSection={<Icon size={14} stroke={1.8} />}
              className={mode === id ? 'active' : undefined}
              onClick={() => {
                onMode(id);
                setOpen(false);
              }}
            >
              {label}
            </Menu.Item>
          ))}
        </Menu.Dropdown>
      </Menu>
    </nav>
  );
}
