// Picks a remote library's templates folder: browses the library's folders from its root.
import { useEffect, useState } from 'react';
import { Button, Modal } from '@mantine/core';
import { IconArrowUp, IconFolder } from '@tabler/icons-react';
import { errorText, type RemoteLibraryInfo } from '../foundation';
import type { InvokeFn } from '../workbooks/sessionManager';

export interface RemoteTemplatesFolderChooserProps {
  remote: RemoteLibraryInfo;
  onCancel(): void;
  onSelect(path: string): void;
  invoke: InvokeFn;
  requireAppDir(): Promise<string>;
}

interface Listing {
  path: string;
  loading: boolean;
  error: string | null;
  folders: { id: string; name: string }[];
}

const trimSlashes = (p: string) => p.replace(/^\/+|\/+$/g, '');

export function RemoteTemplatesFolderChooser(p: RemoteTemplatesFolderChooserProps) {
  const [listing, setListing] = useState<Listing>({ path: '', loading: true, error: null, folders: [] });
  const { path } = listing;
  useEffect(() => {
    let alive = true;
    void (async () => {
      try {
        const items = await p.invoke<{ id: string; name: string; kind: string }[]>('vorn_remote_list_items', {
          appDir: await p.requireAppDir(),
          remote: p.remote,
          path,
        });
        const collator = new Intl.Collator();
        const folders = items.filter((i) => i.kind === 'folder').sort((a, b) => collator.compare(a.name, b.name));
        if (alive) setListing({ path, loading: false, error: null, folders });
      } catch (error) {
        if (alive) setListing({ path, loading: false, error: errorText(error), folders: [] });
      }
    })();
    return () => {
      alive = false;
    };
    // The remote record is read when a folder is listed.
  }, [path]);
  const go = (next: string) => setListing({ path: next, loading: true, error: null, folders: [] });
  const parent = path.split('/').slice(0, -1).join('/');
  return (
    <Modal opened onClose={p.onCancel} title="Choose Templates Folder" centered size="sm">
      <div className="remote-folder-chooser">
        <div className="remote-folder-path">{path === '' ? 'Library root' : path}</div>
        {listing.error && <div className="remote-folder-error">{listing.error}</div>}
        <div className="remote-folder-list" role="listbox" aria-label="Folders">
          {path !== '' && (
            <button type="button" className="remote-folder-entry" onClick={() => go(parent)}>
              <IconArrowUp size={14} stroke={1.8} />
              ..
            </button>
          )}
          {listing.loading ? (
            <div className="remote-folder-note">Loading…</div>
          ) : (
            !listing.error &&
            (listing.folders.length === 0 ? (
              <div className="remote-folder-note">No subfolders here.</div>
            ) : (
              listing.folders.map((f) => (
                <button key={f.id} type="button" className="remote-folder-entry" onClick={() => go(trimSlashes(f.id))}>
                  <IconFolder size={14} stroke={1.8} />
                  {f.name}
                </button>
              ))
            ))
          )}
        </div>
        <div className="remote-folder-actions">
          <Button variant="default" size="xs" onClick={p.onCancel}>
            Cancel
          </Button>
          <Button size="xs" disabled={path === '' || listing.loading || listing.error !== null} onClick={() => p.onSelect(path)}>
            Use this folder
          </Button>
        </div>
      </div>
    </Modal>
  );
}
