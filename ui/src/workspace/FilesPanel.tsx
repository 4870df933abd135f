// Stand-in for the explorer tree until it lands: the loaded items, one row each. A click opens a
// preview tab, a double click opens the document pinned.
import { IconBook2, IconFileText, IconList } from '@tabler/icons-react';
import type { LibraryItem } from '../libraries';

export interface FilesPanelProps {
  items: LibraryItem[];
  activeTabId: string | null;
  tabDirty: Record<string, boolean>;
  onSelectItem: (item: LibraryItem) => void;
  onOpenItem: (item: LibraryItem) => void;
}

export function FilesPanel({ items, activeTabId, tabDirty, onSelectItem, onOpenItem }: FilesPanelProps) {
  const documents = items.filter((item) => item.kind !== 'folder');
  if (documents.length === 0) return <p className="pane-empty">This library is empty.</p>;
  return (
    <div className="file-tree" role="tree" aria-label="Files">
      {documents.map((item) => (
        <div
          key={item.id}
          role="treeitem"
          aria-selected={item.id === activeTabId}
          tabIndex={0}
          className={`file-tree-node file-tree-document${item.id === activeTabId ? ' active' : ''}`}
          data-item-id={item.id}
          title={item.id}
          onClick={() => onSelectItem(item)}
          onDoubleClick={() => onOpenItem(item)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') onOpenItem(item);
          }}
        >
          {item.kind === 'list' ? (
            <IconList size={14} stroke={1.8} />
          ) : item.kind === 'workbook' ? (
            <IconBook2 size={14} stroke={1.8} />
          ) : (
            <IconFileText size={14} stroke={1.8} />
          )}
          <span className="file-tree-label">{item.name}</span>
          {tabDirty[item.id] && <span className="tab-dirty">*</span>}
        </div>
      ))}
    </div>
  );
}
