// The dialogs and menus the workspace hosts above its panes: feedback, imports, unsaved changes, the
// tab and library menus, the delete confirmation of a tab and the name prompt.
import { Suspense, useState, type ReactNode } from 'react';
import { lazyView } from '../foundation/lazyView';
import type { AppInfo, ListDetailsRequest, NamePromptRequest, PromptQueue } from '../foundation';
import type { LibraryItem } from '../libraries';
import { DeleteConfirmDialog, LibraryContextMenu, type ContextMenusState, type DeleteConfirm } from '../explorer';
import { PasswordDialog, type PasswordRequest } from '../workbooks/PasswordDialog';
import { ListDetailsDialog, NamePromptDialog, UnsavedChangesDialog } from './dialogs';
import { feedbackTransport } from '../feedback/transport';
import { ImportDialogs } from './importDialogs';
import type { ImportRequests } from '../import';
import type { Decision, UnsavedRequest } from './saveFlows';

// The problem report loads when first opened, and stays for its closing transition and later use.
const FeedbackDialog = lazyView(() => import('../feedback/FeedbackDialog').then((m) => m.FeedbackDialog));

interface Prompt<Request, Answer> {
  request: Request | null;
  queue: PromptQueue<Request, Answer>;
}

export interface WorkspaceDialogsProps {
  feedback: { opened: boolean; appInfo: AppInfo; onClose(): void };
  imports: ImportRequests;
  unsaved: {
    request: UnsavedRequest | null;
    decisions: Record<string, Decision>;
    onDecide(id: string, decision: Decision): void;
    onCancel(): void;
    onContinue(): void;
    discardNote?: string | null;
  };
  resolveItem(id: string): LibraryItem | undefined;
  menus: ContextMenusState;
  // The tab menu, drawn by the workspace (it knows the flows of each entry).
  tabMenu: ReactNode;
  // The explorer hosts the other confirmations, but only while the Files mode shows it.
  explorerShown: boolean;
  onDelete(confirm: DeleteConfirm): Promise<void>;
  prompt: Prompt<NamePromptRequest, string>;
  listDetails: Prompt<ListDetailsRequest, { name: string; description: string }>;
  password: Prompt<PasswordRequest, string>;
  library: { onRename(id: string): void; onOpenSettings(id: string): void; onRemove(id: string): void };
}

export function WorkspaceDialogs(p: WorkspaceDialogsProps) {
  const { menus, unsaved, prompt } = p;
  const [feedbackLoaded, setFeedbackLoaded] = useState(false);
  if (p.feedback.opened && !feedbackLoaded) setFeedbackLoaded(true);
  return (
    <>
      {feedbackLoaded && (
        <Suspense fallback={null}>
          <FeedbackDialog opened={p.feedback.opened} onClose={p.feedback.onClose} transport={feedbackTransport} appInfo={p.feedback.appInfo} />
        </Suspense>
      )}
      <ImportDialogs requests={p.imports} />
      {unsaved.request && (
        <UnsavedChangesDialog
          request={unsaved.request}
          labelFor={(id) => p.resolveItem(id)?.name ?? id}
          decisions={unsaved.decisions}
          onDecide={unsaved.onDecide}
          onCancel={unsaved.onCancel}
          onContinue={unsaved.onContinue}
          discardNote={unsaved.discardNote}
        />
      )}
      {p.tabMenu}
      {menus.deleteConfirm && (menus.deleteConfirm.kind === 'tab' || !p.explorerShown) && (
        <DeleteConfirmDialog confirm={menus.deleteConfirm} onDelete={p.onDelete} onClose={() => menus.setDeleteConfirm(null)} />
      )}
      {prompt.request && (
        <NamePromptDialog key={prompt.request.title} request={prompt.request} onAnswer={(value) => prompt.queue.answer(value)} />
      )}
      {p.listDetails.request && (
        <ListDetailsDialog
          key={p.listDetails.request.title + p.listDetails.request.initialName}
          request={p.listDetails.request}
          onAnswer={(value) => p.listDetails.queue.answer(value)}
        />
      )}
      {p.password.request && <PasswordDialog request={p.password.request} onAnswer={(value) => p.password.queue.answer(value)} />}
      {menus.libraryContextMenu && (
        <LibraryMenuHost menu={menus.libraryContextMenu} onClose={() => menus.patch({ libraryContextMenu: null })} {...p.library} />
      )}
    </>
  );
}

// The library menu: each entry closes the menu, then acts on the library it was opened for.
function LibraryMenuHost({
  menu,
  onClose,
  onRename,
  onOpenSettings,
  onRemove,
}: {
  menu: { libraryId: string; x: number; y: number };
  onClose: () => void;
  onRename: (id: string) => void;
  onOpenSettings: (id: string) => void;
  onRemove: (id: string) => void;
}) {
  const act = (run: (id: string) => void) => () => {
    onClose();
    run(menu.libraryId);
  };
  return (
    <LibraryContextMenu x={menu.x} y={menu.y} onRename={act(onRename)} onOpenSettings={act(onOpenSettings)} onRemove={act(onRemove)} />
  );
}
