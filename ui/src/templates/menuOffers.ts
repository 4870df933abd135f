// What templates add to the workspace's menus: the Files toolbar's New menu, the tree's menus and
// the tab menu. The workspace's panes take these as props.
import type { TemplateChoice } from '../explorer';
import type { WorkbookTemplateEntry } from '../workbooks/NewWorkbookSplit';

// Templates the New menu offers; each entry's source heads its run.
export interface ToolbarTemplates {
  noteTemplates: readonly TemplateChoice[];
  listTemplates: readonly TemplateChoice[];
  workbookTemplates: readonly WorkbookTemplateEntry[];
  onNewNoteFromTemplate(template: TemplateChoice): void;
  onNewListFromTemplate(template: TemplateChoice): void;
  onNewWorkbookFromTemplate(template: WorkbookTemplateEntry): void;
}

// What templates add to the Files mode: the New menu's choices and the tree menus' ones.
export interface FilesTemplates {
  toolbar: ToolbarTemplates;
  noteTemplates: readonly TemplateChoice[];
  onNewNoteFromTemplate(template: TemplateChoice, folderPath: string): void;
  workbookItem: {
    listTemplates: readonly TemplateChoice[];
    onNewNoteFromTemplate(workbookItemId: string, template: TemplateChoice): void;
    onNewListFromTemplate(workbookItemId: string, template: TemplateChoice): void;
  };
}

// Documents from templates: notes into a workbook or a library folder, lists into a workbook.
export interface TabMenuTemplates {
  noteTemplates: readonly TemplateChoice[];
  listTemplates: readonly TemplateChoice[];
  newNoteInWorkbook(address: string, template: TemplateChoice): void;
  newListInWorkbook(address: string, template: TemplateChoice): void;
  newNoteInFolder(folderPath: string, template: TemplateChoice): void;
}
