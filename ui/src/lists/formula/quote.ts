// Writing column titles and texts so that they read back as the same reference or literal.

const PLAIN_NAME = /^[A-Za-z$_][A-Za-z0-9$_]*$/;

// Bare, these spellings would read as constants or keywords rather than the column.
const RESERVED: ReadonlySet<string> = new Set(['true', 'false', 'and', 'or', 'not', 'in', 'of', 'if', 'then', 'else', 'mod']);

export function quoteColumnReference(title: string): string {
  if (PLAIN_NAME.test(title) && !RESERVED.has(title)) return title;
  return `'${title.replace(/\\/g, '\\\\').replace(/'/g, "\\'")}'`;
}

export function quoteTextLiteral(text: string): string {
  return `"${text.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}
