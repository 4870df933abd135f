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
import { useOptionSets, type OptionSetsRepository } from '../lists/columns';
import { ListSettingsButton, type DisplayFlag, type ListRegistrations } from '../lists/settings';
import { tracksChanges } from '../lists/model';
import type { ListViews, TableRepository, ViewsRepository } from '../lists/schema';
import type { ListSchema } from '../lists/model';
import type { DocumentPayload, LibraryItem } from '../libraries';
import { CommentsPanel } from '../comments';
import { ListChatPanel, type DocumentChatHost, type ListChatContext } from '../chat';
import type { ListUndoSlot } from './listUndo';
import type { DocumentExtras } from './useDocumentPeople';
import { useRowScope, useSelectedIds, type RowScope } from './rowScope';
import { parseWorkbookTabId } from '../tabs';

/** What the workspace provides for lists: the item set relations resolve in and its repositories. */
export interface ListServices {
  items: readonly LibraryItem[];
  tableRepository: TableRepository;
  viewsRepository: ViewsRepository | null;
  // Where the window-level Ctrl+Z finds the mounted list's undo.
  undoSlot?: ListUndoSlot;
  /** The active library's standard option sets. */
  optionSets?: OptionSetsRepository | null;
  /** The shell's folder chooser, where there is one. */
  chooseFolder?: (start: string) => Promise<string | null>;
  /** The active local library's folder, for addressing a workbook list from outside. */
  libraryRoot?: string | null;
  /** The open workbook's name for one of its tabs. */
  workbookNameForTab?: (tabId: string) => string | null;
}

/**
 * For a list inside a workbook: the workbook's name and, when the workbook lies inside the local
 * library's folder, the list's address there (the workbook's relative path, "::", the document id).
 */
export function workbookListAddress(itemId: string, services: Pick<ListServices, 'libraryRoot' | 'workbookNameForTab'>): { workbookName?: string; documentId?: string } {
  const parsed = parseWorkbookTabId(itemId);
  if (!parsed) return {};
  const path = parsed.workbookPath.replace(/\\/g, '/');
  const fileName = path.slice(path.lastIndexOf('/') + 1).replace(/\.vorn$/i, '');
  const workbookName = services.workbookNameForTab?.(itemId) ?? fileName;
  const root = services.libraryRoot?.replace(/\\/g, '/');
  const documentId = root && path.startsWith(`${root}/`) ? `${path.slice(root.length + 1)}::${parsed.docId}` : undefined;
  return { workbookName, documentId };
}

export interface ListSurfaceProps {
  item: LibraryItem;
  draft: DocumentPayload;
  services: ListServices;
  onDraftChange: (document: DocumentPayload) => void;
  /** Draws the header; the list's undo state and its schema go into it. */
  header: (undo: { canUndo: boolean; onUndo: () => void; schema: ListSchema }) => ReactNode;
  printMode?: boolean;
  // Participants, the current user, and the row comments and history of a workbook list.
  extras?: DocumentExtras;
  /** A row to bring into view (the tasks panel's selection); a new nonce asks again. */
  revealRow?: { listId: string; rowId: string; nonce: number } | null;
  // The chat assistant, shown beside the editor while it is open.
  chat?: DocumentChatHost | null;
  /** The host's workflow and tasks-panel switches; without them the workflow flag is kept in the draft. */
  registrations?: ListRegistrations;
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
export function ListSurface({ item, draft, services, onDraftChange, header, printMode, extras, revealRow, chat, registrations }: ListSurfaceProps) {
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
  const scope = useRowScope();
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
  const { optionSets } = useOptionSets(services.optionSets ?? null);
  const metadata = (draft.metadata && typeof draft.metadata === 'object' ? draft.metadata : {}) as Record<string, unknown>;
  const attachmentsFolder = typeof metadata.attachmentsFolder === 'string' ? metadata.attachmentsFolder : null;

  const flagToggles: Record<DisplayFlag, () => Promise<void>> = {
    showRowNumbers: controller.handleToggleShowRowNumbers,
    showRowExpandColumn: controller.handleToggleShowRowExpandColumn,
    showDetailsPanel: controller.handleToggleShowDetailsPanel,
    showAddColumn: controller.handleToggleShowAddColumn,
    freezePrimaryColumn: controller.handleToggleFreezePrimaryColumn,
  };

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
      revealRow={revealRow?.listId === item.id ? revealRow : null}
      schema={schema}
      rows={draft.rows ?? []}
      onRowsChange={(rows) => controller.handleTableRowsChange(rows)}
      onSelectedRowIdsChange={scope.onSelectedRowIdsChange}
      clearSelectionSignal={scope.clearSelectionSignal}
      documentName={item.name}
      {...workbookListAddress(item.id, services)}
      relationTargets={controller.relationTargets}
      onLoadViews={() => controller.handleLoadViews()}
      viewsRevision={controller.viewsRevision}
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
      attachmentsFolder={attachmentsFolder}
      columnCommands={{
        onAddColumn: (request) => controller.handleAddColumn(request),
        onRenameColumn: (key, title, description) => void controller.handleRenameColumn(key, title, description),
        onChangeColumnType: (key, change) => void controller.handleChangeColumnType(key, change),
        onSetColumnFormula: (key, text) => void controller.handleSetColumnFormula(key, text),
        onSetColumnWrapText: (key, wrap) => void controller.handleSetColumnWrapText(key, wrap),
        onUpdateLookup: (key, lookup, type, format) => void controller.handleUpdateLookup(key, lookup, type, format),
        onDeleteColumn: (key) => void controller.handleDeleteColumn(key),
        onSetPrimaryField: (key) => void controller.handleSetPrimaryField(key),
        onSetDetailField: (key) => void controller.handleSetDetailField(key),
        onClearDetailField: () => void controller.handleClearDetailField(),
        onReorderColumns: (order) => void controller.handleReorderColumns(order),
        relationTargetChoices: controller.availableRelationTargets,
        standardSets: optionSets,
      }}
      onCloseDetailsPanel={() => void controller.handleToggleShowDetailsPanel()}
      viewBarExtra={
        <ListSettingsButton
          workflow={registrations?.workflow ?? { on: metadata.kind === 'workflow', toggle: () => void controller.handleToggleWorkflow() }}
          taskList={registrations?.taskList}
          flags={{
            showRowNumbers: schema.showRowNumbers === true,
            showRowExpandColumn: schema.showRowExpandColumn === true,
            showDetailsPanel: schema.showDetailsPanel === true,
            showAddColumn: schema.showAddColumn === true,
            freezePrimaryColumn: schema.freezePrimaryColumn === true,
          }}
          onToggleFlag={(flag: DisplayFlag) => void flagToggles[flag]()}
          tracking={{
            on: tracksChanges(schema),
            toggle: () => void controller.handleToggleChangeTracking(),
            hint: currentUserId ? undefined : 'Set who you are in Settings › Participants to record who changed each row.',
          }}
          attachmentsFolder={attachmentsFolder}
          onChangeAttachmentsFolder={(folder) => controller.handleMetadataChange({ attachmentsFolder: folder })}
          chooseFolder={services.chooseFolder}
          instructions={schema.agentHandoffInstructions ?? ''}
          onSetInstructions={(text) => void controller.handleSetAgentHandoffInstructions(text)}
          openExternalUrl={(url) => void openExternalUrl(url)}
        />
      }
    />
  );
  const editor = chat?.open ? (
    <div className="table-chat-row">
      {table}
      <ScopedListChat
        host={chat}
        name={item.name}
        scope={scope}
        list={() => ({ schema, rows: controller.draft?.rows ?? draft.rows ?? [], relationTargets: controller.relationTargets })}
      />
    </div>
  ) : (
    table
  );
  if (!commentsAvailable || !extras) {
    return (
      <>
        {header({ ...undo, schema })}
        {editor}
      </>
    );
  }
  const rowId = commentsRowId;
  return (
    <>
      {header({ ...undo, schema })}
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

// The chat follows the grid's selection on its own, so a move in the grid renders the chat only.
function ScopedListChat(props: { host: DocumentChatHost; name: string; scope: RowScope; list: () => Omit<ListChatContext, 'selectedIds'> }) {
  const { scope, list } = props;
  useSelectedIds(scope);
  return <ListChatPanel host={props.host} name={props.name} list={() => ({ ...list(), selectedIds: scope.selectedIds() })} onClearScope={scope.clear} />;
}
