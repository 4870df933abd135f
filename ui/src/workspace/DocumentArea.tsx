// The document area: the active tab's document on the surface of its kind.
import { lazy, Suspense, type ReactNode } from 'react';
import { ActionIcon, Tooltip } from '@mantine/core';
import { IconArrowBackUp, IconClock, IconDeviceFloppy, IconMessageChatbot, IconPrinter } from '@tabler/icons-react';
import { invokeCommand, openExternalUrl } from '../foundation';
import { NoDocumentState } from '../notes/NoDocumentState';
import type { NoteTitle } from '../notes';
import type { DocumentPayload, LibraryItem } from '../libraries';
import type { ListServices } from './ListSurface';

// The editors load when a document of their kind is first opened: the list editor (grid, calendar,
// cross-tab, formulas) and the note editor (with its code languages) are most of the page's
// script, none of it needed to start.
const ListSurface = lazy(() => import('./ListSurface').then((m) => ({ default: m.ListSurface })));
const NoteSurface = lazy(() => import('../notes/NoteSurface').then((m) => ({ default: m.NoteSurface })));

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
  onToggleAutosave: () => void;
  onSave: () => void;
  onPrint: () => void;
  onDraftChange: (document: DocumentPayload) => void;
  onMarkdownChange: (markdown: string, itemId: string) => void;
  onRename: (id: string, name: string) => void;
  onToggleReadingMode: () => void;
  onNavigateToItem: (id: string) => void;
  onCreateNoteFromLink?: (title: string) => void;
}

export function AutosaveToggle({ enabled, onToggle }: { enabled: boolean; onToggle: () => void }) {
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
}

export function SaveButton({ dirty, onSave }: { dirty: boolean; onSave: () => void }) {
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
}

function PrintButton({ onPrint }: { onPrint: () => void }) {
  return (
    <Tooltip label="Print">
      <ActionIcon variant="subtle" aria-label="Print" onClick={onPrint}>
        <IconPrinter {...icon} />
      </ActionIcon>
    </Tooltip>
  );
}

function SurfaceHeader({ title, children }: { title: string; children: ReactNode }) {
  return (
    <header className="surface-header">
      <h2 className="surface-title" title={title}>
        {title}
      </h2>
      <div className="surface-actions">{children}</div>
    </header>
  );
}

export function DocumentArea(props: DocumentAreaProps) {
  const { item, draft } = props;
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
            header={({ canUndo, onUndo }) => (
              <SurfaceHeader title={item.name}>
                <Tooltip label="Undo last change">
                  <ActionIcon variant="subtle" aria-label="Undo" disabled={!canUndo} onClick={onUndo}>
                    <IconArrowBackUp {...icon} />
                  </ActionIcon>
                </Tooltip>
                <AutosaveToggle enabled={props.autosaveEnabled} onToggle={props.onToggleAutosave} />
                <SaveButton dirty={props.dirty} onSave={props.onSave} />
                <PrintButton onPrint={props.onPrint} />
                <Tooltip label="Ask AI">
                  <ActionIcon variant="subtle" aria-label="Toggle chat" disabled>
                    <IconMessageChatbot {...icon} />
                  </ActionIcon>
                </Tooltip>
              </SurfaceHeader>
            )}
          />
        </Suspense>
      </div>
    );
  }
  if (item.kind === 'form' || item.kind === 'workbook') {
    return (
      <div className="document-surface" key={item.id}>
        <SurfaceHeader title={item.name}>
          <AutosaveToggle enabled={props.autosaveEnabled} onToggle={props.onToggleAutosave} />
          <SaveButton dirty={props.dirty} onSave={props.onSave} />
          <PrintButton onPrint={props.onPrint} />
        </SurfaceHeader>
        <section className="empty-state surface-placeholder" data-surface={item.kind}>
          <p>{item.kind === 'form' ? 'Forms' : 'Workbooks'} open here in a later version.</p>
        </section>
      </div>
    );
  }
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
          hasPendingUpdates={false}
          onReviewUpdates={() => {}}
          onNavigateToItem={props.onNavigateToItem}
          onCreateNoteFromLink={props.onCreateNoteFromLink}
          invokeCommand={invokeCommand}
          attachmentBaseDir={props.attachmentBaseDir}
          attachmentNoteName={item.name}
          openExternalUrl={(url) => void openExternalUrl(url)}
          isMobile={props.isMobile}
        />
      </Suspense>
    </div>
  );
}
