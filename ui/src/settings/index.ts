// A library's settings pages.
export { LibrarySettingsDialog } from './LibrarySettingsDialog';
export type { LibrarySettingsDialogProps } from './LibrarySettingsDialog';
export * from './templatesLocation';
