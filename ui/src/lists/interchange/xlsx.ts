// One-sheet .xlsx files: read the first worksheet, write inline-string cells.
import { strFromU8, strToU8, unzipSync, zipSync, type Zippable } from 'fflate';
import { childElements, descendants, escapeXml, firstDescendant, parseXml, textContent, type XmlElement } from './xml';

const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const NS_MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const NS_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const NS_PKG_REL = 'http://schemas.openxmlformats.org/package/2006/relationships';
const NS_TYPES = 'http://schemas.openxmlformats.org/package/2006/content-types';

function parsePart(bytes: Uint8Array, part: string): XmlElement {
  try {
    return parseXml(strFromU8(bytes));
  } catch {
    throw new Error(`The Excel file contains invalid ${part} XML.`);
  }
}

/** Column index of a cell reference's letters (A = 0, AA = 26); null when it has none. */
export function columnIndexOf(ref: string): number | null {
  const m = /^[A-Za-z]+/.exec(ref);
  if (!m) return null;
  let n = 0;
  for (const ch of m[0].toUpperCase()) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n - 1;
}

/** Column letters of an index, bijective base 26 (0 → A, 26 → AA). */
export function columnLetters(index: number): string {
  let n = index + 1;
  let letters = '';
  while (n > 0) {
    const rem = (n - 1) % 26;
    letters = String.fromCharCode(65 + rem) + letters;
    n = Math.floor((n - 1) / 26);
  }
  return letters;
}

function allText(element: XmlElement): string {
  return descendants(element, 't').map(textContent).join('');
}

export function readXlsx(bytes: Uint8Array): string[][] {
  let entries: Record<string, Uint8Array>;
  try {
    entries = unzipSync(bytes);
  } catch {
    throw new Error('The Excel file could not be opened.');
  }
  const workbookBytes = entries['xl/workbook.xml'];
  if (!workbookBytes) throw new Error('The Excel file has no workbook definition.');
  const workbook = parsePart(workbookBytes, 'workbook');
  const sheet = firstDescendant(workbook, 'sheet');
  if (!sheet) throw new Error('The Excel file has no worksheets.');
  const relId = sheet.attrs['r:id'] ?? sheet.attrs['id'];
  const relsBytes = entries['xl/_rels/workbook.xml.rels'];
  if (!relId || !relsBytes) throw new Error('The Excel file has no worksheet relationship.');
  const rels = parsePart(relsBytes, 'workbook relationships');
  const rel = descendants(rels, 'Relationship').find((r) => r.attrs['Id'] === relId);
  if (!rel || rel.attrs['Target'] === undefined) throw new Error('The Excel worksheet could not be located.');
  const target = rel.attrs['Target'].replace(/^\/+/, '');
  const sheetPath = target.startsWith('xl/') ? target : `xl/${target}`;
  const sheetBytes = entries[sheetPath];
  if (!sheetBytes) throw new Error('The Excel worksheet could not be read.');
  const worksheet = parsePart(sheetBytes, 'worksheet');

  const shared: string[] = [];
  const sharedBytes = entries['xl/sharedStrings.xml'];
  if (sharedBytes) {
    const sst = parsePart(sharedBytes, 'shared strings');
    for (const si of descendants(sst, 'si')) shared.push(allText(si));
  }

  const table: string[][] = [];
  for (const rowElement of descendants(worksheet, 'row')) {
    const row: string[] = [];
    let next = 0;
    for (const cell of childElements(rowElement, 'c')) {
      let index: number;
      const ref = cell.attrs['r'];
      if (ref === undefined) {
        index = next;
      } else {
        const fromRef = columnIndexOf(ref);
        if (fromRef === null) continue;
        index = fromRef;
      }
      next = index + 1;
      const v = childElements(cell, 'v')[0];
      const raw = v ? textContent(v) : '';
      let value: string;
      switch (cell.attrs['t']) {
        case 's': {
          const i = Number(raw);
          value = Number.isInteger(i) && i >= 0 && i < shared.length ? shared[i] : '';
          break;
        }
        case 'b':
          value = raw === '1' ? 'TRUE' : 'FALSE';
          break;
        case 'inlineStr':
          value = allText(cell);
          break;
        default:
          value = raw;
      }
      while (row.length < index) row.push('');
      row[index] = value;
    }
    while (row.length && row[row.length - 1] === '') row.pop();
    if (row.some((c) => c !== '')) table.push(row);
  }
  return table;
}

function sheetXml(rows: readonly (readonly string[])[]): string {
  const lines = rows.map((cells, r) => {
    const rowNumber = r + 1;
    const xmlCells = cells
      .map(
        (cell, c) =>
          `<c r="${columnLetters(c)}${rowNumber}" t="inlineStr"><is><t xml:space="preserve">${escapeXml(String(cell ?? ''))}</t></is></c>`,
      )
      .join('');
    return `<row r="${rowNumber}">${xmlCells}</row>`;
  });
  return `${XML_DECLARATION}<worksheet xmlns="${NS_MAIN}" xmlns:r="${NS_REL}"><sheetData>${lines.join('')}</sheetData></worksheet>`;
}

export function writeXlsx(header: readonly string[], rows: readonly (readonly string[])[]): Uint8Array {
  const allRows = header.length > 0 ? [header, ...rows] : [...rows];
  const files: Zippable = {
    '[Content_Types].xml': strToU8(
      `${XML_DECLARATION}<Types xmlns="${NS_TYPES}">` +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="xml" ContentType="application/xml"/>' +
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' +
        '</Types>',
    ),
    '_rels/.rels': strToU8(
      `${XML_DECLARATION}<Relationships xmlns="${NS_PKG_REL}">` +
        `<Relationship Id="rId1" Type="${NS_REL}/officeDocument" Target="xl/workbook.xml"/>` +
        '</Relationships>',
    ),
    'xl/workbook.xml': strToU8(
      `${XML_DECLARATION}<workbook xmlns="${NS_MAIN}" xmlns:r="${NS_REL}">` +
        '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
    ),
    'xl/_rels/workbook.xml.rels': strToU8(
      `${XML_DECLARATION}<Relationships xmlns="${NS_PKG_REL}">` +
        `<Relationship Id="rId1" Type="${NS_REL}/worksheet" Target="worksheets/sheet1.xml"/>` +
        '</Relationships>',
    ),
    'xl/worksheets/sheet1.xml': strToU8(sheetXml(allRows)),
  };
  return zipSync(files, { level: 6 });
}
