// Folder cells: the folder's state with an open or choose button; a link cell without the folder service.
import { memo, useCallback, useEffect, useState, type ReactNode } from 'react';
import { IconFolder, IconFolderOpen } from '@tabler/icons-react';
import { usePlatform, type FolderChooser } from '../../foundation';
import { LinkText } from './CellDisplay';
import {
  FolderListingCache,
  chooseFolderTitle,
  fileCountText,
  folderFromValue,
  isWebAddress,
  openFolderTitle,
  type FolderListing,
} from './folders';

const listings = new FolderListingCache();

/** The listing of a folder (none without a path or a folder service); refreshed when the window regains focus. */
export function useFolderListing(path: string | null | undefined, folders: FolderChooser | undefined) {
  const [state, setState] = useState<{ path: string; listing: FolderListing | null } | null>(() => {
    if (!path || !folders) return null;
    const hit = listings.cached(path, Date.now());
    return hit === undefined ? null : { path, listing: hit };
  });
  const load = useCallback(
    (fresh: boolean) => {
      if (!path || !folders) return () => {};
      let alive = true;
      if (fresh) listings.drop(path);
      void listings.fetch(path, folders, Date.now).then((listing) => {
        if (alive) setState({ path, listing });
      });
      return () => {
        alive = false;
      };
    },
    [path, folders],
  );
  useEffect(() => load(false), [load]);
  useEffect(() => {
    let stop = () => {};
    const onFocus = () => {
      stop();
      stop = load(true);
    };
    window.addEventListener('focus', onFocus);
    return () => {
      stop();
      window.removeEventListener('focus', onFocus);
    };
  }, [load]);
  const current = state && state.path === path ? state : null;
  return {
    listing: current?.listing ?? null,
    loading: !!path && !!folders && !current,
    refresh: () => void load(true),
  };
}

export interface FolderCellProps {
  value: unknown;
  /** The row's default folder under the list's attachments folder, used while the value is empty. */
  defaultFolder?: string | null;
  editing: boolean;
  /** The text editor shown while the cell edits. */
  editor: ReactNode;
  onEndEdit: () => void;
  onWrite: (path: string) => void;
}

/** A link cell: the link on one line; while editing, the text editor, ending the edit when the focus leaves. */
export function UrlCellView({ value, editing, editor, onEndEdit }: { value: unknown; editing: boolean; editor: ReactNode; onEndEdit: () => void }) {
  if (editing) {
    return (
      <div
        className="url-cell url-cell--editing"
        style={{ width: '100%' }}
        onBlur={(e) => {
          if (!e.currentTarget.contains(e.relatedTarget as Node | null)) onEndEdit();
        }}
      >
        {editor}
      </div>
    );
  }
  return (
    <div className="url-cell cell-display" style={{ whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis', lineHeight: '24px' }}>
      <LinkText value={value} />
    </div>
  );
}

export const FolderCell = memo(function FolderCell(props: FolderCellProps) {
  const { folders } = usePlatform();
  const asLink = !folders || isWebAddress(props.value) || props.editing;
  const chosen = folderFromValue(props.value);
  const path = asLink ? null : chosen || props.defaultFolder || null;
  const { listing, loading } = useFolderListing(path, asLink ? undefined : folders);
  if (asLink) return <UrlCellView value={props.value} editing={props.editing} editor={props.editor} onEndEdit={props.onEndEdit} />;
  if (path && loading) {
    return (
      <div className="folder-cell folder-cell--loading" style={{ opacity: 0.6 }}>
        …
      </div>
    );
  }
  const buttonStyle = { display: 'inline-flex', border: 'none', background: 'transparent', color: 'inherit', cursor: 'pointer', padding: 0 } as const;
  if (path && listing?.exists) {
    const title = openFolderTitle(listing, path);
    return (
      <div className="folder-cell" style={{ display: 'flex', alignItems: 'center', gap: 4, height: 24 }}>
        <button type="button" className="folder-cell-open" aria-label="Open folder" title={title} style={buttonStyle} onClick={() => void folders!.open(path)}>
          <IconFolderOpen size={16} aria-hidden="true" />
        </button>
        <span className="folder-cell-count" style={{ fontSize: 12 }}>
          {fileCountText(listing)}
        </span>
      </div>
    );
  }
  const hasValue = chosen !== '';
  return (
    <div className="folder-cell folder-cell--missing" style={{ display: 'flex', alignItems: 'center', height: 24 }}>
      <button
        type="button"
        className="folder-cell-choose"
        aria-label="Choose folder"
        title={chooseFolderTitle(hasValue, path ?? '')}
        style={buttonStyle}
        onClick={() => {
          void folders!.pick(path ?? undefined).then((picked) => {
            if (picked) props.onWrite(picked);
          });
        }}
      >
        <IconFolder size={16} aria-hidden="true" />
      </button>
    </div>
  );
});
