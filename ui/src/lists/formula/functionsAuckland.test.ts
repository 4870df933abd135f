// The functions tables in Pacific/Auckland.
import { underTimeZone } from '../model/testZones';

await underTimeZone('Pacific/Auckland', () => import('./functions.cases'));
