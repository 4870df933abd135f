// Review in the page: the changes waiting for the active document, the dialog that decides on
// them, and the watch for changes made outside the program.
export * from './api';
export * from './targets';
export { OwnWrites } from './ownWrites';
export { ExternalChangePoller, useExternalChangePolling, POLL_INTERVAL_MS } from './polling';
export { useActiveReview, REVIEW_REFRESHED } from './useActiveReview';
export type { ActiveReview, ActiveReviewDeps } from './useActiveReview';
export { ReviewChangesDialog } from './ReviewChangesDialog';
export { UpdatesButton } from './UpdatesButton';
