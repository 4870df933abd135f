// Metadata patches of a list document (workflow flags, completion).
import { formatDateOnly } from '../model';
import type { DocumentPayload } from './types';

export function applyMetadataPatch(
  document: DocumentPayload,
  patch: Record<string, unknown>,
  now: Date,
): DocumentPayload {
  const before = document.metadata && typeof document.metadata === 'object' ? document.metadata : {};
  const metadata: Record<string, unknown> = { ...before };
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) delete metadata[key];
    else metadata[key] = value;
  }
  if (Object.prototype.hasOwnProperty.call(patch, 'complete') && !Object.prototype.hasOwnProperty.call(patch, 'completedAt')) {
    if (patch.complete === true && before.complete !== true) metadata.completedAt = formatDateOnly(now);
    else if (patch.complete === false) delete metadata.completedAt;
  }
  const next: DocumentPayload = { ...document };
  if (Object.keys(metadata).length === 0) delete next.metadata;
  else next.metadata = metadata;
  return next;
}
