// List document controller, the row pipeline and the row history of workbook lists.
export * from './types';
export * from './listDocumentController';
export * from './rowPipeline';
export * from './historyRepository';
export * from './taskColumns';
export * from './metadata';
