// The functions tables in America/New_York.
import { underTimeZone } from '../model/testZones';

await underTimeZone('America/New_York', () => import('./functions.cases'));
