// Task columns found by their titles, and what a row means as a task: done, important, its title,
// tags, and the values a task gets when it is added from a smart view.
import { normalizeField, optionsOf, primaryFieldKey } from '../lists/model';
import type { FieldSchema, ListRow, ListSchema, SelectOption } from '../lists/model';

export const STATUS_TITLES = ['Done', 'Status', 'Completed'] as const;
const DONE_WORDS = ['done', 'complete', 'completed', 'closed', 'finished'];
const PRIORITY_WORDS = ['high', 'urgent', 'critical'];
export const TODAY_TAGS = ['today', 'my day'];
export const COMPLETED_WINDOW_DAYS = 45;

export type SmartView = 'today' | 'important' | 'planned' | 'completed';

const norm = (text: unknown) => (typeof text === 'string' ? text.trim().toLowerCase() : '');
export const isDoneWord = (text: unknown) => DONE_WORDS.includes(norm(text));
const isPriorityWord = (text: unknown) => PRIORITY_WORDS.includes(norm(text));
const isTodayTag = (text: unknown) => TODAY_TAGS.includes(norm(text));

function fieldOf(schema: ListSchema, key: string): FieldSchema {
  return schema.properties?.[key] ?? {};
}

/** The key of the first column, in schema order, with the title and one of the normalised types. */
export function findColumnByTitle(schema: ListSchema, title: string, types: readonly string[]): string | undefined {
  const wanted = norm(title);
  for (const [key, field] of Object.entries(schema.properties ?? {})) {
    if (norm(field?.title ?? '') !== wanted) continue;
    const type = normalizeField(field ?? {}).type;
    if (typeof type === 'string' && types.includes(type)) return key;
  }
  return undefined;
}

export function statusColumn(schema: ListSchema): string | undefined {
  for (const title of STATUS_TITLES) {
    const key = findColumnByTitle(schema, title, ['boolean', 'array']);
    if (key) return key;
  }
  return undefined;
}
export const dueColumn = (schema: ListSchema) => findColumnByTitle(schema, 'Due', ['date']);
export const reminderColumn = (schema: ListSchema) => findColumnByTitle(schema, 'Reminder', ['date']);
export const importantColumn = (schema: ListSchema) => findColumnByTitle(schema, 'Important', ['boolean']);
export const priorityColumn = (schema: ListSchema) => findColumnByTitle(schema, 'Priority', ['array', 'string']);
export const tagsColumn = (schema: ListSchema) => findColumnByTitle(schema, 'Tags', ['array']);
export function repeatColumn(schema: ListSchema): string | undefined {
  const recurrence = Object.entries(schema.properties ?? {}).find(([, f]) => f?.optionsSource === 'recurrence');
  return recurrence ? recurrence[0] : findColumnByTitle(schema, 'Repeat', ['array', 'string']);
}

function valuesOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [value];
}

function optionLabel(field: FieldSchema, value: unknown): string | undefined {
  return optionsOf(field).find((o) => o.value === value)?.label;
}

// A non-empty text of the value that is one of the words, or whose option's label is.
function holdsWord(field: FieldSchema, value: unknown, test: (text: unknown) => boolean): boolean {
  return valuesOf(value).some((v) => typeof v === 'string' && v.trim() !== '' && (test(v) || test(optionLabel(field, v))));
}

export function isRowDone(schema: ListSchema, row: ListRow, key: string | undefined): boolean {
  return doneTest(schema, key)(row);
}

function doneTest(schema: ListSchema, key: string | undefined): (row: ListRow) => boolean {
  if (!key) return () => false;
  const field = fieldOf(schema, key);
  if (normalizeField(field).type === 'boolean') return (row) => row[key] === true;
  return (row) => holdsWord(field, row[key], isDoneWord);
}

export function isRowImportant(schema: ListSchema, row: ListRow): boolean {
  return importantTest(schema)(row);
}

function importantTest(schema: ListSchema): (row: ListRow) => boolean {
  const important = importantColumn(schema);
  const priority = priorityColumn(schema);
  const priorityField = priority ? fieldOf(schema, priority) : undefined;
  return (row) => {
    if (important && row[important] === true) return true;
    return priority ? holdsWord(priorityField as FieldSchema, row[priority], isPriorityWord) : false;
  };
}

function wrap(field: FieldSchema, value: string): unknown {
  return normalizeField(field).format === 'multi-select' ? [value] : value;
}

function choose(field: FieldSchema, test: (o: SelectOption) => boolean): unknown {
  const found = optionsOf(field).find(test);
  return found === undefined ? undefined : wrap(field, found.value);
}

export function doneValue(schema: ListSchema, key: string): unknown {
  const field = fieldOf(schema, key);
  if (normalizeField(field).type === 'boolean') return true;
  return choose(field, (o) => isDoneWord(o.value) || isDoneWord(o.label));
}

export function notDoneValue(schema: ListSchema, key: string): unknown {
  const field = normalizeField(fieldOf(schema, key));
  if (field.type === 'boolean') return false;
  if (typeof field.defaultOptionValue === 'string' && field.defaultOptionValue !== '') return wrap(field, field.defaultOptionValue);
  const open = choose(field, (o) => !isDoneWord(o.value) && !isDoneWord(o.label));
  if (open !== undefined) return open;
  return field.format === 'multi-select' ? [] : '';
}

export function todayTagValue(schema: ListSchema, key: string): unknown {
  const field = fieldOf(schema, key);
  if (optionsOf(field).length === 0) return wrap(field, 'Today');
  return choose(field, (o) => isTodayTag(o.value) || isTodayTag(o.label));
}

export function taskTitle(schema: ListSchema, row: ListRow): string {
  return titleOf(schema)(row);
}

function titleOf(schema: ListSchema): (row: ListRow) => string {
  const primary = primaryFieldKey(schema);
  const others = Object.entries(schema.properties ?? {})
    .filter(([key, field]) => key !== 'id' && key !== primary && normalizeField(field ?? {}).type === 'string')
    .map(([key]) => key);
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
  return (row) => {
    if (primary && text(row[primary])) return text(row[primary]);
    for (const key of others) if (text(row[key])) return text(row[key]);
    return '(Untitled task)';
  };
}

// What a list's rows mean as tasks, the columns looked up once for all its rows.
export function taskRowReader(schema: ListSchema, status: string | undefined) {
  return { isDone: doneTest(schema, status), isImportant: importantTest(schema), title: titleOf(schema) };
}

export function taskTags(schema: ListSchema, key: string, value: unknown): string[] {
  const field = fieldOf(schema, key);
  const out: string[] = [];
  const add = (t: string | undefined) => {
    if (t && !out.includes(t)) out.push(t);
  };
  for (const v of valuesOf(value)) {
    if (typeof v !== 'string' || v.trim() === '') continue;
    const trimmed = v.trim();
    add(trimmed.toLowerCase());
    add(optionLabel(field, trimmed)?.toLowerCase());
  }
  return out;
}

export function quickAddValues(schema: ListSchema, view: SmartView, today: string): Record<string, unknown> {
  const planned = (): Record<string, unknown> => {
    const key = dueColumn(schema) ?? reminderColumn(schema);
    return key ? { [key]: today } : {};
  };
  switch (view) {
    case 'important': {
      const key = importantColumn(schema);
      return key ? { [key]: true } : {};
    }
    case 'planned':
      return planned();
    case 'completed': {
      const key = statusColumn(schema);
      const value = key ? doneValue(schema, key) : undefined;
      return key && value !== undefined ? { [key]: value } : {};
    }
    case 'today': {
      const key = tagsColumn(schema);
      const value = key ? todayTagValue(schema, key) : undefined;
      return key && value !== undefined ? { [key]: value } : planned();
    }
  }
}
