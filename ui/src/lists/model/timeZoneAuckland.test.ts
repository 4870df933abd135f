// Dates, times, durations, recurrence and coercion tables in Pacific/Auckland.
import { underTimeZone } from './testZones';

await underTimeZone('Pacific/Auckland', async () => {
  await import('./dates.cases');
  await import('./recurrence.cases');
  await import('./values.cases');
});
