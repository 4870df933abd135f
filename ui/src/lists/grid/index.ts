// The list grid, its clipboard format, the displayed-row pipeline and the row operations.
export * from './clipboard';
export * from './rowOperations';
export * from './displayRows';
export * from './cellOps';
export * from './pipeline';
export * from './columns';
export * from './TableGrid';
export { isPickerColumn } from './cellEditorFor';
export * from './rowDrag';
export * from './comments';
export { placeTooltip } from './HoverTooltip';
