// Templates: note and workbook templates in the personal and the library's template folders, the
// templates panel, and new documents made from templates.
export * from './locations';
export { TemplatesService } from './TemplatesService';
export type { NoteTemplateChoice, ListTemplateChoice, WorkbookTemplateChoice, TemplatesSnapshot } from './TemplatesService';
export { TemplatesPanel } from './TemplatesPanel';
export { RemoteTemplatesFolderChooser } from './RemoteTemplatesFolderChooser';
export { useTemplates, templateTabs } from './useTemplates';
export { useWorkspaceTemplates } from './useWorkspaceTemplates';
export type { ToolbarTemplates, FilesTemplates, TabMenuTemplates } from './menuOffers';
