// Turning workflow tracking on and off in a list document's metadata.
import { applyMetadataPatch } from '../lists/document/metadata';
import type { DocumentPayload } from '../lists/document/types';
import { formatDateOnly } from '../lists/model';
import { isWorkflowDocument } from './repository';

/** Tracking off drops the kind; tracking on sets it, and dates the start today when it has none. */
export function toggledWorkflowDocument(document: DocumentPayload, now: Date): DocumentPayload {
  if (isWorkflowDocument(document)) return applyMetadataPatch(document, { kind: undefined }, now);
  const metadata = (document.metadata ?? {}) as Record<string, unknown>;
  const patch: Record<string, unknown> = { kind: 'workflow' };
  if (!('start' in metadata)) patch.start = formatDateOnly(now);
  return applyMetadataPatch(document, patch, now);
}
