// What the column dialogs offer: types and formats, value sources, link types, option icons, the
// column icons of the header, option values made from labels, and the requests the dialogs build.
import { FORMAT_LABELS, RECURRENCE_PRESETS, defaultFormat, normalizeField, type FieldSchema, type SelectOption } from '../model';
import { OPTION_PALETTE } from '../cells/palette';
import type { ColumnTypeChange, NewColumnRequest } from '../document/types';
import type { LookupSpec } from '../schema';

export interface CatalogueEntry {
  type: string;
  label: string;
  formats: readonly { value: string; label: string }[];
}

const formats = (...names: string[]) => names.map((value) => ({ value, label: FORMAT_LABELS[value] ?? value }));

export const COLUMN_TYPE_CATALOGUE: readonly CatalogueEntry[] = [
  { type: 'string', label: 'Text', formats: formats('short-text', 'long-text', 'email', 'url', 'phone', 'folder') },
  { type: 'number', label: 'Number', formats: formats('integer', 'decimal', 'currency', 'percentage', 'rating', 'duration') },
  { type: 'date', label: 'Date', formats: formats('date-only', 'date-time', 'time-only') },
  { type: 'boolean', label: 'Boolean', formats: formats('checkbox', 'toggle', 'star') },
  { type: 'array', label: 'Select', formats: formats('single-select', 'multi-select') },
  { type: 'relation', label: 'Link to another record', formats: [] },
];

export type ValueSource = 'entered' | 'formula' | 'lookup' | 'autonumber';
export const VALUE_SOURCES: readonly { value: ValueSource; label: string }[] = [
  { value: 'entered', label: 'Entered by user' },
  { value: 'formula', label: 'Formula' },
  { value: 'lookup', label: 'Lookup' },
  { value: 'autonumber', label: 'Autonumber' },
];

export const LINK_TYPES: readonly { value: 'many' | 'one'; label: string }[] = [
  { value: 'many', label: 'Link to multiple records' },
  { value: 'one', label: 'Link to one record' },
];

/** The day lengths offered; a stored other length is offered too, as "<n> hours". */
export function dayLengthChoices(current?: number): { value: string; label: string }[] {
  const choices = [
    { value: '24', label: '24 hours (calendar day)' },
    { value: '8', label: '8 hours (working day)' },
  ];
  if (typeof current === 'number' && current !== 24 && current !== 8) choices.push({ value: String(current), label: `${current} hours` });
  return choices;
}

export { OPTION_ICONS } from './optionIconNames';

/** The header's icon name of a column. */
export function columnIcon(type: string | undefined, format: string | undefined, computed?: string): string {
  if (computed === 'formula') return 'math-function';
  if (computed === 'lookup') return 'link-plus';
  if (computed === 'autonumber') return 'hash';
  const byFormat: Record<string, string> = {
    'short-text': 'abc', 'long-text': 'align-left', email: 'mail', url: 'link', phone: 'phone',
    'single-select': 'list', 'multi-select': 'tags', integer: 'number-123', decimal: 'hash', star: 'star',
    currency: 'currency-dollar', percentage: 'percentage', 'date-only': 'calendar-event',
    'date-time': 'calendar-clock', 'time-only': 'clock', duration: 'clock',
  };
  if (format && byFormat[format]) return byFormat[format];
  const byType: Record<string, string> = { string: 'letter-case', number: 'number-123', date: 'calendar', boolean: 'checkbox', relation: 'link' };
  return (type && byType[type]) || 'letter-case';
}

/**
 * The stored value of a new option: the label lower-cased, runs of other characters than a-z and
 * 0-9 as "_", no "_" at either end. A label with none of those characters ("!!!", "日本") would
 * give "", which no option can be told apart by: it gets "option_<n>", the first n not yet taken.
 */
export function optionValueFor(label: string, taken: readonly string[] = []): string {
  const slug = label
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
  if (slug) return slug;
  for (let n = 1; ; n++) if (!taken.includes(`option_${n}`)) return `option_${n}`;
}

/** The options with one more made from a typed label, or null when nothing is added. */
export function appendOption(options: readonly SelectOption[], text: string): SelectOption[] | null {
  const label = text.trim();
  if (!label) return null;
  const value = optionValueFor(label, options.map((o) => o.value));
  if (options.some((o) => o.value === value)) return null;
  return [...options, { value, label, color: OPTION_PALETTE[options.length % OPTION_PALETTE.length].value }];
}

export function moveOption(options: readonly SelectOption[], from: number, to: number): SelectOption[] {
  const next = options.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// ---- the column form shared by the "Add Column" and "Change Column Type" dialogs ----

export interface ColumnForm {
  title: string;
  description: string;
  source: ValueSource;
  type: string;
  format: string;
  options: SelectOption[];
  optionDisplay: 'text' | 'icon';
  optionsSource: 'custom' | 'participants' | 'recurrence';
  defaultOptionValue: string;
  decimalPlaces: number;
  dayLengthHours: number;
  formula: string;
  lookup: { relationFieldKey: string; targetFieldKey: string };
  target: string;
  cardinality: 'one' | 'many';
  createReverseLink: boolean;
  booleanTrueValue: string;
}

export const EMPTY_FORM: ColumnForm = {
  title: '',
  description: '',
  source: 'entered',
  type: 'string',
  format: 'short-text',
  options: [],
  optionDisplay: 'text',
  optionsSource: 'custom',
  defaultOptionValue: '',
  decimalPlaces: 0,
  dayLengthHours: 24,
  formula: '',
  lookup: { relationFieldKey: '', targetFieldKey: '' },
  target: '',
  cardinality: 'many',
  createReverseLink: false,
  booleanTrueValue: '',
};

/** A form filled from a column's normalised definition (the "Change Column Type" dialog). */
export function formFromField(field: FieldSchema): ColumnForm {
  const f = normalizeField(field);
  const source = f.optionsSource === 'participants' || f.optionsSource === 'recurrence' ? f.optionsSource : 'custom';
  return {
    ...EMPTY_FORM,
    title: f.title ?? '',
    description: f.description ?? '',
    type: String(f.type ?? 'string'),
    format: String(f.format ?? defaultFormat(String(f.type ?? 'string'))),
    options: structuredClone(Array.isArray(f.options) ? f.options : []),
    optionDisplay: f.optionDisplay === 'icon' ? 'icon' : 'text',
    optionsSource: source,
    defaultOptionValue: f.defaultOptionValue ?? '',
    decimalPlaces: typeof f.decimalPlaces === 'number' ? f.decimalPlaces : 0,
    dayLengthHours: typeof f.dayLengthHours === 'number' ? f.dayLengthHours : 24,
    target: f.relation?.targetDocumentId ?? f.relation?.targetDocumentName ?? '',
    cardinality: f.relation?.cardinality === 'one' ? 'one' : 'many',
  };
}

/** The form after a type is chosen: the format goes back to the type's default. */
export function withType(form: ColumnForm, type: string): ColumnForm {
  return { ...form, type, format: defaultFormat(type) };
}

/** The form after a value source is chosen: a link only takes entered values. */
export function withSource(form: ColumnForm, source: ValueSource): ColumnForm {
  const next = { ...form, source };
  if (source !== 'entered' && form.type === 'relation') return withType(next, 'string');
  if (source === 'autonumber') return { ...next, type: 'number', format: 'integer' };
  return next;
}

export const isSelect = (form: ColumnForm) => form.type === 'array';
const hasPlaces = (form: ColumnForm) => form.type === 'number' && ['decimal', 'currency', 'percentage'].includes(form.format);
const isDuration = (form: ColumnForm) => form.type === 'number' && form.format === 'duration';
export const showsPlaces = hasPlaces;
export const showsDayLength = isDuration;

/** The options that a default value may be chosen from. */
export function currentOptions(form: ColumnForm, participants: readonly { id: string; name: string }[] = []): SelectOption[] {
  if (form.optionsSource === 'participants') return participants.map((p) => ({ value: p.id, label: p.name }));
  if (form.optionsSource === 'recurrence') return RECURRENCE_PRESETS.map((o) => ({ ...o }));
  return form.options;
}

function defaultIfOffered(form: ColumnForm, participants?: readonly { id: string; name: string }[]): string | undefined {
  const value = form.defaultOptionValue;
  return value && currentOptions(form, participants).some((o) => o.value === value) ? value : undefined;
}

/** Whether "Add Column" may be pressed. */
export function canAddColumn(form: ColumnForm): boolean {
  if (!form.title.trim()) return false;
  switch (form.source) {
    case 'autonumber':
      return true;
    case 'formula':
      return form.formula.trim() !== '';
    case 'lookup':
      return !!form.lookup.relationFieldKey && !!form.lookup.targetFieldKey;
    default:
      if (form.type === 'relation') return !!form.target;
      if (isSelect(form) && form.optionsSource === 'custom') return form.options.length > 0;
      return true;
  }
}

/** Whether "Change Type" may be pressed. */
export function canChangeType(form: ColumnForm): boolean {
  if (form.type === 'relation') return !!form.target;
  if (isSelect(form) && form.optionsSource === 'custom') return form.options.length > 0;
  return true;
}

export function buildNewColumnRequest(
  form: ColumnForm,
  lookupTarget?: { type: string; format?: string },
  participants?: readonly { id: string; name: string }[],
): NewColumnRequest {
  const base = { title: form.title.trim(), ...(form.description.trim() ? { description: form.description.trim() } : {}) };
  if (form.source === 'autonumber') return { ...base, type: 'number', format: 'integer', autonumber: true };
  if (form.source === 'lookup') {
    const type = lookupTarget?.type ?? 'string';
    return { ...base, type, format: lookupTarget?.format ?? defaultFormat(type), lookup: { ...form.lookup } as LookupSpec };
  }
  if (form.type === 'relation') {
    return {
      ...base,
      type: 'relation',
      format: defaultFormat('relation'),
      relationTarget: { documentName: form.target, cardinality: form.cardinality },
      createReverseLink: form.createReverseLink,
    };
  }
  const request: NewColumnRequest = { ...base, type: form.type, format: form.format };
  if (isSelect(form) && form.source === 'entered') {
    if (form.optionsSource === 'custom') request.options = structuredClone(form.options);
    request.optionDisplay = form.optionDisplay;
    request.optionsSource = form.optionsSource;
    const def = defaultIfOffered(form, participants);
    if (def !== undefined) request.defaultOptionValue = def;
  }
  if (hasPlaces(form)) request.decimalPlaces = form.decimalPlaces;
  if (isDuration(form) && form.dayLengthHours !== 24) request.dayLengthHours = form.dayLengthHours;
  if (form.source === 'formula') request.formula = form.formula;
  return request;
}

export function buildTypeChange(form: ColumnForm, fromBoolean: boolean, participants?: readonly { id: string; name: string }[]): ColumnTypeChange {
  if (form.type === 'relation') return { type: 'relation', relationTarget: { documentName: form.target, cardinality: form.cardinality } };
  const change: ColumnTypeChange = { type: form.type, format: form.format };
  if (isSelect(form)) {
    if (form.optionsSource === 'custom') change.options = structuredClone(form.options);
    change.optionDisplay = form.optionDisplay;
    const def = defaultIfOffered(form, participants);
    if (def !== undefined) change.defaultOptionValue = def;
    change.optionsSource = form.optionsSource;
    if (fromBoolean && form.booleanTrueValue) change.booleanTrueValue = form.booleanTrueValue;
  }
  if (hasPlaces(form)) change.decimalPlaces = form.decimalPlaces;
  if (isDuration(form) && form.dayLengthHours !== 24) change.dayLengthHours = form.dayLengthHours;
  return change;
}

// ---- the column header menu ----

export type HeaderMenuAction =
  | 'add'
  | 'rename'
  | 'wrap'
  | 'fit'
  | 'lookup'
  | 'type'
  | 'formula'
  | 'sort'
  | 'primary'
  | 'detail'
  | 'delete';

export interface HeaderMenuItem {
  action: HeaderMenuAction;
  label: string;
  danger?: boolean;
  dividerBefore?: boolean;
}

export interface HeaderMenuContext {
  field: FieldSchema | undefined;
  isPrimary: boolean;
  isDetail: boolean;
  sortDirection?: 'asc' | 'desc';
  canFit: boolean;
}

export function headerMenuItems(ctx: HeaderMenuContext): HeaderMenuItem[] {
  const field = ctx.field ?? {};
  const kind = typeof field.computed?.kind === 'string' ? field.computed.kind : undefined;
  const tracking = kind !== undefined && ['created-time', 'created-by', 'modified-time', 'modified-by'].includes(kind);
  const f = normalizeField(field);
  const items: HeaderMenuItem[] = [
    { action: 'add', label: 'Add column…' },
    { action: 'rename', label: 'Edit name & description…' },
  ];
  if (f.type === 'string' && !kind) items.push({ action: 'wrap', label: field.wrapText ? "Don't wrap text" : 'Wrap text' });
  if (ctx.canFit) items.push({ action: 'fit', label: 'Fit width to content' });
  if (kind === 'lookup') items.push({ action: 'lookup', label: 'Edit lookup…' });
  if (!tracking && kind !== 'lookup' && kind !== 'autonumber') {
    items.push({ action: 'type', label: kind === 'formula' ? 'Change result type…' : 'Change type…' });
  }
  if (kind === 'formula') items.push({ action: 'formula', label: 'Edit formula…' });
  items.push({
    action: 'sort',
    label: ctx.sortDirection === 'asc' ? 'Sort descending' : ctx.sortDirection === 'desc' ? 'Clear sort' : 'Sort ascending',
  });
  if (!ctx.isPrimary && !tracking) items.push({ action: 'primary', label: 'Set as primary field' });
  items.push({ action: 'detail', label: ctx.isDetail ? 'Clear detail field' : 'Set as detail field' });
  if (!tracking) items.push({ action: 'delete', label: 'Delete column', danger: true, dividerBefore: true });
  return items;
}

export function deleteColumnMessage(title: string): string {
  return `Delete column "${title}"? This will remove the column from all rows.`;
}
