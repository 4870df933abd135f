// Cell editors and read-only cell renderings of the list grid, and the pending-edit registry.
export * from './currency';
export * from './numberText';
export * from './commitRules';
export { registerPendingEdit, flushOpenCellEditors } from '../../foundation';
export * from './editors';
export * from './CellDisplay';
export * from './pickers';
export * from './pickerCells';
export * from './selectSearch';
export * from './SearchableSelect';
export * from './folders';
export * from './FolderCell';
export * from './FolderField';
export * from './palette';
export * from './FloatingList';
