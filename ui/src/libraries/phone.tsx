// The phone build's library screens: where files live on first start, the permission to use a
// folder of the device, and a folder browser. The desktop program never shows them.
import { useCallback, useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { Button, Card, Group, Stack, Text, TextInput, Title } from '@mantine/core';
import { IconArrowUp, IconFolder } from '@tabler/icons-react';
import {
  errorText,
  getDocumentsDir,
  getExternalStorageRoot,
  hasStoragePermission,
  listFiles,
  requestStoragePermission,
  showAlert,
} from '../foundation';
import {
  NO_STORAGE,
  NO_STORAGE_IN_APP,
  StoragePermissionWatcher,
  folderLabel,
  isAtRoot,
  joinFolder,
  parentWithin,
  startFolder,
  subfolderNames,
  type FileEntry,
} from './mobileFolders';
import type { LibrariesStore } from './librariesStore';

// `active` false (the desktop program) asks nothing.
export function useStoragePermission(active = true): {
  granted: boolean;
  waiting: boolean;
  request: (onGranted: () => void) => void;
  cancel: () => void;
} {
  const [watcher] = useState(
    () =>
      new StoragePermissionWatcher({
        has: hasStoragePermission,
        request: requestStoragePermission,
        alert: showAlert,
        errorText,
      }),
  );
  const snapshot = useSyncExternalStore(watcher.subscribe, () => `${watcher.granted}|${watcher.waiting}`);
  useEffect(() => {
    if (!active) return;
    void watcher.check();
    const recheck = () => {
      if (watcher.waiting && document.visibilityState !== 'hidden') void watcher.check();
    };
    document.addEventListener('visibilitychange', recheck);
    window.addEventListener('focus', recheck);
    return () => {
      document.removeEventListener('visibilitychange', recheck);
      window.removeEventListener('focus', recheck);
      watcher.stopWaiting();
    };
  }, [watcher, active]);
  const [granted, waiting] = snapshot.split('|').map((v) => v === 'true');
  return { granted, waiting, request: (cb) => void watcher.request(cb), cancel: watcher.stopWaiting };
}

function PhoneCard({ children }: { children: ReactNode }) {
  return (
    <div className="workspace-gate phone-screen">
      <Card className="workspace-picker" padding="xl" withBorder>
        <Stack gap="md">{children}</Stack>
      </Card>
    </div>
  );
}

export function MobileStorageChoice({ onInApp, onDeviceFolder, waiting }: { onInApp(): void; onDeviceFolder(): void; waiting: boolean }) {
  return (
    <PhoneCard>
      <Title order={2}>Where should Vorn keep your files?</Title>
      <Button onClick={onInApp}>Inside the app</Button>
      <Button variant="default" loading={waiting} onClick={onDeviceFolder}>
        A folder on this device
      </Button>
    </PhoneCard>
  );
}

export function MobileLibraryPermission({ onOpenSettings, onCancel, waiting }: { onOpenSettings(): void; onCancel(): void; waiting: boolean }) {
  return (
    <PhoneCard>
      <Title order={2}>Choose a folder for the new library</Title>
      <Group justify="flex-end">
        <Button variant="default" onClick={onCancel}>
          Cancel
        </Button>
        <Button loading={waiting} onClick={onOpenSettings}>
          Open Settings
        </Button>
      </Group>
    </PhoneCard>
  );
}

export interface MobileFolderBrowserProps {
  rootPath: string;
  initialPath?: string | null;
  onCancel(): void;
  onSelect(path: string): void;
  // The listing of a folder (the shell's file list by default).
  list?: (path: string) => Promise<FileEntry[]>;
}

type Listing = { state: 'loading' } | { state: 'done'; names: string[] } | { state: 'failed'; text: string };

export function MobileFolderBrowser({ rootPath, initialPath, onCancel, onSelect, list = listFiles<FileEntry> }: MobileFolderBrowserProps) {
  const [path, setPath] = useState(() => startFolder(rootPath, initialPath));
  const [listing, setListing] = useState<Listing>({ state: 'loading' });
  const [naming, setNaming] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    setListing({ state: 'loading' });
    list(path).then(
      (entries) => alive && setListing({ state: 'done', names: subfolderNames(entries) }),
      (error) => alive && setListing({ state: 'failed', text: errorText(error) }),
    );
    return () => {
      alive = false;
    };
  }, [path, list]);
  const newName = naming?.trim() ?? '';
  return (
    <PhoneCard>
      <Title order={2}>Choose a folder</Title>
      <Text size="sm" c="dimmed" className="workspace-picker-path">
        {path}
      </Text>
      <div className="phone-folder-list" role="list">
        {!isAtRoot(path, rootPath) && (
          <button type="button" role="listitem" className="file-tree-node" onClick={() => setPath(parentWithin(path, rootPath))}>
            <IconArrowUp size={14} stroke={1.8} />
            <span>..</span>
          </button>
        )}
        {listing.state === 'loading' && <Text size="sm">Loading…</Text>}
        {listing.state === 'failed' && <Text size="sm">{listing.text}</Text>}
        {listing.state === 'done' && listing.names.length === 0 && <Text size="sm">No subfolders here.</Text>}
        {listing.state === 'done' &&
          listing.names.map((name) => (
            <button key={name} type="button" role="listitem" className="file-tree-node" onClick={() => setPath(joinFolder(path, name))}>
              <IconFolder size={14} stroke={1.8} />
              <span>{name}</span>
            </button>
          ))}
      </div>
      {naming === null ? (
        <Button variant="subtle" onClick={() => setNaming('')}>
          New folder here
        </Button>
      ) : (
        <Group gap="xs" align="end">
          <TextInput label="Folder name" value={naming} autoFocus onChange={(e) => setNaming(e.currentTarget.value)} />
          <Button disabled={newName === ''} onClick={() => onSelect(joinFolder(path, newName))}>
            Create &amp; use
          </Button>
        </Group>
      )}
      <Group justify="flex-end">
        <Button variant="default" onClick={onCancel}>
          Cancel
        </Button>
        <Button onClick={() => onSelect(path)}>{`Use "${folderLabel(path)}"`}</Button>
      </Group>
    </PhoneCard>
  );
}

type PhoneScreen =
  | { kind: 'none' }
  | { kind: 'permission' }
  | { kind: 'browser'; rootPath: string; initialPath: string | null; purpose: 'first' | 'add' };

// The phone's library flows for the application root: the first-start choice and adding a library.
export function usePhoneLibraryFlow(store: LibrariesStore, isPhone: boolean) {
  const permission = useStoragePermission(isPhone);
  const [screen, setScreen] = useState<PhoneScreen>({ kind: 'none' });

  const run = useCallback((what: string, action: () => Promise<void>) => {
    action().catch((error) => showAlert(`${what}${errorText(error)}`));
  }, []);

  const openBrowser = useCallback(
    async (purpose: 'first' | 'add') => {
      const root = await getExternalStorageRoot().catch(() => null);
      if (!root) {
        if (purpose === 'first') {
          showAlert(NO_STORAGE_IN_APP);
          run('Failed to create library: ', () => store.createMobileLibrary(null));
        } else {
          showAlert(NO_STORAGE);
        }
        setScreen({ kind: 'none' });
        return;
      }
      const documents = await getDocumentsDir().catch(() => null);
      setScreen({ kind: 'browser', rootPath: root, initialPath: documents, purpose });
    },
    [store, run],
  );

  const chooseDeviceFolder = () => {
    if (permission.granted) void openBrowser('first');
    else permission.request(() => void openBrowser('first'));
  };
  const startAddLibrary = () => {
    if (permission.granted) void openBrowser('add');
    else setScreen({ kind: 'permission' });
  };
  const select = (path: string) => {
    const purpose = screen.kind === 'browser' ? screen.purpose : 'add';
    setScreen({ kind: 'none' });
    if (purpose === 'first') run('Failed to create library: ', () => store.createMobileLibrary(path));
    else run('Failed to add library: ', () => store.addLibraryAtPath(path));
  };

  return {
    screen,
    waiting: permission.waiting,
    chooseInApp: () => run('Failed to create library: ', () => store.createMobileLibrary(null)),
    chooseDeviceFolder,
    startAddLibrary,
    requestPermission: () => permission.request(() => void openBrowser('add')),
    cancel: () => {
      permission.cancel();
      setScreen({ kind: 'none' });
    },
    select,
  };
}

export type PhoneLibraryFlow = ReturnType<typeof usePhoneLibraryFlow>;

// The flow's current screen, drawn over whatever the root shows; nothing while none is open.
export function PhoneScreens({ flow }: { flow: PhoneLibraryFlow }) {
  const { screen } = flow;
  if (screen.kind === 'none') return null;
  return (
    <div className="phone-overlay">
      {screen.kind === 'permission' ? (
        <MobileLibraryPermission onOpenSettings={flow.requestPermission} onCancel={flow.cancel} waiting={flow.waiting} />
      ) : (
        <MobileFolderBrowser
          rootPath={screen.rootPath}
          initialPath={screen.initialPath}
          onCancel={flow.cancel}
          onSelect={flow.select}
        />
      )}
    </div>
  );
}
