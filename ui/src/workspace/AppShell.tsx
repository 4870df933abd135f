// The page's single top component: the theme and date providers, the start-up screens and
// onboarding, then the workspace of the active library.
import { useEffect, useRef, useState } from 'react';
import { MantineProvider } from '@mantine/core';
import { DatesProvider } from '@mantine/dates';
import { isDesktopShell, readBookmarks, usePlatform, writeBookmarks } from '../foundation';
import { frameTheme, useTheme } from '../theme';
import { PhoneScreens, usePhoneLibraryFlow, useLibraries } from '../libraries';
import { BookmarksStore } from '../bookmarks';
import { ExternalInterfaceNotice } from '../integrations/ExternalInterfaceNotice';
import { RootScreen } from './RootScreen';
import { createWorkbookServices } from '../workbooks/services';
import { Workspace } from './Workspace';
import type { PendingBookmark } from './bookmarkNavigation';

export { clampPaneWidth } from './paneWidth';

export function AppShell() {
  const { theme, toggleTheme } = useTheme();
  return (
    <MantineProvider forceColorScheme={theme} theme={frameTheme}>
      <span data-testid="shell-mode" hidden>
        {isDesktopShell() ? 'desktop shell' : 'plain browser'}
      </span>
      {/* Date pickers start their weeks on Sunday. */}
      <DatesProvider settings={{ firstDayOfWeek: 0 }}>
        <AppRoot theme={theme} onToggleTheme={toggleTheme} />
      </DatesProvider>
    </MantineProvider>
  );
}

function AppRoot({ theme, onToggleTheme }: { theme: 'light' | 'dark'; onToggleTheme: () => void }) {
  const libs = useLibraries();
  const { store } = libs;
  const activeIdRef = useRef<string | null>(null);
  activeIdRef.current = libs.activeLibraryId;
  const [bookmarks] = useState(
    () => new BookmarksStore({ read: readBookmarks, write: writeBookmarks }, () => activeIdRef.current),
  );
  const [pendingBookmark] = useState<PendingBookmark>(() => ({ current: null }));
  // Read once the registry is loaded: by then the application directory exists.
  useEffect(() => {
    if (libs.libraryPathLoaded) bookmarks.load().catch((error) => console.warn('Could not read the bookmarks:', error));
  }, [libs.libraryPathLoaded, bookmarks]);
  const phone = usePhoneLibraryFlow(store, usePlatform().isMobile);
  // Open workbooks belong to the window, not to one library's workspace.
  const [workbooks] = useState(createWorkbookServices);
  return (
    <>
      <RootScreen libs={libs} phone={phone}>
        {/* A new library or folder starts a new workspace: tabs of one library never resolve in another. */}
        <Workspace
          key={`${libs.activeLibraryId}|${libs.libraryPath}`}
          libs={libs}
          bookmarks={bookmarks}
          pendingBookmark={pendingBookmark}
          workbooks={workbooks}
          theme={theme}
          onToggleTheme={onToggleTheme}
          onAddPhoneLibrary={phone.startAddLibrary}
        />
      </RootScreen>
      <PhoneScreens flow={phone} />
      <ExternalInterfaceNotice />
    </>
  );
}
