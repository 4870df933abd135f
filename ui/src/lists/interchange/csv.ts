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
