// "Saved" shown for a moment after a save, and a page's reading of its settings once shown.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../foundation';

export const SAVED_FLASH_MS = 1500;

export function useSavedFlash(): [boolean, () => void] {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const flash = () => {
    if (timer.current) clearTimeout(timer.current);
    setShown(true);
    timer.current = setTimeout(() => setShown(false), SAVED_FLASH_MS);
  };
  return [shown, flash];
}

// The settings as the page first reads them; null until answered. A failing read shows its text.
export function useLoaded<T>(load: () => Promise<T>): { value: T | null; error: string | null } {
  const [state, setState] = useState<{ value: T | null; error: string | null }>({ value: null, error: null });
  const loader = useRef(load);
  useEffect(() => {
    let alive = true;
    loader
      .current()
      .then((value) => alive && setState({ value, error: null }))
      .catch((error) => alive && setState({ value: null, error: errorText(error) }));
    return () => {
      alive = false;
    };
  }, []);
  return state;
}
