import { describe, expect, it } from 'vitest';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import {
  detectHeaderRow,
  inferColumnType,
  readCsv,
  readSpreadsheetFile,
  spreadsheetToList,
  writeCsv,
  writeSpreadsheetFile,
} from './index';
import { columnIndexOf, columnLetters, readXlsx, writeXlsx } from './xlsx';
import { parseXml } from './xml';

describe('writeCsv', () => {
  it.each<[string, string[], string[][], string, string]>([
    ['comma quoted', ['a'], [['x,y']], ',', 'a\r\n"x,y"'],
    ['quotes doubled', ['a'], [['say "hi"']], ',', 'a\r\n"say ""hi"""'],
    ['bare cells, no trailing break', ['a', 'b'], [['1', '2'], ['3', '4']], ',', 'a,b\r\n1,2\r\n3,4'],
    ['empty header writes no line', [], [['1']], ',', '1'],
    ['line break quoted', ['a'], [['x\ny']], ',', 'a\r\n"x\ny"'],
    ['tab separator', ['a', 'b'], [['x,y', 'z\tw']], '\t', 'a\tb\r\nx,y\t"z\tw"'],
  ])('%s', (_name, header, rows, sep, expected) => {
    expect(writeCsv(header, rows, sep)).toBe(expected);
  });
});

describe('readCsv', () => {
  it.each<[string, string, string, string[][]]>([
    ['quoted line break is one row', 'a,"x\r\ny"\r\n1,2', ',', [['a', 'x\r\ny'], ['1', '2']]],
    ['blank line dropped', 'a\n\nb', ',', [['a'], ['b']]],
    ['empty middle field', 'a,,b', ',', [['a', '', 'b']]],
    ['trailing separator', 'a,b,', ',', [['a', 'b', '']]],
    ['doubled quotes', '"say ""hi""",x', ',', [['say "hi"', 'x']]],
    ['quote inside a field', 'ab"c,d"e', ',', [['abc,de']]],
    ['tab separated', 'a\tb\r\nc\td\r\n', '\t', [['a', 'b'], ['c', 'd']]],
    ['bom kept', '\ufeffa', ',', [['\ufeffa']]],
    ['no trimming', ' a , b ', ',', [[' a ', ' b ']]],
  ])('%s', (_name, text, sep, expected) => {
    expect(readCsv(text, sep)).toEqual(expected);
  });

  it('round-trips what writeCsv writes', () => {
    const rows = [['1', 'a,b', 'q"x', 'line\nbreak', '']];
    expect(readCsv(writeCsv(['h1', 'h2', 'h3', 'h4', 'h5'], rows))).toEqual([['h1', 'h2', 'h3', 'h4', 'h5'], ...rows]);
  });
});

const WB = `<?xml version="1.0"?><x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:sheets><x:sheet name="First" sheetId="1" r:id="rId7"/><x:sheet name="Second" sheetId="2" r:id="rId8"/></x:sheets></x:workbook>`;
const RELS = `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId8" Target="worksheets/sheet2.xml"/><Relationship Id="rId7" Target="/xl/worksheets/sheet1.xml"/></Relationships>`;
const SHEET = `<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="C1" t="s"><v>0</v></c><c r="E1" t="inlineStr"><is><t>e</t></is></c></row>
<row r="2"><c r="A2" t="b"><v>1</v></c><c r="B2"><v>45292</v></c><c t="s"><v>1</v></c><c t="s"><v>99</v></c></row>
<row r="3"><c r="A3"><v></v></c></row>
<row r="4"><c r="12"><v>skip</v></c><c r="A4" t="b"><v>0</v></c><c r="B4" t="str"><v>a &amp; b</v></c></row>
</sheetData></worksheet>`;
const SST = `<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>c</t></si><si><r><t>rich </t></r><r><t>text</t></r></si></sst>`;

function xlsx(parts: Record<string, string>): Uint8Array {
  const files: Record<string, Uint8Array> = {};
  for (const [name, text] of Object.entries(parts)) files[name] = strToU8(text);
  return zipSync(files);
}

describe('readXlsx', () => {
  const full = {
    'xl/workbook.xml': WB,
    'xl/_rels/workbook.xml.rels': RELS,
    'xl/worksheets/sheet1.xml': SHEET,
    'xl/sharedStrings.xml': SST,
  };

  it('reads the first worksheet with shared, inline, boolean and numeric cells', () => {
    expect(readXlsx(xlsx(full))).toEqual([
      ['', '', 'c', '', 'e'],
      ['TRUE', '45292', 'rich text'],
      ['FALSE', 'a & b'],
    ]);
  });

  it('reads without shared strings', () => {
    const { ['xl/sharedStrings.xml']: _omit, ...rest } = full;
    expect(readXlsx(xlsx(rest))[0]).toEqual(['', '', '', '', 'e']);
  });

  it.each<[string, Record<string, string | undefined>, string]>([
    ['no workbook', { 'xl/workbook.xml': undefined }, 'The Excel file has no workbook definition.'],
    ['bad workbook xml', { 'xl/workbook.xml': '<workbook><sheets></workbook>' }, 'The Excel file contains invalid workbook XML.'],
    ['no sheets', { 'xl/workbook.xml': '<workbook><sheets/></workbook>' }, 'The Excel file has no worksheets.'],
    ['no rels', { 'xl/_rels/workbook.xml.rels': undefined }, 'The Excel file has no worksheet relationship.'],
    ['bad rels xml', { 'xl/_rels/workbook.xml.rels': '<Relationships>' }, 'The Excel file contains invalid workbook relationships XML.'],
    ['rel not found', { 'xl/_rels/workbook.xml.rels': '<Relationships/>' }, 'The Excel worksheet could not be located.'],
    ['sheet missing', { 'xl/worksheets/sheet1.xml': undefined }, 'The Excel worksheet could not be read.'],
    ['bad sheet xml', { 'xl/worksheets/sheet1.xml': '<worksheet><row></worksheet>' }, 'The Excel file contains invalid worksheet XML.'],
    ['bad shared strings', { 'xl/sharedStrings.xml': '<sst>&bogus;</sst>' }, 'The Excel file contains invalid shared strings XML.'],
  ])('%s', (_name, change, message) => {
    const parts: Record<string, string> = {};
    for (const [k, v] of Object.entries({ ...full, ...change })) if (v !== undefined) parts[k] = v;
    expect(() => readXlsx(xlsx(parts))).toThrow(message);
  });

  it('refuses bytes that are no archive', () => {
    expect(() => readXlsx(strToU8('hello'))).toThrow('The Excel file could not be opened.');
  });
});

describe('writeXlsx', () => {
  it('round-trips through readXlsx, dropping characters XML forbids', () => {
    const rows = [['1.5', '<&>"\'', 'multi\nline'], ['tab\there', 'bell\u0007', 'cr\r\nlf'], ['😀', '\uD800lone']];
    const bytes = writeXlsx(['A', 'B', 'C'], rows);
    expect(readXlsx(bytes)).toEqual([
      ['A', 'B', 'C'],
      ['1.5', '<&>"\'', 'multi\nline'],
      ['tab\there', 'bell', 'cr\r\nlf'],
      ['😀', 'lone'],
    ]);
  });

  it('writes the five parts, each well-formed, with inline strings', () => {
    const entries = unzipSync(writeXlsx([], [['x']]));
    expect(Object.keys(entries).sort()).toEqual([
      '[Content_Types].xml',
      '_rels/.rels',
      'xl/_rels/workbook.xml.rels',
      'xl/workbook.xml',
      'xl/worksheets/sheet1.xml',
    ]);
    for (const bytes of Object.values(entries)) {
      const text = strFromU8(bytes);
      expect(text.startsWith('<?xml version="1.0" encoding="UTF-8"')).toBe(true);
      expect(() => parseXml(text)).not.toThrow();
    }
    expect(strFromU8(entries['xl/worksheets/sheet1.xml'])).toContain(
      '<c r="A1" t="inlineStr"><is><t xml:space="preserve">x</t></is></c>',
    );
  });

  it.each<[number, string]>([
    [0, 'A'],
    [25, 'Z'],
    [26, 'AA'],
    [701, 'ZZ'],
    [702, 'AAA'],
  ])('column %d is %s and back', (index, letters) => {
    expect(columnLetters(index)).toBe(letters);
    expect(columnIndexOf(letters + '7')).toBe(index);
  });
});

describe('file commands', () => {
  it('picks the command by extension', async () => {
    const calls: [string, Record<string, unknown>][] = [];
    const files: Record<string, unknown> = {};
    const invoke = async <T,>(name: string, args: Record<string, unknown>): Promise<T> => {
      calls.push([name, args]);
      if (name === 'vorn_write_binary_file') files[args.path as string] = args.bytes;
      if (name === 'vorn_write_text_file') files[args.path as string] = args.contents;
      if (name === 'vorn_read_binary_file' || name === 'vorn_read_text_file') return files[args.path as string] as T;
      return null as T;
    };
    await writeSpreadsheetFile(invoke, '/t/out.XLSX', ['h'], [['v']]);
    await writeSpreadsheetFile(invoke, '/t/out.csv', ['h'], [['v,w']]);
    expect(calls.map((c) => c[0])).toEqual(['vorn_write_binary_file', 'vorn_write_text_file']);
    expect(Array.isArray(files['/t/out.XLSX'])).toBe(true);
    expect(await readSpreadsheetFile(invoke, '/t/out.XLSX')).toEqual([['h'], ['v']]);
    expect(await readSpreadsheetFile(invoke, '/t/out.csv')).toEqual([['h'], ['v,w']]);
  });
});

describe('inference and conversion', () => {
  it.each<[string[], string]>([
    [[], 'string'],
    [['TRUE', ' false '], 'boolean'],
    [['1', '2.5', '-3e2'], 'number'],
    [['1', ''], 'string'],
    [['1', 'x'], 'string'],
    [['Infinity'], 'string'],
  ])('inferColumnType(%j) = %s', (texts, expected) => {
    expect(inferColumnType(texts)).toBe(expected);
  });

  it.each<[string[][], boolean]>([
    [[['Name', 'Amount'], ['a', '1'], ['b', '2']], true],
    [[['1', '2'], ['3', '4']], false],
    [[['Name']], false],
    [[['a', 'b'], ['c', 'd']], true],
  ])('detectHeaderRow(%j)', (table, expected) => {
    expect(detectHeaderRow(table)).toBe(expected);
  });

  it('converts a table into a list', () => {
    let n = 0;
    const list = spreadsheetToList(
      [
        ['Amount', 'amount', 'Done', '', 'Id', 'Price'],
        ['1', 'x', 'TRUE', 'a', 'k', '1.5'],
        ['2', 'y', 'false', 'b', 'l', '2'],
      ],
      'C:\\data\\Budget 2024.XLSX',
      true,
      () => `r${++n}`,
    );
    expect(list.name).toBe('Budget 2024');
    expect(list.markdown).toBe('');
    expect(list.schema.title).toBe('Budget 2024');
    expect(Object.keys(list.schema.properties)).toEqual(['id', 'amount', 'amount_1', 'done', 'column_4', 'id_1', 'price']);
    expect(list.schema.properties.amount).toEqual({ type: 'number', title: 'Amount' });
    expect(list.schema.properties.done).toEqual({ type: 'boolean', title: 'Done' });
    expect(list.schema.properties.column_4.title).toBe('Column 4');
    // Fractions keep their decimals instead of being rounded by the integer default.
    expect(list.schema.properties.price).toEqual({ type: 'number', title: 'Price', format: 'decimal', decimalPlaces: 1 });
    expect(list.rows).toEqual([
      { id: 'r1', amount: 1, amount_1: 'x', done: true, column_4: 'a', id_1: 'k', price: 1.5 },
      { id: 'r2', amount: 2, amount_1: 'y', done: false, column_4: 'b', id_1: 'l', price: 2 },
    ]);
  });

  it.each([
    [['1', '2'], {}],
    [['2.5', '3'], { format: 'decimal', decimalPlaces: 1 }],
    [['1.25', '0.5', ''], { format: 'decimal', decimalPlaces: 2 }],
    // The places a text shows, trailing zeros included; a text with more digits than its value needs, as few as it needs.
    [['1.50', '2'], { format: 'decimal', decimalPlaces: 2 }],
    [['23.800000000000001', '1'], { format: 'decimal', decimalPlaces: 1 }],
    [['2e-3', '1'], { format: 'decimal', decimalPlaces: 3 }],
    [['0.123456789012', '1'], { format: 'decimal', decimalPlaces: 10 }],
  ])('imported numbers %j get the decimals they need', (cells, format) => {
    const list = spreadsheetToList([['N'], ...cells.map((c) => [c])], 'x.csv', true);
    expect(list.schema.properties.n).toEqual({ type: 'number', title: 'N', ...format });
  });

  it('makes equal titles unique, also when a later title reads like a made key', () => {
    const list = spreadsheetToList([['X', 'x', 'x 1', 'X'], ['a', 'b', 'c', 'd']], 'x.csv', true);
    expect(Object.keys(list.schema.properties)).toEqual(['id', 'x', 'x_1', 'x_1_1', 'x_2']);
    const wide = spreadsheetToList([Array(16_384).fill('Same'), Array(16_384).fill('v')], 'x.csv', true);
    expect(Object.keys(wide.schema.properties).at(-1)).toBe('same_16383');
  });

  it('keeps digit-only headers from reordering the columns', () => {
    const list = spreadsheetToList([['Name', '2024'], ['a', '1']], 'x.csv', true);
    expect(Object.keys(list.schema.properties)).toEqual(['id', 'name', 'column_2024']);
    expect(list.schema.properties.column_2024.title).toBe('2024');
  });

  it('generates titles without a header and names unnamed files', () => {
    const list = spreadsheetToList([['a', 'b'], ['c']], '/tmp/.csv', false);
    expect(list.name).toBe('Imported List');
    expect(Object.values(list.schema.properties).map((f) => f.title)).toEqual(['Id', 'Column 1', 'Column 2']);
    expect(list.rows[1].column_2).toBe('');
    expect(list.rows[0].id).toMatch(/^[0-9A-Za-z_-]{8}$/);
  });

  it.each<[string[][], boolean, string]>([
    [[], true, 'The spreadsheet is empty.'],
    [[['only header']], true, 'The spreadsheet has no data rows.'],
  ])('refuses %j', (table, header, message) => {
    expect(() => spreadsheetToList(table, 'x.csv', header)).toThrow(message);
  });
});
