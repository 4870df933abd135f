// Column editing: the type catalogue, the column dialogs and header menu, option sets.
export * from './catalogue';
export * from './conversion';
export * from './optionSets';
export { OptionsEditor } from './OptionsEditor';
export { OptionIcon } from './OptionIcon';
export { AddColumnDialog, type AddColumnDialogProps, type LookupSource } from './AddColumnDialog';
export { ChangeTypeDialog } from './ChangeTypeDialog';
export { ColumnHeaderMenu, type ColumnHeaderMenuProps } from './ColumnHeaderMenu';
export { OptionSetManager, type OptionSetFiles } from './OptionSetManager';
