// Remote libraries in the page: the SharePoint settings page and the dialog that connects a
// SharePoint folder as a library.
export { SharePointSettings } from './SharePointSettings';
export { ConnectSharePointLibraryDialog } from './ConnectSharePointLibraryDialog';
export { useSharePointAccount } from './useSharePointAccount';
export * from './sharepoint';
