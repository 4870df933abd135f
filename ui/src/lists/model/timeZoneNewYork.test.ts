// Dates, times, durations, recurrence and coercion tables in America/New_York.
import { underTimeZone } from './testZones';

await underTimeZone('America/New_York', async () => {
  await import('./dates.cases');
  await import('./recurrence.cases');
  await import('./values.cases');
});
