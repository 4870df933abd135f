// CSV text with a choosable separator, quoted as RFC 4180 does.

export function writeCsv(header: readonly string[], rows: readonly (readonly string[])[], separator = ','): string {
  const quote = (cell: string) =>
    cell.includes(separator) || cell.includes('"') || cell.includes('\r') || cell.includes('\n')
      ? `"${cell.replace(/"/g, '""')}"`
      : cell;
  const lines: string[] = [];
  if (header.length > 0) lines.push(header.map((c) => quote(String(c ?? ''))).join(separator));
  for (const row of rows) lines.push(row.map((c) => quote(String(c ?? ''))).join(separator));
  return lines.join('\r\n');
}

export function readCsv(text: string, separator = ','): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i++;
        } else {
          quoted = false;
        }
      } else {
        field += ch;
      }
    } else if (ch === '"') {
      quoted = true;
    } else if (text.startsWith(separator, i) && separator !== '') {
      row.push(field);
      field = '';
      i += separator.length - 1;
    } else if (ch === '\r') {
      // dropped: CRLF and LF line ends read alike
    } else if (ch === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
    } else {
      field += ch;
    }
  }
  if (field !== '' || row.length > 0) {
    row.push(field);
    rows.push(row);
  }
  return rows.filter((r) => !(r.length === 1 && r[0] === ''));
}

const SEPARATORS = [',', ';', '\t'] as const;
export type CsvSeparator = (typeof SEPARATORS)[number];
// The lines looked at: enough to see the pattern, few enough to stay quick on a large file.
const HEAD_CHARS = 64 * 1024;
const HEAD_ROWS = 20;

/**
 * The separator of a CSV text, judged from its first lines: the one that splits them into the same
 * number of fields (more than one) most often; among equals the one giving more fields, then the
 * comma. A text no separator splits is read with commas.
 */
export function detectSeparator(text: string): CsvSeparator {
  let head = text.length > HEAD_CHARS ? text.slice(0, HEAD_CHARS) : text;
  // A cut line would count wrong: the head ends at its last complete line.
  if (head.length < text.length && head.lastIndexOf('\n') > 0) head = head.slice(0, head.lastIndexOf('\n'));
  let best: { separator: CsvSeparator; agreeing: number; fields: number } = { separator: ',', agreeing: 0, fields: 1 };
  for (const separator of SEPARATORS) {
    const counts = readCsv(head, separator)
      .slice(0, HEAD_ROWS)
      .map((row) => row.length);
    const tally = new Map<number, number>();
    for (const n of counts) tally.set(n, (tally.get(n) ?? 0) + 1);
    for (const [fields, agreeing] of tally) {
      if (fields < 2) continue;
      if (agreeing > best.agreeing || (agreeing === best.agreeing && fields > best.fields)) best = { separator, agreeing, fields };
    }
  }
  return best.separator;
}
