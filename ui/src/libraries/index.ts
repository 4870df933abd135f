// Libraries: the registry and the active library, onboarding, the libraries panel and the
// repository of one library's items (on disk, remote or in local storage).
export * from './types';
export * from './paths';
export { documentKinds, kindOf, ensureRowIds } from './documentKinds';
export type { DocumentKind } from './documentKinds';
export * from './LibraryRepository';
export * from './librariesStore';
export { useLibraries, defaultLibrariesDeps, BROWSER_LIBRARY_PATH } from './useLibraries';
export { WorkspacePicker } from './WorkspacePicker';
export type { WorkspacePickerProps } from './WorkspacePicker';
export { LibrariesPanel } from './LibrariesPanel';
export type { LibrariesPanelProps } from './LibrariesPanel';
export {
  MobileStorageChoice,
  MobileLibraryPermission,
  MobileFolderBrowser,
  PhoneScreens,
  usePhoneLibraryFlow,
  useStoragePermission,
} from './phone';
export type { MobileFolderBrowserProps, PhoneLibraryFlow } from './phone';
export * from './mobileFolders';
