// The left pane's state: the rail mode, the settings selection and its expanded nodes, the narrow
// window's sidebar flag, and the pane width with its drag.
import { useCallback, useEffect, useState } from 'react';
import { LEFT_MODE_KEY, isLeftMode, type LeftMode } from './LeftRail';
import { SETTINGS_SELECTION_KEY, readSettingsSelection, type SettingsSelection } from './settings';
import { LEFT_PANE_WIDTH_KEY, clampPaneWidth, initialPaneWidth } from './paneWidth';
import { readLocal, writeLocal } from './storage';

export function useLeftPane(activeLibraryId: string | null) {
  const [mode, setModeState] = useState<string>(() => readLocal(LEFT_MODE_KEY) ?? 'files');
  const setMode = useCallback((next: LeftMode) => {
    writeLocal(LEFT_MODE_KEY, next);
    setModeState(next);
  }, []);

  // Narrow window: only one of the left pane and the content pane shows, after this flag.
  const [sidebarShown, setSidebarShown] = useState(true);
  const hideSidebar = useCallback(() => setSidebarShown(false), []);

  const [settingsSelection, setSettingsSelectionState] = useState<SettingsSelection>(() =>
    readSettingsSelection(readLocal(SETTINGS_SELECTION_KEY)),
  );
  const selectSettings = useCallback(
    (next: SettingsSelection) => {
      writeLocal(SETTINGS_SELECTION_KEY, JSON.stringify(next));
      setSettingsSelectionState(next);
      hideSidebar();
    },
    [hideSidebar],
  );
  const showAppSettings = useCallback(
    (category: string) => {
      selectSettings({ scope: 'app', category });
      setMode('settings');
    },
    [selectSettings, setMode],
  );
  const [expandedSettings, setExpandedSettings] = useState<ReadonlySet<string>>(
    () => new Set(['vorn', ...(activeLibraryId ? [activeLibraryId] : [])]),
  );
  const toggleSettingsNode = useCallback(
    (key: string) =>
      setExpandedSettings((prev) => {
        const next = new Set(prev);
        if (next.has(key)) next.delete(key);
        else next.add(key);
        return next;
      }),
    [],
  );
  const openLibrarySettings = useCallback(
    (id: string) => {
      selectSettings({ scope: 'library', libraryId: id, section: 'location' });
      setExpandedSettings((prev) => new Set([...prev, id]));
      setMode('settings');
    },
    [selectSettings, setMode],
  );

  const { paneWidth, resizing, startResize } = usePaneWidth();

  return {
    mode,
    validMode: isLeftMode(mode),
    setMode,
    sidebarShown,
    setSidebarShown,
    hideSidebar,
    settingsSelection,
    selectSettings,
    showAppSettings,
    expandedSettings,
    toggleSettingsNode,
    openLibrarySettings,
    paneWidth,
    resizing,
    startResize,
  };
}

export type LeftPaneState = ReturnType<typeof useLeftPane>;

// A mouse-down on the resizer starts a drag; every move sets the width, mouse-up stores it.
function usePaneWidth() {
  const [paneWidth, setPaneWidth] = useState(initialPaneWidth);
  const [resizing, setResizing] = useState(false);
  useEffect(() => {
    if (!resizing) return;
    let width = paneWidth;
    const move = (e: MouseEvent) => {
      width = clampPaneWidth(e.clientX);
      setPaneWidth(width);
    };
    const up = () => {
      setResizing(false);
      writeLocal(LEFT_PANE_WIDTH_KEY, String(width));
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [resizing]);
  const startResize = useCallback(() => setResizing(true), []);
  return { paneWidth, resizing, startResize };
}
