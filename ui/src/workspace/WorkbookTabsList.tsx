// A workbook group's list of its documents: the way to one tab among many when the strip is wider
// than the window. A filter narrows a long list by name.
import { useState } from 'react';
import { Menu, TextInput } from '@mantine/core';
import { IconChevronDown, IconFileText, IconList } from '@tabler/icons-react';

export interface WorkbookTabEntry {
  id: string;
  name: string;
  kind: string | undefined;
  dirty: boolean;
}

// From this many documents on, the list opens with a filter field.
export const FILTER_FROM = 9;

export function filterEntries(entries: readonly WorkbookTabEntry[], query: string): WorkbookTabEntry[] {
  const q = query.trim().toLocaleLowerCase();
  return q === '' ? [...entries] : entries.filter((e) => e.name.toLocaleLowerCase().includes(q));
}

export function WorkbookTabsList({
  label,
  entries,
  activeTabId,
  onSelect,
}: {
  label: string;
  entries: readonly WorkbookTabEntry[];
  activeTabId: string | null;
  onSelect: (id: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const shown = filterEntries(entries, query);
  const name = `Documents of "${label}"`;
  return (
    <Menu
      opened={open}
      onChange={(next) => {
        setOpen(next);
        if (!next) setQuery('');
      }}
      position="bottom-start"
    >
      <Menu.Target>
        <button
          type="button"
          className="workbook-tabs-list-button"
          aria-label={name}
          // Drawn on the tab strip, which holds only tabs for assistive technology.
          aria-hidden
          tabIndex={-1}
          title={open ? undefined : `${name}: ${entries.length}`}
          onDoubleClick={(e) => e.stopPropagation()}
        >
          <IconChevronDown size={13} stroke={2} />
        </button>
      </Menu.Target>
      <Menu.Dropdown className="frame-menu workbook-tabs-list" aria-label={name}>
        {entries.length >= FILTER_FROM && (
          <TextInput
            size="xs"
            className="workbook-tabs-filter"
            placeholder="Find a document"
            aria-label="Find a document"
            data-autofocus
            value={query}
            onChange={(e) => setQuery(e.currentTarget.value)}
            onKeyDown={(e) => {
              // Enter opens the first match; the other keys stay in the field.
              if (e.key === 'Enter' && shown[0]) {
                onSelect(shown[0].id);
                setOpen(false);
                setQuery('');
              }
              if (e.key !== 'Escape') e.stopPropagation();
            }}
          />
        )}
        <div className="workbook-tabs-entries">
          {shown.map((entry) => (
            <Menu.Item
              key={entry.id}
              className={entry.id === activeTabId ? 'active' : undefined}
              aria-current={entry.id === activeTabId ? 'page' : undefined}
              leftSection={entry.kind === 'list' ? <IconList size={14} stroke={1.8} /> : <IconFileText size={14} stroke={1.8} />}
              rightSection={entry.dirty ? <span className="tab-dirty">*</span> : undefined}
              onClick={() => onSelect(entry.id)}
            >
              {entry.name}
            </Menu.Item>
          ))}
          {shown.length === 0 && <div className="workbook-tabs-none">No document matches.</div>}
        </div>
      </Menu.Dropdown>
    </Menu>
  );
}
