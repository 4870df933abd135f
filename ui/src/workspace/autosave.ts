// The autosave timer: every minute while the flag is on, restarted when the flag or the active tab
// changes. The tick reads its surroundings through a reference, so it always sees the latest state.
import { useEffect, useRef } from 'react';
import { AUTOSAVE_INTERVAL_MS, autosaveTick, type AutosaveDeps } from './saveFlows';

export function useAutosave(enabled: boolean, activeTabId: string | null, deps: AutosaveDeps): void {
  const latest = useRef(deps);
  useEffect(() => {
    latest.current = deps;
  });
  useEffect(() => {
    if (!enabled) return;
    const timer = setInterval(() => void autosaveTick(latest.current), AUTOSAVE_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [enabled, activeTabId]);
}
