// A view bar button that opens a settings panel for the calendar or cross-tab presentation.
import { useState, type ReactNode } from 'react';
import { Popover, UnstyledButton } from '@mantine/core';

export interface SettingsButtonProps {
  icon: ReactNode;
  text: string;
  title: string;
  label: string;
  width: number;
  header: string;
  /** On a mobile host the button shows its icon alone. */
  mobile?: boolean;
  children: ReactNode;
}

export function SettingsButton(props: SettingsButtonProps) {
  const [opened, setOpened] = useState(false);
  return (
    <Popover opened={opened} onChange={setOpened} width={props.width} position="bottom-start" shadow="md" closeOnEscape trapFocus={false}>
      <Popover.Target>
        <UnstyledButton
          className="view-bar-button"
          aria-label={props.label}
          aria-expanded={opened}
          title={props.title}
          onClick={() => setOpened((o) => !o)}
          style={{ display: 'inline-flex', alignItems: 'center', gap: 4, fontSize: 13 }}
        >
          {props.icon}
          {!props.mobile && props.text}
        </UnstyledButton>
      </Popover.Target>
      <Popover.Dropdown className="view-bar-panel">
        <div className="view-bar-panel-header" style={{ fontWeight: 600, marginBottom: 8 }}>
          {props.header}
        </div>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>{props.children}</div>
      </Popover.Dropdown>
    </Popover>
  );
}
