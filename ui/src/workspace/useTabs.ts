// React state around the tab state machine, with a reference that always holds the latest value
// (timers and window events read it) and the stored open list.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ACTIVE_TAB_ID_KEY, OPEN_TAB_IDS_KEY, emptyTabs, type TabsData } from '../tabs';
import { writeLocal } from './storage';

export function useTabs() {
  const [tabs, setTabs] = useState<TabsData>(emptyTabs);
  const latest = useRef<TabsData>(emptyTabs);
  const [persistAllowed, setPersistAllowed] = useState(false);

  const update = useCallback((change: (state: TabsData) => TabsData) => {
    const next = change(latest.current);
    latest.current = next;
    setTabs(next);
    return next;
  }, []);

  useEffect(() => {
    if (persistAllowed) writeLocal(OPEN_TAB_IDS_KEY, JSON.stringify(tabs.openTabIds));
  }, [persistAllowed, tabs.openTabIds]);

  useEffect(() => {
    if (persistAllowed && tabs.activeTabId !== null) writeLocal(ACTIVE_TAB_ID_KEY, tabs.activeTabId);
  }, [persistAllowed, tabs.activeTabId]);

  const allowPersistingOpenTabIds = useCallback(() => setPersistAllowed(true), []);
  const reset = useCallback(() => {
    update(() => emptyTabs);
  }, [update]);

  return { tabs, latest, update, allowPersistingOpenTabIds, reset };
}
