// The feedback form as the service defines it, and what the page makes of it: the input fields
// of a section, their checks and the submission.
export const APP_CONTEXT_ID = 'app-context';
export const REQUIRED_TEXT = 'This field is required.';
export const DEFAULT_TITLE = 'Vorn feedback';

export type FieldOption = string | { label?: string };

export interface FormField {
  id?: string;
  type: string;
  attributes?: {
    label?: string;
    description?: string;
    placeholder?: string;
    options?: FieldOption[];
    value?: string;
  };
  validations?: { required?: boolean };
}

export interface FormSection {
  id: string;
  label?: string;
  body: FormField[];
}

export interface FormDefinition {
  title?: string;
  forms: FormSection[];
}

export type FieldValue = string | number | string[] | null;

export interface FeedbackSubmission {
  bridgeUrl: string;
  configUrl: string;
  formId: string;
  title: string;
  labels: string[];
  fields: Record<string, FieldValue>;
  fieldOrder: string[];
  fieldLabels: Record<string, string>;
}

export interface FeedbackTransport {
  loadConfig(): Promise<FormDefinition>;
  submit(submission: Omit<FeedbackSubmission, 'bridgeUrl' | 'configUrl'>): Promise<{ url?: string }>;
}

export type InputField = FormField & { id: string };

export function inputFields(section: FormSection): InputField[] {
  return (section.body ?? []).filter((f): f is InputField => f.type !== 'markdown' && typeof f.id === 'string' && f.id !== '');
}

export function optionText(option: FieldOption): string {
  return typeof option === 'string' ? option : (option.label ?? '');
}

export const fieldLabel = (field: FormField): string => field.attributes?.label ?? field.id ?? '';

// Nothing entered: a cleared choice, an emptied text or list.
function isBlank(value: FieldValue | undefined): boolean {
  return value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0);
}

function isEmpty(value: FieldValue | undefined): boolean {
  return value === undefined || value === null || value === '' || value === 0 || (Array.isArray(value) && value.length === 0);
}

// Field id → error text, for every required field left empty; "app-context" never blocks.
export function validateFields(section: FormSection, values: Record<string, FieldValue>): Record<string, string> {
  const errors: Record<string, string> = {};
  for (const field of inputFields(section)) {
    if (field.id === APP_CONTEXT_ID || !field.validations?.required) continue;
    if (isEmpty(values[field.id])) errors[field.id] = REQUIRED_TEXT;
  }
  return errors;
}

export function buildSubmission(
  section: FormSection,
  values: Record<string, FieldValue>,
  details: string,
): Omit<FeedbackSubmission, 'bridgeUrl' | 'configUrl'> {
  const fields: Record<string, FieldValue> = {};
  const fieldOrder: string[] = [];
  const fieldLabels: Record<string, string> = {};
  for (const field of inputFields(section)) {
    fieldOrder.push(field.id);
    if (field.attributes?.label !== undefined) fieldLabels[field.id] = field.attributes.label;
    const value = values[field.id];
    if (field.id === APP_CONTEXT_ID) fields[field.id] = details;
    else if (!isBlank(value)) fields[field.id] = value as FieldValue;
    else if (field.type === 'rating') fields[field.id] = 0;
  }
  const titleValue = values.title;
  const title = typeof titleValue === 'string' && titleValue !== '' ? titleValue : section.label || DEFAULT_TITLE;
  return { formId: section.id, title, labels: [section.id], fields, fieldOrder, fieldLabels };
}
