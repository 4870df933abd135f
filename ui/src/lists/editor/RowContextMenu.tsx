// The row context menu: opened at the pointer (kept inside the window), above other content.
import type { ReactNode } from 'react';
import { Menu } from '@mantine/core';
import './editor.css';

export interface RowMenuItem {
  action: string;
  label: string;
  disabled?: boolean;
  danger?: boolean;
}

/** Items with a null between groups that a separator divides. */
export function RowContextMenu(props: { x: number; y: number; items: readonly (RowMenuItem | null)[]; onPick: (action: string) => void; onClose: () => void }): ReactNode {
  return (
    <Menu
      opened
      onChange={(open) => {
        if (!open) props.onClose();
      }}
      position="bottom-start"
      offset={0}
      zIndex={1000}
      width={220}
      shadow="md"
      withinPortal
      returnFocus={false}
      transitionProps={{ duration: 0 }}
    >
      <Menu.Target>
        <div className="row-context-menu-anchor" style={{ position: 'fixed', left: props.x, top: props.y, width: 0, height: 0 }} />
      </Menu.Target>
      <Menu.Dropdown className="row-context-menu">
        {props.items.map((item, i) =>
          item ? (
            <Menu.Item key={item.action} disabled={item.disabled} color={item.danger ? 'red' : undefined} className={item.danger ? 'row-context-menu-danger' : undefined} onClick={() => props.onPick(item.action)}>
              {item.label}
            </Menu.Item>
          ) : (
            <Menu.Divider key={`divider-${i}`} />
          ),
        )}
      </Menu.Dropdown>
    </Menu>
  );
}
