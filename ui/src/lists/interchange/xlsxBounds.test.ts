// Hostile .xlsx files: cells past the sheet's last column or row, parts that unpack to far more
// than the file, and archives of very many entries are refused (or left packed) instead of
// exhausting the page's memory.
import { describe, expect, it } from 'vitest';
import { craftArchive, sheetEntries, textEntry, zerosEntry } from './craftedArchive';
import { readXlsx } from './xlsx';

const cellRow = (ref: string) => `<row><c r="${ref}" t="inlineStr"><is><t>x</t></is></c></row>`;

describe('cell references', () => {
  it('a single cell ZZZZZZ1 in a file of under a kilobyte is refused, not padded out', () => {
    const bytes = craftArchive(sheetEntries(cellRow('ZZZZZZ1')));
    expect(bytes.length).toBeLessThan(1024);
    expect(() => readXlsx(bytes)).toThrow('The Excel worksheet has a cell beyond column XFD or row 1048576 (ZZZZZZ1).');
  });

  it.each<[string, string, string | null]>([
    ['the last column', cellRow('XFD1'), null],
    ['the last row', cellRow('A1048576'), null],
    ['one column past the last', cellRow('XFE1'), 'XFE1'],
    ['one row past the last', cellRow('A1048577'), 'A1048577'],
    ['a row number past the last', '<row r="1048577"><c><v>1</v></c></row>', 'row 1048577'],
    ['a row number of many digits', cellRow('B99999999999999999999'), 'B99999999999999999999'],
    ['cells without references past the last column', `<row>${'<c><v>1</v></c>'.repeat(16_385)}</row>`, 'column 16385'],
  ])('%s', (_name, rows, refused) => {
    const read = () => readXlsx(craftArchive(sheetEntries(rows)));
    if (refused === null) expect(read()[0].at(-1)).toBe('x');
    else expect(read).toThrow(`(${refused}).`);
  });

  it('rows far to the right in every row stop at the cell bound', () => {
    const rows = cellRow('XFD1').repeat(1300);
    expect(() => readXlsx(craftArchive(sheetEntries(rows)))).toThrow('The Excel worksheet has too many cells to be imported.');
  });
});

describe('unpacking', () => {
  it('a 1.5 GB entry that the sheet does not use stays packed', () => {
    const bytes = craftArchive([...sheetEntries(cellRow('A1')), zerosEntry('xl/media/unused.bin', 1536 << 20)]);
    expect(bytes.length).toBeLessThan(2_000_000);
    const before = process.memoryUsage().arrayBuffers;
    expect(readXlsx(bytes)).toEqual([['x']]);
    expect(process.memoryUsage().arrayBuffers - before).toBeLessThan(64 << 20);
  });

  it('a used part that declares more than the bound is refused before unpacking', () => {
    const [workbook, rels] = sheetEntries('');
    const bytes = craftArchive([workbook, rels, zerosEntry('xl/worksheets/sheet1.xml', 300 << 20)]);
    expect(() => readXlsx(bytes)).toThrow('The Excel file is too large to be read.');
  });

  it('a part that unpacks to more than it declares is cut at the declared size', () => {
    const entries = sheetEntries(cellRow('A1'));
    entries[2] = { ...entries[2], declaredSize: 40 };
    expect(() => readXlsx(craftArchive(entries))).toThrow('The Excel file contains invalid worksheet XML.');
  });

  it('an archive of more than 100,000 entries is refused', () => {
    const many = Array.from({ length: 100_001 }, (_v, i) => ({ name: `x/${i}`, data: new Uint8Array(0), stored: true }));
    expect(() => readXlsx(craftArchive([...sheetEntries(cellRow('A1')), ...many]))).toThrow(
      'The Excel file has too many parts to be read.',
    );
  });

  it('a style sheet that is no XML names that part', () => {
    const bytes = craftArchive([...sheetEntries(cellRow('A1')), textEntry('xl/styles.xml', '<styleSheet>')]);
    expect(() => readXlsx(bytes)).toThrow('The Excel file contains invalid styles XML.');
  });
});
