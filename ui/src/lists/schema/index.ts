// Schema and views stores of lists, the table repository and the list template service.
export * from './schemaRepository';
export * from './tableRepository';
export * from './viewsRepository';
export * from './viewsDocument';
export * from './cover';
export * from './localStorageAdapter';
export * from './listTemplateService';
