// Runs a module of test tables with the process in a given time zone.
import { afterAll } from 'vitest';

/**
 * Switches the zone before the tables load, so that dates built while collecting them are local to it,
 * and restores it after the file.
 */
export async function underTimeZone(zone: string, load: () => Promise<unknown>): Promise<void> {
  const previous = process.env.TZ;
  process.env.TZ = zone;
  // A runtime that ignores the change would run the tables in the wrong zone unnoticed.
  const active = Intl.DateTimeFormat().resolvedOptions().timeZone;
  if (active !== zone) throw new Error(`Time zone ${zone} did not take effect (still ${active}).`);
  afterAll(() => {
    if (previous === undefined) delete process.env.TZ;
    else process.env.TZ = previous;
  });
  await load();
}
