// The document area: the active tab's document on the surface of its kind.
import { Suspense, memo, type ReactNode } from 'react';
import { lazyView } from '../foundation/lazyView';
import { ActionIcon, Tooltip } from '@mantine/core';
import { IconArrowBackUp, IconClock, IconDeviceFloppy, IconMessageChatbot, IconPrinter } from '@tabler/icons-react';
import { invokeCommand, openExternalUrl } from '../foundation';
import { NoDocumentState } from '../notes/NoDocumentState';
import type { NoteTitle } from '../notes';
import type { DocumentPayload, LibraryItem } from '../libraries';
import { CommentsPanel } from '../comments';
import { UpdatesButton } from '../review/UpdatesButton';
import type { ListSchema } from '../lists/model';
import type { ListRegistrations } from '../lists/settings';
import type { ListServices } from './ListSurface';
import { FormTab, type FormServices } from './FormTab';
import { isWorkbookTabId } from '../tabs';
import type { DocumentExtras } from './useDocumentPeople';
import { NoteChatPanel, type DocumentChatHost } from '../chat';
import { SyncSettingsButton, SyncUpdatesButton } from '../integrations/sync/SyncControls';
import type { ListSync } from '../integrations/sync/useListSync';

// The editors load when a document of their kind is first opened: the list editor (grid, calendar,
// cross-tab, formulas) and the note editor (with its code languages) are most of the page's
// script, none of it needed to start.
const ListSurface = lazyView(() => import('./ListSurface').then((m) => m.ListSurface));
const NoteSurface = lazyView(() => import('../notes/NoteSurface').then((m) => m.NoteSurface));

/**
 * Loads the editor of a document's kind (once), to be awaited beside the document's own read: an
 * editor mounted before its code is in would be revealed only after the renderer's fallback
 * throttle. Never fails; a failed load shows when the editor mounts.
 */
export function preloadDocumentView(kind: LibraryItem['kind']): Promise<void> {
  const view = kind === 'list' ? ListSurface : kind === 'note' ? NoteSurface : null;
  return view ? view.preload().then(
    () => {},
    () => {},
  ) : Promise.resolve();
}

const icon = { size: 18, stroke: 1.8 };

export interface DocumentAreaProps {
  item: LibraryItem | undefined;
  draft: DocumentPayload | undefined;
  dirty: boolean;
  readingMode: boolean;
  /** The list editor lays out every row for printing. */
  listPrintMode?: boolean;
  titles: readonly NoteTitle[];
  autosaveEnabled: boolean;
  attachmentBaseDir: string | null;
  isMobile: boolean;
  lists: ListServices;
  // The forms of open workbooks; absent where workbooks are not available.
  forms?: FormServices;
  onToggleAutosave: () => void;
  onSave: () => void;
  onPrint: () => void;
  onDraftChange: (document: DocumentPayload) => void;
  onMarkdownChange: (markdown: string, itemId: string) => void;
  onRename: (id: string, name: string) => void;
  onToggleReadingMode: () => void;
  onNavigateToItem: (id: string) => void;
  onCreateNoteFromLink?: (title: string) => void;
  // Waiting changes, comments and participants of the active document.
  extras?: DocumentExtras;
  /** What tasks and workflows add beside a list's name. */
  listHeader?: (list: { draft: DocumentPayload; schema: ListSchema }) => { beside?: ReactNode };
  /** The list's workflow and tasks-panel switches, shown in its settings panel. */
  listRegistrations?: (item: LibraryItem) => ListRegistrations | undefined;
  revealRow?: { listId: string; rowId: string; nonce: number } | null;
  // The chat assistant (desktop shell only) and the active list's synchronisation.
  tools?: DocumentTools;
}

export interface DocumentTools {
  chat: DocumentChatHost | null;
  listSync: ListSync | null;
}

// The header's buttons render again only when what they show changes: a document's every edit
// renders the area around them.
export const AutosaveToggle = memo(function AutosaveToggle({ enabled, onToggle }: { enabled: boolean; onToggle: () => void }) {
  return (
    <Tooltip label={enabled ? 'Autosave on (every 1 min)' : 'Autosave off'}>
      <ActionIcon
        variant="subtle"
        className={`autosave-toggle${enabled ? ' active' : ''}`}
        aria-label={enabled ? 'Autosave on' : 'Autosave off'}
        onClick={onToggle}
      >
        <IconClock {...icon} />
      </ActionIcon>
    </Tooltip>
  );
});

export const SaveButton = memo(function SaveButton({ dirty, onSave }: { dirty: boolean; onSave: () => void }) {
  return (
    <Tooltip label={dirty ? 'Save (unsaved changes)' : 'Save'}>
      <ActionIcon
        variant="subtle"
        className={`save-button${dirty ? ' dirty' : ''}`}
        aria-label="Save document"
        disabled={!dirty}
        onClick={onSave}
      >
        <IconDeviceFloppy {...icon} />
      </ActionIcon>
    </Tooltip>
  );
});

const PrintButton = memo(function PrintButton({ onPrint }: { onPrint: () => void }) {
  return (
    <Tooltip label="Print">
      <ActionIcon variant="subtle" aria-label="Print" onClick={onPrint}>
        <IconPrinter {...icon} />
      </ActionIcon>
    </Tooltip>
  );
});

function SurfaceHeader({ title, beside, children }: { title: string; beside?: ReactNode; children: ReactNode }) {
  return (
    <header className="surface-header">
      <h2 className="surface-title" title={title}>
        {title}
      </h2>
      {beside}
      <div className="surface-actions">{children}</div>
    </header>
  );
}

export function DocumentArea(props: DocumentAreaProps) {
  const { item, draft, extras } = props;
  const chat = props.tools?.chat ?? null;
  const listSync = props.tools?.listSync ?? null;
  if (!item || !draft) return <NoDocumentState />;
  if (item.kind === 'list') {
    return (
      <div className="document-surface list-surface" key={item.id}>
        <Suspense fallback={null}>
          <ListSurface
            item={item}
            draft={draft}
            services={props.lists}
            onDraftChange={props.onDraftChange}
            printMode={props.listPrintMode}
            extras={extras}
            chat={chat}
            revealRow={props.revealRow}
            registrations={props.listRegistrations?.(item)}
            header={({ canUndo, onUndo, schema }) => {
              const extra = props.listHeader?.({ draft, schema });
              return (
              <SurfaceHeader title={item.name} beside={extra?.beside}>
                <Tooltip label="Undo last change">
                  <ActionIcon variant="subtle" aria-label="Undo" disabled={!canUndo} onClick={onUndo}>
                    <IconArrowBackUp {...icon} />
                  </ActionIcon>
                </Tooltip>
                <AutosaveToggle enabled={props.autosaveEnabled} onToggle={props.onToggleAutosave} />
                <SaveButton dirty={props.dirty} onSave={props.onSave} />
                <PrintButton onPrint={props.onPrint} />
                {listSync ? (
                  <>
                    <SyncUpdatesButton hasUpdates={extras?.hasPendingReview === true} sync={listSync} onOpen={() => extras?.actions.openReview()} />
                    <SyncSettingsButton sync={listSync} />
                  </>
                ) : (
                  <UpdatesButton hasUpdates={extras?.hasPendingReview === true} onOpen={() => extras?.actions.openReview()} />
                )}
                <Tooltip label="Ask AI">
                  <ActionIcon
                    variant="subtle"
                    className={`chat-toggle${chat?.open ? ' active' : ''}`}
                    aria-label="Toggle chat"
                    disabled={!chat}
                    onClick={chat?.toggle}
                  >
                    <IconMessageChatbot {...icon} />
                  </ActionIcon>
                </Tooltip>
              </SurfaceHeader>
              );
            }}
          />
        </Suspense>
      </div>
    );
  }
  if (item.kind === 'form' && props.forms) {
    return (
      <div className="document-surface form-surface" key={item.id}>
        <FormTab
          item={item}
          draft={draft}
          services={props.forms}
          participants={extras?.participants}
          onDraftChange={props.onDraftChange}
          header={(modeButton) => (
            <SurfaceHeader title={item.name}>
              {modeButton}
              <AutosaveToggle enabled={props.autosaveEnabled} onToggle={props.onToggleAutosave} />
              <SaveButton dirty={props.dirty} onSave={props.onSave} />
              <PrintButton onPrint={props.onPrint} />
            </SurfaceHeader>
          )}
        />
      </div>
    );
  }
  // A form without the workbook services (outside the desktop program), or a workbook item itself
  // in a tab (its documents are the tabs): the page says what to do instead.
  if (item.kind === 'form' || item.kind === 'workbook') {
    return (
      <div className="document-surface" key={item.id}>
        <SurfaceHeader title={item.name}>
          <AutosaveToggle enabled={props.autosaveEnabled} onToggle={props.onToggleAutosave} />
          <SaveButton dirty={props.dirty} onSave={props.onSave} />
          <PrintButton onPrint={props.onPrint} />
        </SurfaceHeader>
        <section className="empty-state surface-placeholder" data-surface={item.kind}>
          <p>{item.kind === 'form' ? 'Forms open only in the Vorn desktop app.' : 'A workbook opens as a group of tabs: open it from the file list.'}</p>
        </section>
      </div>
    );
  }
  // A note's comments are on the note as a whole or on a stretch of it, never on a row.
  const noteComments = (extras?.comments ?? []).filter((c) => c.targetId === undefined);
  return (
    <div className="document-surface note-surface-host" key={item.id}>
      <Suspense fallback={null}>
        <NoteSurface
          activeItem={item}
          markdown={draft.markdown ?? ''}
          dirty={props.dirty}
          readingMode={props.readingMode}
          noteTitles={props.titles}
          onMarkdownChange={props.onMarkdownChange}
          onRename={props.onRename}
          onToggleReadingMode={props.onToggleReadingMode}
          onPrint={props.onPrint}
          onSave={props.onSave}
          autosaveEnabled={props.autosaveEnabled}
          onToggleAutosave={props.onToggleAutosave}
          hasPendingUpdates={extras?.hasPendingReview === true}
          onReviewUpdates={() => extras?.actions.openReview()}
          commentsAvailable={extras?.commentsAvailable === true}
          commentCount={noteComments.length}
          commentsPanel={
            extras
              ? (close) => (
                  <CommentsPanel
                    comments={noteComments}
                    participants={extras.participants}
                    onAdd={(text) => extras.actions.addComment(text)}
                    onReply={extras.actions.replyComment}
                    onToggleResolved={extras.actions.toggleCommentResolved}
                    onEdit={extras.actions.editComment}
                    onDelete={extras.actions.deleteComment}
                    onClose={close}
                  />
                )
              : undefined
          }
          onComment={(view) => {
            const { from, to } = view.state.selection.main;
            extras?.actions.commentOnSelection(from, to, view.state.sliceDoc(from, to));
          }}
          onNavigateToItem={props.onNavigateToItem}
          onCreateNoteFromLink={props.onCreateNoteFromLink}
          invokeCommand={invokeCommand}
          attachmentBaseDir={props.attachmentBaseDir}
          // A workbook note's images live in its own folder of the session, not in a folder named after it.
          attachmentNoteName={isWorkbookTabId(item.id) ? undefined : item.name}
          openExternalUrl={(url) => void openExternalUrl(url)}
          isMobile={props.isMobile}
          chatOpen={chat?.open}
          onToggleChat={chat?.toggle}
          chatPanel={
            chat
              ? (view) => (
                  <NoteChatPanel
                    host={chat}
                    getContext={() => (view?.dom.isConnected ? view.state.doc.toString() : (draft.markdown ?? ''))}
                    getSelection={() => {
                      if (!view?.dom.isConnected) return null;
                      const { from, to } = view.state.selection.main;
                      return from === to ? null : { from, to, text: view.state.sliceDoc(from, to) };
                    }}
                  />
                )
              : undefined
          }
        />
      </Suspense>
    </div>
  );
}
