// The kinds of field the form's "Add Column" dialog offers, and the request each one makes.
import type { NewColumnRequest } from '../lists/document/types';
import type { SelectOption } from '../lists/model';
import { optionValueFor } from './optionValues';

export interface FieldChoice {
  value: string;
  label: string;
  type: string;
  format: string;
  hasOptions?: boolean;
}

export const FIELD_CHOICES: readonly FieldChoice[] = [
  { value: 'short-text', label: 'Text', type: 'string', format: 'short-text' },
  { value: 'long-text', label: 'Long text', type: 'string', format: 'long-text' },
  { value: 'email', label: 'Email', type: 'string', format: 'email' },
  { value: 'integer', label: 'Number', type: 'number', format: 'integer' },
  { value: 'decimal', label: 'Decimal number', type: 'number', format: 'decimal' },
  { value: 'checkbox', label: 'Checkbox', type: 'boolean', format: 'checkbox' },
  { value: 'date-only', label: 'Date', type: 'date', format: 'date-only' },
  { value: 'single-select', label: 'Single select', type: 'array', format: 'single-select', hasOptions: true },
  { value: 'multi-select', label: 'Multi select', type: 'array', format: 'multi-select', hasOptions: true },
];

// Options typed one per line (or comma-separated), blanks dropped, values unique.
export function optionsFromText(text: string): SelectOption[] {
  const options: SelectOption[] = [];
  for (const label of text.split(/[\n,]/).map((t) => t.trim())) {
    if (label === '') continue;
    options.push({ value: optionValueFor(label, options.map((o) => o.value)), label });
  }
  return options;
}

export function fieldRequest(choiceValue: string, title: string, description: string, optionsText: string): NewColumnRequest | null {
  const choice = FIELD_CHOICES.find((c) => c.value === choiceValue);
  if (!choice || title.trim() === '') return null;
  const request: NewColumnRequest = { type: choice.type, format: choice.format, title: title.trim() };
  if (description.trim() !== '') request.description = description;
  if (choice.hasOptions) request.options = optionsFromText(optionsText);
  if (choice.format === 'decimal') request.decimalPlaces = 2;
  return request;
}
