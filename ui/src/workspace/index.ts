// The workspace frame: the application root, its layout, tabs, dialogs and the save and close flows.
export { AppShell, clampPaneWidth } from './AppShell';
export { TabsBar } from './TabsBar';
export type { TabsBarProps } from './TabsBar';
export { LeftRail } from './LeftRail';
export type { LeftMode } from './LeftRail';
export * from './saveFlows';
export { useAutosave } from './autosave';
export {
  UnsavedChangesDialog,
  DeleteConfirmDialog,
  NamePromptDialog,
  ListDetailsDialog,
} from './dialogs';
export type { DeleteRequest } from './dialogs';
