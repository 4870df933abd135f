// Imports keep what the sheet shows, for files as other programs write them (fixtures/make.sh
// wrote them with openpyxl and LibreOffice): dates stay dates in either date system, text with
// leading zeros stays text, blank numbers stay blank, fractions keep the places shown, and CSV
// files are read with the separator they use.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { craftArchive, sheetEntries, textEntry } from './craftedArchive';
import { detectSeparator, readCsv, spreadsheetToList, type SheetTable } from './index';
import { formatOfCode, serialDateText } from './numberFormats';
import { readXlsx } from './xlsx';

const fixture = (name: string) => readFileSync(join(__dirname, 'fixtures', name));
const readFixture = (name: string): SheetTable => {
  if (name.endsWith('.xlsx')) return readXlsx(new Uint8Array(fixture(name)));
  const text = fixture(name).toString('utf8');
  return readCsv(text, detectSeparator(text));
};
const columns = (table: SheetTable) => {
  const list = spreadsheetToList(table, 'People.xlsx', true, () => 'r');
  const fields = Object.fromEntries(Object.entries(list.schema.properties).map(([k, f]) => [k, [f.type, f.format ?? null, f.decimalPlaces ?? null]]));
  return { fields, rows: list.rows };
};

const SHARED = {
  id: ['string', null, null],
  name: ['string', null, null],
  code: ['string', null, null],
  score: ['number', null, null],
  price: ['number', 'decimal', 2],
  ratio: ['number', 'decimal', 3],
  active: ['boolean', null, null],
};
const AS_DATES = { joined: ['date', 'date-only', null], meeting: ['date', 'date-time', null], start: ['date', 'time-only', null] };
const AS_TEXT = { joined: ['string', null, null], meeting: ['string', null, null], start: ['string', null, null] };

describe('files from other programs', () => {
  it.each<[string, Record<string, unknown>, [string, string]]>([
    ['people-openpyxl.xlsx', AS_DATES, ['2024-05-01T14:30', '2023-12-31T23:59:30']],
    ['people-openpyxl-1904.xlsx', AS_DATES, ['2024-05-01T14:30', '2023-12-31T23:59:30']],
    ['people-libreoffice.xlsx', AS_DATES, ['2024-05-01T14:30', '2023-12-31T23:59']],
    ['people-libreoffice-1904.xlsx', AS_DATES, ['2024-05-01T14:30', '2023-12-31T23:59']],
    ['people-libreoffice-comma.csv', AS_TEXT, ['2024-05-01 14:30', '2023-12-31 23:59']],
    ['people-libreoffice-semicolon.csv', AS_TEXT, ['2024-05-01 14:30', '2023-12-31 23:59']],
    ['people-libreoffice-tab.csv', AS_TEXT, ['2024-05-01 14:30', '2023-12-31 23:59']],
  ])('%s', (name, dateColumns, [adaMeeting, linusMeeting]) => {
    const { fields, rows } = columns(readFixture(name));
    expect(fields).toEqual({ ...SHARED, ...dateColumns, id: SHARED.id });
    expect(Object.keys(fields)).toEqual(['id', 'name', 'joined', 'meeting', 'start', 'code', 'score', 'price', 'ratio', 'active']);
    expect(rows).toEqual([
      { id: 'r', name: 'Ada', joined: '2024-05-01', meeting: adaMeeting, start: '09:15', code: '00005', score: 12, price: 23.8, ratio: 0.125, active: true },
      // The blank score stays out of the row: blank, not 0.
      { id: 'r', name: 'Grace', joined: '1999-12-31', meeting: name.endsWith('.csv') ? '2024-01-02 00:00' : '2024-01-02T00:00', start: '17:00', code: '00017', price: 5, ratio: 23.8, active: false },
      { id: 'r', name: 'Linus', joined: '1904-03-01', meeting: linusMeeting, start: '00:00', code: '00420', score: 7, price: 1234.5, ratio: 0.3, active: true },
    ]);
  });
});

describe('CSV separators', () => {
  it.each<[string, string, string]>([
    ['commas', 'Name,Amount\r\nAda,1.5\r\n', ','],
    ['semicolons with decimal commas', 'Name;Amount\nAda;1,5\nBob;2,25\n', ';'],
    ['tabs', 'Name\tAmount\nAda\t1.5\n', '\t'],
    ['semicolons inside quoted comma fields', 'Name,Note\nAda,"a;b;c"\nBob,"d;e"\n', ','],
    ['commas inside quoted semicolon fields', '"Name";"Note"\n"Ada";"a,b,c"\n', ';'],
    ['one column', 'Name\nAda\n', ','],
  ])('%s', (_name, text, separator) => {
    expect(detectSeparator(text)).toBe(separator);
  });

  it('a semicolon file keeps every field: no line becomes one column cut at its first comma', () => {
    const text = fixture('people-libreoffice-semicolon.csv').toString('utf8');
    const table = readCsv(text, detectSeparator(text));
    expect(table.map((r) => r.length)).toEqual([9, 9, 9, 9]);
    expect(spreadsheetToList(readCsv('Name;Amount\nAda;1,5\n', ';'), 'x.csv', true).rows[0]).toMatchObject({ name: 'Ada', amount: '1,5' });
  });
});

const sheet = (rows: string, styles?: string, workbookPr = '') => {
  const entries = sheetEntries(rows);
  if (workbookPr) {
    const workbook = `<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">${workbookPr}<sheets><sheet r:id="rId1"/></sheets></workbook>`;
    entries[0] = textEntry('xl/workbook.xml', workbook);
  }
  if (styles) entries.push(textEntry('xl/styles.xml', `<styleSheet>${styles}</styleSheet>`));
  return readXlsx(craftArchive(entries));
};
const numberCells = (...values: [string, number][]) =>
  `<row>${values.map(([v, s], i) => `<c r="${String.fromCharCode(65 + i)}1" s="${s}"><v>${v}</v></c>`).join('')}</row>`;

describe('cells as the sheet shows them', () => {
  it('numbers written with more digits than their value needs read in their shortest form', () => {
    const table = sheet(`${numberCells(['23.800000000000001', 0])}${numberCells(['1.1000000000000001', 0])}`);
    expect(table).toEqual([['23.8'], ['1.1']]);
    expect(spreadsheetToList([['N'], ...table], 'x.xlsx', true).schema.properties.n).toEqual({ type: 'number', title: 'N', format: 'decimal', decimalPlaces: 1 });
  });

  it('a built-in date format, a date-typed cell, a percentage and a text format', () => {
    const styles = '<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="10"/><xf numFmtId="49"/><xf numFmtId="22"/></cellXfs>';
    const rows = numberCells(['45413', 1], ['0.125', 2], ['42', 3], ['45413.5', 4]) + '<row><c r="A2" t="d"><v>2024-05-02T00:00:00</v></c></row>';
    const table = sheet(rows, styles);
    expect(table).toEqual([['2024-05-01', '0.125', '42', '2024-05-01T12:00'], ['2024-05-02']]);
    expect(table.formats?.[0].map((f) => f?.kind)).toEqual(['date', 'number', 'text', 'date']);
  });

  it('the 1904 date system counts from 1 January 1904', () => {
    const styles = '<numFmts><numFmt numFmtId="164" formatCode="d/m/yyyy"/></numFmts><cellXfs><xf/><xf numFmtId="164"/></cellXfs>';
    expect(sheet(numberCells(['0', 1], ['43951', 1]), styles, '<workbookPr date1904="1"/>')).toEqual([['1904-01-01', '2024-05-01']]);
  });

  it.each<[string, unknown]>([
    ['General', { kind: 'number', places: null }],
    ['0.000', { kind: 'number', places: 3 }],
    ['#,##0.00 "kg";[Red]-#,##0.00', { kind: 'number', places: 2 }],
    ['0.0%', { kind: 'number', places: 3 }],
    ['0.00E+00', { kind: 'number', places: null }],
    ['[$-409]mmmm d, yyyy', { kind: 'date', date: true, time: false, seconds: false }],
    ['yyyy\\-mm\\-dd\\ hh:mm', { kind: 'date', date: true, time: true, seconds: false }],
    ['h:mm:ss AM/PM', { kind: 'date', date: false, time: true, seconds: true }],
    ['[h]:mm', { kind: 'date', date: false, time: true, seconds: false }],
    ['mmm', { kind: 'date', date: true, time: false, seconds: false }],
    ['"TRUE";"TRUE";"FALSE"', { kind: 'boolean' }],
    ['@', { kind: 'text' }],
  ])('the format %s', (code, format) => {
    expect(formatOfCode(code)).toEqual(format);
  });

  it.each<[number, boolean, string | null]>([
    [1, false, '1900-01-01'],
    [59, false, '1900-02-28'],
    [61, false, '1900-03-01'],
    [45413.999999, false, '2024-05-02'],
    [0, true, '1904-01-01'],
    [-1, false, null],
    [3e6, false, null],
  ])('serial %d (1904: %s) is %s', (serial, date1904, text) => {
    expect(serialDateText(serial, date1904, { date: true, time: false, seconds: false })).toBe(text);
  });
});
