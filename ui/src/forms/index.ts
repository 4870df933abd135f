// Forms inside workbooks: layout and answers, the builder, the fill surface and the controller.
export { FormSurface, type FormSurfaceProps } from './FormSurface';
export { FormsController, type FormTabContext, type FormMode } from './formsController';
export { WorkbookFormsRepository } from './formsRepository';
export { FormFillSurface } from './FormFillSurface';
export { FormBuilder } from './FormBuilder';
export * from './formModel';
