import { useMemo } from 'react';
import { IconBookmarkOff, IconDownload, IconFileText, IconFolder, IconUpload } from '@tabler/icons-react';
import type { Bookmark } from '../foundation';
import { shownTitle, sortedForPanel } from './bookmarks';

export interface BookmarksPanelProps {
  bookmarks: readonly Bookmark[];
  titleById: ReadonlyMap<string, string>;
  activeTabId: string | null;
  onSelect(bookmark: Bookmark): void;
  onRemove(bookmarkId: string): void;
  onExport(): void;
  onImport(): void;
}

export function BookmarksPanel(p: BookmarksPanelProps) {
  const rows = useMemo(() => sortedForPanel(p.bookmarks, p.titleById), [p.bookmarks, p.titleById]);
  return (
    <div className="bookmarks-panel">
      <div className="panel-toolbar">
        <span className="panel-heading">Bookmarks</span>
        <button type="button" className="icon-button" title="Export bookmarks" aria-label="Export bookmarks" onClick={p.onExport}>
          <IconDownload size={15} />
        </button>
        <button type="button" className="icon-button" title="Import bookmarks" aria-label="Import bookmarks" onClick={p.onImport}>
          <IconUpload size={15} />
        </button>
      </div>
      {rows.length === 0 ? (
        <div className="file-tree-empty">Right-click a file and choose "Bookmark" to add it here.</div>
      ) : (
        rows.map((b) => {
          const folder = b.targetKind === 'folder';
          const active = !folder && b.targetPath === p.activeTabId;
          return (
            <div
              key={b.id}
              className={`file-tree-node file-tree-document bookmark-row${active ? ' active' : ''}`}
              onClick={() => p.onSelect(b)}
            >
              {folder ? <IconFolder size={15} /> : <IconFileText size={15} />}
              <span className="file-tree-label">{shownTitle(b, p.titleById)}</span>
              <button
                type="button"
                className="bookmark-remove"
                title="Remove bookmark"
                aria-label="Remove bookmark"
                onClick={(e) => {
                  e.stopPropagation();
                  p.onRemove(b.id);
                }}
              >
                <IconBookmarkOff size={14} />
              </button>
            </div>
          );
        })
      )}
    </div>
  );
}
