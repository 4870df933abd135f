export { RowDetailsPanel, type RowDetailsPanelProps } from './RowDetailsPanel';
export { FieldEditor, type FieldEditorProps } from './FieldEditor';
export * from './panelState';
