// The e-mail notification link and the hand-off prompt of the row actions.
import { normalizeField, primaryFieldKey, textForm, type ListRow, type ListSchema, type Participant, type RelationTargets } from '../model';

export const DEFAULT_HANDOFF_INSTRUCTIONS =
  'For the identified Vorn row, read the task using the available MCP tools and complete all steps described in it. Update status when the task is started and completed.  Briefly note final results and any issues encountered as a row comment.';

const ONE_ADDRESS = /^[^\s@,;:<>()[\]"\\]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*$/;

/** Whether a text is exactly one e-mail address (no separators, no header-breaking characters). */
export function isSingleAddress(text: string): boolean {
  return ONE_ADDRESS.test(text);
}

export function notificationRecipients(
  rows: readonly ListRow[],
  schema: ListSchema,
  participants: readonly Participant[] = [],
  targets?: RelationTargets | null,
): string[] {
  const sources: { key: string; kind: 'relation' | 'direct' | 'participants' }[] = [];
  for (const [key, field] of Object.entries(schema.properties)) {
    const f = normalizeField(field);
    if (f.type === 'relation' && f.relation) sources.push({ key, kind: 'relation' });
    else if (f.format === 'email') sources.push({ key, kind: 'direct' });
    else if (f.optionsSource === 'participants') sources.push({ key, kind: 'participants' });
  }
  const out: string[] = [];
  const add = (v: unknown) => {
    if (typeof v !== 'string') return;
    const t = v.trim();
    if (t && !out.includes(t)) out.push(t);
  };
  for (const row of rows) {
    for (const s of sources) {
      const value = row[s.key];
      if (s.kind === 'direct') add(textForm(value));
      else if (s.kind === 'participants') {
        const ids = Array.isArray(value) ? value.map(textForm) : typeof value === 'string' && value ? [value] : [];
        for (const id of ids) add(participants.find((p) => p.id === id)?.email);
      } else {
        const rel = schema.properties[s.key].relation!;
        const target = targets?.[rel.targetDocumentId ?? rel.targetDocumentName ?? ''];
        if (!target) continue;
        const emailKey = Object.entries(target.schema.properties).find(([, f]) => normalizeField(f).format === 'email')?.[0];
        if (!emailKey) continue;
        for (const id of Array.isArray(value) ? value.map(textForm) : []) add(target.rows.find((r) => r.id === id)?.[emailKey]);
      }
    }
  }
  return out;
}

/** The mailto link; every address is encoded on its own, and values that are not one address are left out. */
export function notificationMailto(
  rows: readonly ListRow[],
  schema: ListSchema,
  opts: { documentName: string; workbookName?: string; participants?: readonly Participant[]; relationTargets?: RelationTargets | null },
): string {
  const recipients = notificationRecipients(rows, schema, opts.participants, opts.relationTargets).filter(isSingleAddress);
  const primary = primaryFieldKey(schema);
  const names = primary
    ? rows
        .map((r) => r[primary])
        .map((v) => (typeof v === 'string' && v.trim() ? v.trim() : typeof v === 'number' ? String(v) : ''))
        .filter(Boolean)
    : [];
  const subjectName = names.length ? names.join(', ') : opts.documentName;
  const subject = `FYI: Notification from Vorn regarding '${subjectName}'`;
  const body = opts.workbookName
    ? `Please review the subject item in workbook '${opts.workbookName}', list '${opts.documentName}'.`
    : `Please review the subject item in list '${opts.documentName}'.`;
  const [first = '', ...rest] = recipients;
  let url = `mailto:${encodeURIComponent(first)}?subject=${encodeURIComponent(subject)}`;
  if (rest.length) url += `&cc=${rest.map(encodeURIComponent).join(',')}`;
  return `${url}&body=${encodeURIComponent(body)}`;
}

export function handoffPrompt(schema: ListSchema, documentId: string | undefined, rowId: string): string {
  const instructions = (schema.agentHandoffInstructions ?? '').trim() || DEFAULT_HANDOFF_INSTRUCTIONS;
  return `${instructions}\n\ndocID: ${documentId ?? '(unknown)'}\nrowID: ${rowId}`;
}

export function handoffUrl(prompt: string): string {
  return `claude://claude.ai/new?q=${encodeURIComponent(prompt)}`;
}
