// The active document's tools beside the people side: the chat assistant, whose suggestions go to
// the review queue, and the synchronisation of a workbook list (with the Slack watch's editor).
import { Suspense, type RefObject } from 'react';
import { lazyView } from '../foundation/lazyView';
import { useDocumentChat } from '../chat';
import { useListSync } from '../integrations/sync/useListSync';
import type { LibraryItem } from '../libraries';
import type { WorkbookSessionManager } from '../workbooks/sessionManager';
import type { ReviewTarget } from '../review';

const SlackImportDialog = lazyView(() => import('../integrations/slack/SlackImportDialog').then((m) => m.SlackImportDialog));
import type { DocumentTools } from './DocumentArea';
import type { TabsData } from '../tabs';

export interface DocumentToolsDeps {
  desktop: boolean;
  libraryId: string | null;
  activeTabId: string | null;
  activeItem: LibraryItem | undefined;
  latest: RefObject<TabsData>;
  sessions: WorkbookSessionManager;
  reviewTarget: ReviewTarget | null;
  saveActiveDocument(): Promise<boolean>;
  openReview(): Promise<void>;
  showSlackSettings(): void;
}

export function useDocumentTools(d: DocumentToolsDeps) {
  const chat = useDocumentChat({
    target: d.reviewTarget,
    libraryId: d.libraryId,
    draft: () => {
      const id = d.latest.current.activeTabId;
      return id ? d.latest.current.tabDrafts[id] : undefined;
    },
    isDirty: () => {
      const id = d.latest.current.activeTabId;
      return id !== null && d.latest.current.tabDirty[id] === true;
    },
    saveActiveDocument: d.saveActiveDocument,
    openReview: d.openReview,
  });
  const sync = useListSync({
    desktop: d.desktop,
    libraryId: d.libraryId,
    activeTabId: d.activeTabId,
    isList: d.activeItem?.kind === 'list',
    sessions: d.sessions,
    openReview: d.openReview,
  });
  const tools: DocumentTools = { chat: d.desktop ? chat : null, listSync: sync.view };
  const slackEditDialog = sync.slackEdit && (
    <Suspense fallback={null}>
      <SlackImportDialog busy={false} error={null} editing={sync.slackEdit} onImport={() => {}} onOpenSettings={d.showSlackSettings} onClose={sync.closeSlackEdit} />
    </Suspense>
  );
  return { tools, slackEditDialog, afterSave: sync.afterSave };
}
