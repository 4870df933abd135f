// The list editor: one open list document shown as a grid.
//
// <TableEditor> props (the workspace mounts one per list tab, keyed by the tab id):
//   schema: ListSchema                      the list's schema
//   rows: ListRow[]                         stored rows, flat, in display order
//   onRowsChange(rows: ListRow[])           every change, as the complete new stored row array
//   documentName: string                    the list's name (mail subject fallback)
//   workbookName?: string                   only for a list inside a workbook ("Send to agent" shown then)
//   documentId?: string                     "<workbook path relative to the library>::<doc id>" for hand-off
//   participants?: Participant[]            the library's participants
//   relationTargets?: RelationTargets       loaded target lists of relation columns
//   onLoadViews?(): Promise<ListViews|null> read the views document (views repository)
//   onSaveViews?(views: ListViews)          write the views document whole
//   onSelectedRowIdsChange?(ids: string[])
//   openMailto?(url), openExternalUrl?(url), newIdentifier?(), showAlert?(text)   shell services
//   printMode?: boolean, clearSelectionSignal?: unknown, viewStorageKey?: string
// Before any save the shell calls flushOpenCellEditors() (lists/cells) so open editors write first.
export * from './TableEditor';
export * from './displayRows';
export * from './notify';
export { flushOpenCellEditors, registerPendingEdit } from '../cells';
