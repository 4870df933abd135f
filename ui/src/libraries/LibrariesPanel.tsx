// The left pane's "libraries" mode: the registered libraries and the buttons that add one.
import { useRef, type MouseEvent } from 'react';
import { ActionIcon, Tooltip } from '@mantine/core';
import { IconCloudPlus, IconFolderCog, IconPlus, IconSettings } from '@tabler/icons-react';
import { useDelegatedLongPress, type Library } from '../foundation';

export interface LibrariesPanelProps {
  libraries: Library[];
  activeLibraryId: string | null;
  desktopShell: boolean;
  onSwitch: (id: string) => void;
  onContextMenu: (event: { clientX: number; clientY: number; preventDefault?: () => void }, id: string) => void;
  onAdd: () => void;
  onAddSharePoint?: () => void;
  onOpenSettings: (id: string) => void;
}

export function LibrariesPanel(props: LibrariesPanelProps) {
  const { libraries, desktopShell, onAdd, onAddSharePoint } = props;
  return (
    <div className="libraries-panel">
      <div className="pane-toolbar">
        <h3>Libraries</h3>
        {desktopShell && (
          <div className="pane-toolbar-actions">
            <Tooltip label="New library">
              <ActionIcon variant="subtle" aria-label="New library" title="New library" onClick={onAdd}>
                <IconPlus size={14} stroke={1.8} />
              </ActionIcon>
            </Tooltip>
            {onAddSharePoint && (
              <Tooltip label="Connect SharePoint library">
                <ActionIcon
                  variant="subtle"
                  aria-label="Connect SharePoint library"
                  title="Connect SharePoint library"
                  onClick={onAddSharePoint}
                >
                  <IconCloudPlus size={14} stroke={1.8} />
                </ActionIcon>
              </Tooltip>
            )}
          </div>
        )}
      </div>
      {libraries.length === 0 ? (
        <p className="pane-empty">No libraries yet. Add one to link a folder of notes and lists.</p>
      ) : (
        <LibraryRows {...props} />
      )}
    </div>
  );
}

function LibraryRows({ libraries, activeLibraryId, onSwitch, onContextMenu, onOpenSettings }: LibrariesPanelProps) {
  const container = useRef<HTMLDivElement>(null);
  useDelegatedLongPress(container, 'data-library-id', (id, point) =>
    onContextMenu({ clientX: point.clientX, clientY: point.clientY }, id),
  );
  return (
    <div className="libraries-list" role="list" aria-label="Libraries" ref={container}>
      {libraries.map((library) => (
        <div
          key={library.id}
          className={`file-tree-node file-tree-document${library.id === activeLibraryId ? ' active' : ''}`}
          title={library.path}
          data-library-id={library.id}
          // An entry of the list that holds its own settings button: not a button itself.
          role="listitem"
          aria-current={library.id === activeLibraryId ? 'true' : undefined}
          tabIndex={0}
          onClick={() => onSwitch(library.id)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') onSwitch(library.id);
          }}
          onContextMenu={(e: MouseEvent) => {
            e.preventDefault();
            onContextMenu(e, library.id);
          }}
        >
          <IconFolderCog size={14} stroke={1.8} />
          <span className="file-tree-label">{library.name}</span>
          <ActionIcon
            size="sm"
            variant="subtle"
            title="Library settings"
            aria-label={`${library.name} settings`}
            onClick={(e) => {
              e.stopPropagation();
              onOpenSettings(library.id);
            }}
          >
            <IconSettings size={14} stroke={1.8} />
          </ActionIcon>
        </div>
      ))}
    </div>
  );
}
