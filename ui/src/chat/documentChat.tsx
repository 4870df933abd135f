// The chat as the document surfaces host it: one open flag for the application, the save check
// before a request, and the suggestion filed for review (a note's new text, a list's new rows).
import { useCallback, useMemo, useRef, useState } from 'react';
import { confirmAction, invokeCommand } from '../foundation';
import type { DocumentPayload } from '../libraries';
import type { ListRow, ListSchema, RelationTargets } from '../lists/model';
import { listAsChatCsv, rowsFromChatReply } from './chatText';
import { ChatPanel } from './ChatPanel';
import type { ChatSelection } from './useChatSession';

export const ASK_SAVE_TEXT = 'This document has unsaved changes. Save now to continue?';
export const NO_TABLE_IN_REPLY = "Couldn't read a table out of that reply — nothing was submitted.";
export const NOT_REVIEWABLE = 'Suggestions can be reviewed only for a document of a library or an open workbook.';
export const LIST_CHAT_HINT =
  'Ask for a change to this list — select rows first to scope it to them, or paste text and click Add row. The reply comes back as row edits you review before anything is applied.';

export interface ListChatContext {
  schema: ListSchema;
  rows: readonly ListRow[];
  relationTargets?: RelationTargets | null;
  selectedIds: readonly string[];
}

export interface DocumentChatHost {
  open: boolean;
  toggle(): void;
  close(): void;
  ensureSaved(): Promise<boolean>;
  submitNote(markdown: string): Promise<void>;
  submitList(reply: string, options: { rowScoped: boolean }, list: ListChatContext): Promise<void>;
}

// The rows a list reply proposes: scoped replies change the rows they name and add new ones;
// a whole-list reply is the new row set.
export function proposedListRows(reply: string, options: { rowScoped: boolean }, list: ListChatContext, newId?: () => string): ListRow[] {
  const parsed = rowsFromChatReply(list.schema, reply, list.rows, list.relationTargets, newId);
  if (parsed.length === 0) throw new Error(NO_TABLE_IN_REPLY);
  if (list.selectedIds.length === 0 && !options.rowScoped) return parsed;
  const byId = new Map(parsed.map((row) => [String(row.id), row]));
  const kept = list.rows.map((row) => byId.get(String(row.id)) ?? row);
  const known = new Set(list.rows.map((row) => String(row.id)));
  return [...kept, ...parsed.filter((row) => !known.has(String(row.id)))];
}

export interface DocumentChatDeps {
  // Where the active document's proposals are filed, when it has such a place.
  target: { basePath: string; docId: string } | null;
  libraryId: string | null;
  draft(): DocumentPayload | undefined;
  isDirty(): boolean;
  saveActiveDocument(): Promise<boolean>;
  openReview(): Promise<void>;
}

export function useDocumentChat(deps: DocumentChatDeps): DocumentChatHost {
  const [open, setOpen] = useState(false);
  const live = useRef(deps);
  live.current = deps;
  const submit = useCallback(async (change: (draft: DocumentPayload) => DocumentPayload) => {
    const d = live.current;
    const draft = d.draft();
    if (!d.target || !d.libraryId || !draft) throw new Error(NOT_REVIEWABLE);
    await invokeCommand('vorn_submit_document_update', {
      libraryPath: d.target.basePath,
      libraryId: d.libraryId,
      id: d.target.docId,
      document: change(draft),
      source: 'Chat',
    });
    await d.openReview();
  }, []);
  const ensureSaved = useCallback(async () => {
    const d = live.current;
    if (!d.draft()) return false;
    if (!d.isDirty()) return true;
    const save = await confirmAction(ASK_SAVE_TEXT, { title: 'Ask AI', okLabel: 'Save', cancelLabel: 'Cancel' });
    return save ? d.saveActiveDocument() : false;
  }, []);
  return useMemo(
    () => ({
      open,
      toggle: () => setOpen((o) => !o),
      close: () => setOpen(false),
      ensureSaved,
      submitNote: (markdown) => submit((draft) => ({ ...draft, markdown })),
      submitList: (reply, options, list) => {
        const rows = proposedListRows(reply, options, list);
        return submit((draft) => ({ ...draft, rows }));
      },
    }),
    [open, ensureSaved, submit],
  );
}

// ---- the panels ----

export function NoteChatPanel({
  host,
  getContext,
  getSelection,
}: {
  host: DocumentChatHost;
  getContext: () => string;
  getSelection: () => ChatSelection | null;
}) {
  return (
    <ChatPanel
      getContext={getContext}
      getSelection={getSelection}
      ensureSaved={host.ensureSaved}
      onSubmitUpdate={(text) => host.submitNote(text)}
      onClose={host.close}
    />
  );
}

const scopeLabelFor = (count: number) => `${count} row${count === 1 ? '' : 's'} selected`;

export function ListChatPanel({
  host,
  name,
  list,
  onClearScope,
}: {
  host: DocumentChatHost;
  name: string;
  // The list as it is at the moment of asking (rows, schema, selection).
  list: () => ListChatContext;
  onClearScope: () => void;
}) {
  const current = list();
  const selected = current.selectedIds.length;
  const rowsFor = (context: ListChatContext) => {
    const ids = new Set(context.selectedIds);
    return ids.size > 0 ? context.rows.filter((row) => ids.has(String(row.id))) : context.rows;
  };
  return (
    <ChatPanel
      getContext={(options) => {
        const context = list();
        return listAsChatCsv(context.schema, options?.headersOnly ? [] : rowsFor(context), context.relationTargets);
      }}
      documentContext={{ title: name, description: current.schema.description ?? null }}
      contextIsPartial={() => list().selectedIds.length > 0}
      rowScopingAvailable
      emptyHint={LIST_CHAT_HINT}
      scopeLabel={selected > 0 ? scopeLabelFor(selected) : undefined}
      onClearScope={selected > 0 ? onClearScope : undefined}
      ensureSaved={host.ensureSaved}
      onSubmitUpdate={(text, options) => host.submitList(text, options, list())}
      onClose={host.close}
    />
  );
}
