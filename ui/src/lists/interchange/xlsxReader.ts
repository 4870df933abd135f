// Reading the first worksheet of an .xlsx file. Files come from anywhere: only the parts read are
// unpacked, each within the bounds below, and every part is scanned once without building a tree.
import { strFromU8, unzipSync } from 'fflate';
import { readsAsNumber } from './importColumns';
import { formatCode, formatOfCode, isoDateText, serialDateText } from './numberFormats';
import { BOOLEAN_FORMAT, TEXT_FORMAT, numberFormat, withFormats, type CellFormat, type SheetTable } from './sheetTable';
import { scanXml, type XmlEvents } from './xml';

// The largest sheet a spreadsheet program holds: columns A to XFD, rows 1 to 1048576.
export const MAX_COLUMNS = 16_384;
export const MAX_ROWS = 1_048_576;
// What an archive may unpack to: 256 MiB, or 100 times its own size when that is more; the count of
// its entries; and the cells one table may hold (a few rows far to the right would otherwise fill
// the memory with empty cells).
const MIN_UNPACKED_BOUND = 256 * 1024 * 1024;
const UNPACKED_PER_BYTE = 100;
const MAX_ENTRIES = 100_000;
export const MAX_CELLS = 20_000_000;

/** The index of a column's letters (A = 0, AA = 26); null when the reference has none. */
export function columnIndexOf(ref: string): number | null {
  const m = /^[A-Za-z]+/.exec(ref);
  if (!m) return null;
  // Past three letters the index is out of bounds anyway; stop before the number grows.
  let n = 0;
  for (const ch of m[0].slice(0, 4).toUpperCase()) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n - 1;
}

// Refusals of the reader itself, passed on as they are; anything else thrown while unpacking or
// scanning becomes the text that names the part.
class SheetError extends Error {}

class Archive {
  private budget: number;
  constructor(private readonly bytes: Uint8Array) {
    this.budget = Math.max(MIN_UNPACKED_BOUND, UNPACKED_PER_BYTE * bytes.length);
  }

  /** The named entries that exist, unpacked; the rest of the archive is only listed. */
  read(names: readonly string[]): Record<string, Uint8Array> {
    let entries = 0;
    let files: Record<string, Uint8Array>;
    try {
      files = unzipSync(this.bytes, {
        filter: (entry) => {
          if (++entries > MAX_ENTRIES) throw new SheetError('The Excel file has too many parts to be read.');
          if (!names.includes(entry.name)) return false;
          const size = entry.compression === 0 ? entry.size : entry.originalSize;
          if (size > this.budget) throw new SheetError('The Excel file is too large to be read.');
          this.budget -= size;
          return true;
        },
      });
    } catch (error) {
      if (error instanceof SheetError) throw error;
      throw new Error('The Excel file could not be opened.', { cause: error });
    }
    return files;
  }
}


function scanPart(bytes: Uint8Array, part: string, events: XmlEvents): void {
  try {
    scanXml(strFromU8(bytes), events);
  } catch (error) {
    if (error instanceof SheetError) throw error;
    throw new Error(`The Excel file contains invalid ${part} XML.`, { cause: error });
  }
}

const NO_TEXT = () => {};

interface Workbook {
  sheet: Record<string, string> | null;
  date1904: boolean;
}

function readWorkbook(bytes: Uint8Array): Workbook {
  const found: Workbook = { sheet: null, date1904: false };
  scanPart(bytes, 'workbook', {
    open(name, attrs) {
      if (name === 'sheet' && !found.sheet) found.sheet = attrs;
      if (name === 'workbookPr') found.date1904 = attrs['date1904'] === '1' || attrs['date1904'] === 'true';
    },
    close: NO_TEXT,
    text: NO_TEXT,
  });
  return found;
}

function readRelationships(bytes: Uint8Array): Record<string, string>[] {
  const relationships: Record<string, string>[] = [];
  scanPart(bytes, 'workbook relationships', {
    open(name, attrs) {
      if (name === 'Relationship') relationships.push(attrs);
    },
    close: NO_TEXT,
    text: NO_TEXT,
  });
  return relationships;
}

/** Each `si` element's text: all its `t` texts joined (rich-text runs). */
function readSharedStrings(bytes: Uint8Array): string[] {
  const strings: string[] = [];
  let parts: string[] | null = null;
  let inText = 0;
  scanPart(bytes, 'shared strings', {
    open(name) {
      if (name === 'si' && !parts) parts = [];
      else if (name === 't' && parts) inText++;
    },
    close(name) {
      if (name === 't' && inText > 0) inText--;
      else if (name === 'si' && parts && inText === 0) {
        strings.push(parts.join(''));
        parts = null;
      }
    },
    text(text) {
      if (inText > 0) parts!.push(text);
    },
  });
  return strings;
}

/** The format of each cell style (by its index), from the style sheet. */
function readStyles(bytes: Uint8Array | undefined): CellFormat[] {
  if (!bytes) return [];
  const own = new Map<number, string>();
  const ids: number[] = [];
  let inCellStyles = false;
  scanPart(bytes, 'styles', {
    open(name, attrs) {
      if (name === 'numFmt') own.set(Number(attrs['numFmtId']), attrs['formatCode'] ?? 'General');
      else if (name === 'cellXfs') inCellStyles = true;
      else if (name === 'xf' && inCellStyles) ids.push(Number(attrs['numFmtId'] ?? 0));
    },
    close(name) {
      if (name === 'cellXfs') inCellStyles = false;
    },
    text: NO_TEXT,
  });
  const byId = new Map<number, CellFormat>();
  return ids.map((id) => {
    let format = byId.get(id);
    if (!format) byId.set(id, (format = formatOfCode(formatCode(id, own))));
    return format;
  });
}

const outOfBounds = (where: string) =>
  new SheetError(`The Excel worksheet has a cell beyond column XFD or row 1048576 (${where}).`);

const shortest = (n: number) => String(n);

interface Cell {
  attrs: Record<string, string>;
  value: string[] | null;
  texts: string[];
}

/** The rows of a worksheet with each cell's text and format. */
function readWorksheet(bytes: Uint8Array, shared: readonly string[], styles: readonly CellFormat[], date1904: boolean): SheetTable {
  const table: string[][] = [];
  const formats: (CellFormat | undefined)[][] = [];
  let cellCount = 0;
  let rowCount = 0;
  let depth = 0;
  let rowDepth = -1;
  let row: string[] = [];
  let rowFormats: (CellFormat | undefined)[] = [];
  let next = 0;
  let cell: Cell | null = null;
  let cellDepth = -1;
  let valueDepth = -1;
  let textDepth = 0;

  const finishCell = (c: Cell) => {
    const ref = c.attrs['r'];
    let index: number;
    if (ref === undefined) {
      index = next;
    } else {
      const fromRef = columnIndexOf(ref);
      if (fromRef === null) return;
      const digits = /^[A-Za-z]+(\d*)/.exec(ref)![1];
      if (fromRef >= MAX_COLUMNS || (digits !== '' && (digits.length > 7 || Number(digits) > MAX_ROWS))) throw outOfBounds(ref);
      index = fromRef;
    }
    if (index >= MAX_COLUMNS) throw outOfBounds(`column ${index + 1}`);
    next = index + 1;
    const raw = c.value ? c.value.join('') : '';
    let text: string;
    let format: CellFormat | undefined;
    switch (c.attrs['t']) {
      case 's': {
        const i = Number(raw);
        text = Number.isInteger(i) && i >= 0 && i < shared.length ? shared[i] : '';
        format = TEXT_FORMAT;
        break;
      }
      case 'b':
        text = raw === '1' ? 'TRUE' : 'FALSE';
        format = BOOLEAN_FORMAT;
        break;
      case 'inlineStr':
        text = c.texts.join('');
        format = TEXT_FORMAT;
        break;
      case 'str':
      case 'e':
        text = raw;
        format = TEXT_FORMAT;
        break;
      case 'd': {
        const style = styles[Number(c.attrs['s'] ?? 0)];
        const shows = style?.kind === 'date' ? style : null;
        const date = isoDateText(raw, shows);
        text = date ?? raw;
        if (date !== null) format = shows ?? { kind: 'date', date: true, time: date.includes('T'), seconds: true };
        break;
      }
      default:
        ({ text, format } = numberCell(raw, styles[Number(c.attrs['s'] ?? 0)], date1904));
    }
    while (row.length < index) row.push('');
    row[index] = text;
    rowFormats[index] = format;
  };

  const finishRow = () => {
    while (row.length && row[row.length - 1] === '') row.pop();
    rowFormats.length = row.length;
    if (row.some((c) => c !== '')) {
      cellCount += row.length;
      if (cellCount > MAX_CELLS) throw new SheetError('The Excel worksheet has too many cells to be imported.');
      table.push(row);
      formats.push(rowFormats);
    }
  };

  scanPart(bytes, 'worksheet', {
    open(name, attrs) {
      const at = depth++;
      if (rowDepth < 0) {
        if (name !== 'row') return;
        const r = attrs['r'];
        if (++rowCount > MAX_ROWS || (r !== undefined && /^\d+$/.test(r) && (r.length > 7 || Number(r) > MAX_ROWS))) {
          throw outOfBounds(`row ${r ?? rowCount}`);
        }
        rowDepth = at;
        row = [];
        rowFormats = [];
        next = 0;
      } else if (!cell) {
        if (name === 'c' && at === rowDepth + 1) {
          cell = { attrs, value: null, texts: [] };
          cellDepth = at;
        }
      } else if (name === 'v' && at === cellDepth + 1 && !cell.value && valueDepth < 0) {
        cell.value = [];
        valueDepth = at;
      } else if (name === 't') {
        textDepth++;
      }
    },
    close(name) {
      const at = --depth;
      if (cell) {
        if (at === valueDepth) valueDepth = -1;
        else if (name === 't' && textDepth > 0) textDepth--;
        else if (at === cellDepth) {
          const done = cell;
          cell = null;
          finishCell(done);
        }
      } else if (at === rowDepth) {
        rowDepth = -1;
        finishRow();
      }
    },
    text(text) {
      if (!cell) return;
      if (valueDepth >= 0) cell.value!.push(text);
      if (textDepth > 0) cell.texts.push(text);
    },
  });
  return withFormats(table, formats);
}

/** A number cell's text (in the shortest form that reads back as its value) and what it shows. */
function numberCell(raw: string, style: CellFormat | undefined, date1904: boolean): { text: string; format?: CellFormat } {
  if (!readsAsNumber(raw.trim())) return { text: raw };
  const value = Number(raw);
  switch (style?.kind) {
    case 'date': {
      const date = serialDateText(value, date1904, style);
      return date === null ? { text: shortest(value), format: numberFormat(null) } : { text: date, format: style };
    }
    case 'boolean':
      return { text: value !== 0 ? 'TRUE' : 'FALSE', format: style };
    case 'text':
      return { text: shortest(value), format: style };
    case 'number':
      return { text: shortest(value), format: style };
    default:
      return { text: shortest(value), format: numberFormat(null) };
  }
}

export function readXlsx(bytes: Uint8Array): SheetTable {
  const archive = new Archive(bytes);
  const first = archive.read(['xl/workbook.xml', 'xl/_rels/workbook.xml.rels']);
  const workbookBytes = first['xl/workbook.xml'];
  if (!workbookBytes) throw new Error('The Excel file has no workbook definition.');
  const { sheet, date1904 } = readWorkbook(workbookBytes);
  if (!sheet) throw new Error('The Excel file has no worksheets.');
  const relId = sheet['r:id'] ?? sheet['id'];
  const relsBytes = first['xl/_rels/workbook.xml.rels'];
  if (!relId || !relsBytes) throw new Error('The Excel file has no worksheet relationship.');
  const rel = readRelationships(relsBytes).find((r) => r['Id'] === relId);
  if (!rel || rel['Target'] === undefined) throw new Error('The Excel worksheet could not be located.');
  const target = rel['Target'].replace(/^\/+/, '');
  const sheetPath = target.startsWith('xl/') ? target : `xl/${target}`;
  const parts = archive.read([sheetPath, 'xl/sharedStrings.xml', 'xl/styles.xml']);
  const sheetBytes = parts[sheetPath];
  if (!sheetBytes) throw new Error('The Excel worksheet could not be read.');
  const shared = parts['xl/sharedStrings.xml'] ? readSharedStrings(parts['xl/sharedStrings.xml']) : [];
  const styles = readStyles(parts['xl/styles.xml']);
  return readWorksheet(sheetBytes, shared, styles, date1904);
}
