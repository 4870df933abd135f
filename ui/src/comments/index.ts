// Comments on workbook documents: the comments file, its operations, the repository and the panel.
export * from './comments';
export { WorkbookCommentsRepository, COMMENTS_CHANGED_TEXT } from './repository';
export type { CommentsChange } from './repository';
export { CommentsPanel, CommentThread, HistoryEntryView } from './CommentsPanel';
export type { CommentActions, CommentsPanelProps } from './CommentsPanel';
export { CommentDialog } from './CommentDialog';
export type { PendingSelectionComment } from './CommentDialog';
export { useDocumentComments } from './useDocumentComments';
export type { CommentsTarget, DocumentCommentsState } from './useDocumentComments';
