// The list surface: one list document's controller (schema, row pipeline, undo, views) and its editor.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  confirmAction,
  errorText,
  invokeCommand,
  isDesktopShell,
  openExternalUrl,
  openMailto,
  showAlert,
  withBridge,
} from '../foundation';
import { ListDocumentController, type ListDocumentEnvironment } from '../lists/document';
import { TableEditor } from '../lists/editor';
import type { RowComment } from '../lists/grid';
import type { ListViews, TableRepository, ViewsRepository } from '../lists/schema';
import type { DocumentPayload, LibraryItem } from '../libraries';
import { CommentsPanel } from '../comments';
import { ListChatPanel, type DocumentChatHost } from '../chat';
import type { ListUndoSlot } from './listUndo';
import type { DocumentExtras } from './useDocumentPeople';

/** What the workspace provides for lists: the item set relations resolve in and its repositories. */
export interface ListServices {
  items: readonly LibraryItem[];
  tableRepository: TableRepository;
  viewsRepository: ViewsRepository | null;
  // Where the window-level Ctrl+Z finds the mounted list's undo.
  undoSlot?: ListUndoSlot;
}

export interface ListSurfaceProps {
  item: LibraryItem;
  draft: DocumentPayload;
  services: ListServices;
  onDraftChange: (document: DocumentPayload) => void;
  /** Draws the header; the list's undo state goes into it. */
  header: (undo: { canUndo: boolean; onUndo: () => void }) => ReactNode;
  printMode?: boolean;
  // Participants, the current user, and the row comments and history of a workbook list.
  extras?: DocumentExtras;
  // The chat assistant, shown beside the editor while it is open.
  chat?: DocumentChatHost | null;
}

const environment: ListDocumentEnvironment = {
  invokeCommand,
  isDesktop: isDesktopShell,
  confirm: (message, options) => confirmAction(message, options),
  alert: showAlert,
  pickSaveFile: (title, defaultPath, filters) => withBridge((b) => b.dialog.save({ title, defaultPath, filters })),
  pickOpenFile: (title, defaultPath, filters, multiple) =>
    withBridge((b) => b.dialog.open({ title, defaultPath, filters, multiple })),
};

type LoadState = 'loading' | 'done';

// The surface is keyed by the item, so one controller serves one list from mount to unmount.
export function ListSurface({ item, draft, services, onDraftChange, header, printMode, extras, chat }: ListSurfaceProps) {
  const lists = useMemo(() => services.items.filter((i) => i.kind === 'list'), [services.items]);
  const draftChange = useRef(onDraftChange);
  draftChange.current = onDraftChange;
  const [controller] = useState(
    () =>
      new ListDocumentController({
        activeItem: item,
        draft,
        setDraft: (next) => draftChange.current(next),
        items: lists,
        schemaRepository: services.tableRepository.schemaRepository,
        tableRepository: services.tableRepository,
        viewsRepository: services.viewsRepository,
        env: environment,
      }),
  );
  // The controller's schemas and undo stack live outside React: any change of them redraws.
  const [, setVersion] = useState(0);
  useEffect(() => {
    const off = controller.subscribe(() => setVersion((v) => v + 1));
    return () => {
      off();
    };
  }, [controller]);

  // The tab's draft is the truth: a save, a reload or another writer hands the controller a new one.
  // An edit comes back as the draft the controller already holds; only news are handed over.
  useLayoutEffect(() => {
    if (controller.draft !== draft) controller.update({ activeItem: item, draft, items: lists });
  }, [controller, item, draft, lists]);
  useLayoutEffect(() => {
    controller.update({ activeItem: item, items: lists });
  }, [controller, item, lists]);
  // Changes are stamped with the current user; a workbook list records them in its row history.
  const participants = extras?.participants;
  const currentUserId = extras?.currentUserId ?? null;
  const commentsAvailable = extras?.commentsAvailable === true;
  const recordHistory = extras?.actions.recordHistory;
  useLayoutEffect(() => {
    controller.update({
      participants: participants ?? null,
      currentUserId,
      historySink: commentsAvailable && recordHistory ? (_list, entries) => recordHistory(entries) : undefined,
    });
  }, [controller, participants, currentUserId, commentsAvailable, recordHistory]);
  const [commentsRowId, setCommentsRowId] = useState<string | null>(null);
  const allComments = extras?.comments;
  const rowComments = useMemo(
    () => (commentsAvailable ? ((allComments ?? []).filter((c) => typeof c.targetId === 'string') as RowComment[]) : undefined),
    [commentsAvailable, allComments],
  );

  const [load, setLoad] = useState<LoadState>('loading');
  useEffect(() => {
    let alive = true;
    controller
      .loadSchemas()
      .catch((error) => console.error('Failed to load list schemas:', error))
      .finally(() => {
        if (alive) setLoad('done');
      });
    return () => {
      alive = false;
    };
  }, [controller]);

  const undoSlot = services.undoSlot;
  useEffect(
    () => undoSlot?.hold({ canUndo: () => controller.canUndo, undo: () => controller.handleUndo() }),
    [undoSlot, controller],
  );

  const schema = controller.activeTableSchema;
  const undo = { canUndo: controller.canUndo, onUndo: () => controller.handleUndo() };

  if (!schema) {
    return (
      <section className="empty-state" data-surface="list" data-item-id={item.id}>
        <p>{load === 'loading' ? 'Loading list…' : `Couldn't load the columns of "${item.name}".`}</p>
      </section>
    );
  }
  const table = (
    <TableEditor
      key={item.id}
      viewStorageKey={item.id}
      printMode={printMode}
      schema={schema}
      rows={draft.rows ?? []}
      onRowsChange={(rows) => controller.handleTableRowsChange(rows)}
      documentName={item.name}
      relationTargets={controller.relationTargets}
      onLoadViews={() => controller.handleLoadViews()}
      onSaveViews={(views: ListViews) =>
        controller.handleSaveViews(views).catch((error) => {
          console.error('Failed to save the views:', error);
          showAlert(`Failed to save the view: ${errorText(error)}`);
        })
      }
      openMailto={(url) => void openMailto(url)}
      openExternalUrl={(url) => openExternalUrl(url)}
      showAlert={showAlert}
      onImport={() => void controller.handleImportCsv()}
      onExport={() => void controller.handleExportCsv()}
      participants={participants}
      comments={rowComments}
      onOpenRow={commentsAvailable ? setCommentsRowId : undefined}
    />
  );
  const editor = chat?.open ? (
    <div className="table-chat-row">
      {table}
      <ListChatPanel
        host={chat}
        name={item.name}
        list={() => ({ schema, rows: controller.draft?.rows ?? draft.rows ?? [], relationTargets: controller.relationTargets, selectedIds: [] })}
        onClearScope={() => {}}
      />
    </div>
  ) : (
    table
  );
  if (!commentsAvailable || !extras) {
    return (
      <>
        {header(undo)}
        {editor}
      </>
    );
  }
  const rowId = commentsRowId;
  return (
    <>
      {header(undo)}
      <div className="row-comments-host">
        {editor}
        {rowId !== null && (
          <CommentsPanel
            comments={extras.comments.filter((c) => c.targetId === rowId)}
            history={extras.history.filter((h) => h.rowId === rowId)}
            participants={participants}
            schema={schema}
            onAdd={(text) => extras.actions.addComment(text, rowId)}
            onReply={extras.actions.replyComment}
            onToggleResolved={extras.actions.toggleCommentResolved}
            onEdit={extras.actions.editComment}
            onDelete={extras.actions.deleteComment}
            onClose={() => setCommentsRowId(null)}
          />
        )}
      </div>
    </>
  );
}
