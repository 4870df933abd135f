// Default schema of a new list.
import { createSchemaFromTemplate, getDefaultListTemplate } from '../model';

export const ListTemplateService = { getDefaultListTemplate, createSchemaFromTemplate };
