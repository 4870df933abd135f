// The text the chat assistant works on: a note passage with its headings and surroundings, and a
// list as a comma-separated table whose first column `__row_id` carries each row's id.
import { randomId } from '../foundation';
import { applyRowFormulas, compileSchemaFormulas } from '../lists/formula/rows';
import { readCsv, writeCsv } from '../lists/interchange';
import {
  displayText,
  isComputed,
  normalizeField,
  parseText,
  textForm,
  type ListRow,
  type ListSchema,
  type RelationTargets,
} from '../lists/model';

export const CHAT_CONTEXT_LINES = 15;
// The most of an error or a reply that the panel shows: a service can send far more, and laying
// out megabytes of text without a break stalls the page.
export const SHOWN_ERROR_CHARS = 1000;
export const SHOWN_MESSAGE_CHARS = 8000;
export const ROW_ID_COLUMN = '__row_id';
export const PASSAGE_MARKER = '[...selected passage...]';

const HEADING = /^(#{1,6})\s+\S/;

// At most `max` characters of `text` (whole code points), with an ellipsis when some were left out.
export function shownText(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}

// The headings above a passage, outermost first: walking up, each heading of a lower level than
// every one taken so far; a level-1 heading ends the walk.
export function headingTrail(lines: readonly string[]): string[] {
  const taken: string[] = [];
  let lowest = 7;
  for (let i = lines.length - 1; i >= 0; i--) {
    const match = HEADING.exec(lines[i]);
    if (!match) continue;
    const level = match[1].length;
    if (level >= lowest) continue;
    taken.push(lines[i].trim());
    lowest = level;
    if (level === 1) break;
  }
  return taken.reverse();
}

export interface PassageContext {
  headingTrail: string[];
  surroundingText: string;
}

export function passageContext(text: string, from: number, to: number): PassageContext {
  const before = text.slice(0, from).split(/\r?\n/);
  const after = text.slice(to).split(/\r?\n/);
  const surroundingText = [
    before.slice(-CHAT_CONTEXT_LINES).join('\n'),
    PASSAGE_MARKER,
    after.slice(0, CHAT_CONTEXT_LINES).join('\n'),
  ]
    .join('\n')
    .trim();
  return { headingTrail: headingTrail(before), surroundingText };
}

// The reply without a fence around it: a first line of three backticks (with anything after them)
// and three closing backticks after a line break.
export function stripCodeFence(text: string): string {
  let t = text.trim();
  if (!t.startsWith('```')) return t;
  const firstBreak = t.indexOf('\n');
  t = firstBreak < 0 ? '' : t.slice(firstBreak + 1);
  if (t.endsWith('```')) {
    t = t.slice(0, -3);
    if (t.endsWith('\n')) t = t.slice(0, -1);
    if (t.endsWith('\r')) t = t.slice(0, -1);
  }
  return t.trim();
}

const chatColumns = (schema: ListSchema) => Object.keys(schema.properties ?? {}).filter((key) => key !== 'id');

const titleOf = (schema: ListSchema, key: string) => {
  const title = schema.properties[key]?.title;
  return typeof title === 'string' && title !== '' ? title : key;
};

// The list as the assistant reads it: "__row_id" and each column's title, then one line per row
// with its id and the text each cell shows (computed values filled in), lines ended by CR LF.
export function listAsChatCsv(
  schema: ListSchema,
  rows: readonly ListRow[],
  relationTargets?: RelationTargets | null,
  now: Date = new Date(),
): string {
  const keys = chatColumns(schema);
  const header = [ROW_ID_COLUMN, ...keys.map((key) => titleOf(schema, key))];
  const formulas = compileSchemaFormulas(schema);
  const lines = rows.map((row) => {
    const computed = applyRowFormulas(row, schema, formulas, { now });
    return [textForm(row.id), ...keys.map((key) => displayText(computed[key], schema.properties[key], relationTargets))];
  });
  return writeCsv(header, lines);
}

const isRelation = (schema: ListSchema, key: string) => normalizeField(schema.properties[key] ?? {}).type === 'relation';

// The rows of a reply's table, in its order: a row whose `__row_id` names a current row starts as
// that row and takes only the cells the assistant changed; any other row is new.
export function rowsFromChatReply(
  schema: ListSchema,
  replyText: string,
  currentRows: readonly ListRow[],
  relationTargets?: RelationTargets | null,
  newId: () => string = () => randomId(),
): ListRow[] {
  const table = readCsv(stripCodeFence(replyText));
  if (table.length < 2) return [];
  const lookup = new Map<string, string>();
  for (const key of chatColumns(schema)) {
    lookup.set(titleOf(schema, key).trim().toLowerCase(), key);
    lookup.set(key.trim().toLowerCase(), key);
  }
  const header = table[0].map((cell) => cell.trim().toLowerCase());
  const columnAt = header.map((cell) => lookup.get(cell));
  const idAt = header.indexOf(ROW_ID_COLUMN);
  const byId = new Map(currentRows.map((row) => [textForm(row.id), row]));
  return table.slice(1).map((cells) => {
    const rowId = idAt >= 0 ? (cells[idAt] ?? '').trim() : '';
    const current = rowId !== '' ? byId.get(rowId) : undefined;
    const result: ListRow = current ? { ...current } : { id: newId() };
    cells.forEach((cell, index) => {
      const key = columnAt[index];
      if (key === undefined) return;
      const field = schema.properties[key];
      if (isRelation(schema, key) || isComputed(field)) return;
      if (current && cell.trim() === displayText(current[key], field, relationTargets).trim()) return;
      result[key] = parseText(cell, field);
    });
    return result;
  });
}
