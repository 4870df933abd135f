// The local day, for views grouped by it ("Today", "Overdue"): a component that uses it draws
// again when the day changes, also while nothing else happens (a panel left open over midnight).
import { useEffect, useState } from 'react';

// Checked again at most this long after the last check, so that a clock set or a time zone
// changed meanwhile is noticed within the hour.
const LONGEST_WAIT_MS = 3_600_000;

/** The milliseconds from `now` until just after the next local midnight. */
export function untilNextDay(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return Math.max(1_000, next.getTime() - now.getTime() + 250);
}

/** The local day of `now()` ("Sat Dec 19 2026"); the component draws again when it changes. */
export function useLocalDay(now: () => Date = () => new Date()): string {
  const [day, setDay] = useState(() => now().toDateString());
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const check = () => {
      const at = now();
      setDay(at.toDateString());
      clearTimeout(timer);
      timer = setTimeout(check, Math.min(untilNextDay(at), LONGEST_WAIT_MS));
    };
    check();
    // A machine that slept past midnight runs no timer on time.
    const onVisible = () => {
      if (document.visibilityState === 'visible') check();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
    // `now` is the clock, read on each check.
  }, []);
  return day;
}
