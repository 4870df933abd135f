// The rowPipeline tables in Pacific/Auckland.
import { underTimeZone } from '../model/testZones';

await underTimeZone('Pacific/Auckland', () => import('./rowPipeline.cases'));
