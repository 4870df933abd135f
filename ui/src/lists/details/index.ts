export { RowDetailsPanel, type RowDetailsPanelProps } from './RowDetailsPanel';
export { FieldEditor, type FieldEditorProps } from './FieldEditor';
export { EditRecordDialog, type EditRecordDialogProps } from './EditRecordDialog';
export * from './panelState';
