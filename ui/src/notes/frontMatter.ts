// A note's front matter: the leading "---" block of flat key/value lines, read and written
// as a tiny subset of YAML so that everything else in the block survives untouched.

export type PropertyValue = string | string[];

export interface FrontMatterRange {
  from: 0;
  to: number;
}

export interface FrontMatter {
  range: FrontMatterRange | null;
  properties: Record<string, PropertyValue>;
}

const trimLine = (line: string): string => line.trim();

export function frontMatterRange(text: string): FrontMatterRange | null {
  // Walks line by line without splitting the whole note: large notes are read on every keystroke.
  let end = text.indexOf('\n');
  if (end < 0 || trimLine(text.slice(0, end)) !== '---') return null;
  while (end >= 0) {
    const start = end + 1;
    end = text.indexOf('\n', start);
    const lineEnd = end < 0 ? text.length : end;
    if (trimLine(text.slice(start, lineEnd)) === '---') return { from: 0, to: lineEnd };
  }
  return null;
}

export function parseInlineList(inner: string): string[] {
  const items: string[] = [];
  let current = '';
  let quote: string | null = null;
  for (const ch of inner) {
    if (quote !== null) {
      if (ch === quote) quote = null;
      else current += ch;
    } else if ((ch === '"' || ch === "'") && current.trim() === '') {
      quote = ch;
    } else if (ch === ',') {
      items.push(current.trim());
      current = '';
    } else {
      current += ch;
    }
  }
  items.push(current.trim());
  return items.filter((item) => item !== '');
}

export function parsePropertyValue(value: string): PropertyValue {
  if (value.startsWith('[') && value.endsWith(']')) return parseInlineList(value.slice(1, -1));
  if (value.length >= 2) {
    const first = value[0];
    if ((first === '"' || first === "'") && value[value.length - 1] === first) return value.slice(1, -1);
  }
  return value;
}

export function parsePropertyLine(line: string): { key: string; value: PropertyValue } | null {
  if (line === '' || /^\s/.test(line)) return null;
  const trimmed = line.trim();
  if (trimmed === '' || trimmed.startsWith('#') || trimmed.startsWith('-')) return null;
  const colon = line.indexOf(':');
  if (colon < 0) return null;
  const key = line.slice(0, colon).trim();
  if (key === '') return null;
  return { key, value: parsePropertyValue(line.slice(colon + 1).trim()) };
}

export function parseFrontMatter(text: string): FrontMatter {
  const range = frontMatterRange(text);
  const properties: Record<string, PropertyValue> = {};
  if (!range) return { range: null, properties };
  const lines = text.slice(0, range.to).split('\n');
  for (const line of lines.slice(1, -1)) {
    const prop = parsePropertyLine(line);
    if (prop) properties[prop.key] = prop.value;
  }
  return { range, properties };
}

function sameValue(a: PropertyValue, b: PropertyValue): boolean {
  return typeof a === 'string' && typeof b === 'string' && a === b;
}

function formatScalar(text: string, inList: boolean): string {
  let plain = text === text.trim() && !text.includes(',') && sameValue(parsePropertyValue(text), text);
  // Inside a list an item that opens with a quote is read as quoted, so it must be quoted itself.
  if (plain && inList) {
    const back = parseInlineList(text);
    plain = back.length === 1 && back[0] === text;
  }
  if (plain) return text;
  if (text.includes('"') && !text.includes("'")) return `'${text}'`;
  return `"${text}"`;
}

export function formatPropertyValue(value: PropertyValue): string {
  if (Array.isArray(value)) return `[${value.map((item) => formatScalar(item, true)).join(', ')}]`;
  return formatScalar(value, false);
}

function isEmptyValue(value: PropertyValue): boolean {
  return Array.isArray(value) ? value.length === 0 : value.trim() === '';
}

const stripLeadingBreaks = (text: string): string => text.replace(/^(?:\r?\n)+/, '');

export function setFrontMatterProperty(text: string, key: string, value: PropertyValue): string {
  const empty = isEmptyValue(value);
  const propertyLine = `${key}: ${formatPropertyValue(value)}`;
  const range = frontMatterRange(text);
  if (!range) {
    if (empty) return text;
    return `---\n${propertyLine}\n---\n\n${text}`;
  }
  const blockLines = text.slice(0, range.to).split('\n');
  const first = blockLines[0];
  const last = blockLines[blockLines.length - 1];
  const middle = blockLines.slice(1, -1);
  const rest = text.slice(range.to);
  const index = middle.findIndex((line) => parsePropertyLine(line)?.key === key);
  if (index < 0) {
    if (empty) return text;
    middle.push(propertyLine);
  } else if (empty) {
    middle.splice(index, 1);
  } else {
    middle[index] = propertyLine;
  }
  if (middle.every((line) => line.trim() === '')) return stripLeadingBreaks(rest);
  return `${first}\n${middle.join('\n')}\n${last}${rest}`;
}

export function noteTags(text: string): string[] {
  const tags = parseFrontMatter(text).properties.tags;
  if (Array.isArray(tags)) return tags;
  if (typeof tags === 'string' && tags.trim() !== '') return [tags.trim()];
  return [];
}

export function stripFrontMatter(text: string): string {
  const range = frontMatterRange(text);
  return range ? stripLeadingBreaks(text.slice(range.to)) : text;
}

// Where the note's body begins: after the front matter and the line breaks that follow it; 0
// without front matter. A note opens with the cursor here, so the folded block stays folded.
export function bodyStart(text: string): number {
  return text.length - stripFrontMatter(text).length;
}
