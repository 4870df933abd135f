// A file from our writer opened by a stock zip tool, not just by our own reader.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { writeXlsx } from './xlsx';

const hasUnzip = spawnSync('unzip', ['-v'], { stdio: 'ignore' }).status === 0;

describe.skipIf(!hasUnzip)('an .xlsx file under unzip', () => {
  const folder = mkdtempSync(join(tmpdir(), 'vorn-xlsx-'));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it('lists the expected parts and passes the archive test', () => {
    const path = join(folder, 'Export.xlsx');
    writeFileSync(path, writeXlsx(['Name', 'Count'], [['Ünïcode ✓', '3'], ['<b>&', '']]));
    const listing = execFileSync('unzip', ['-l', path], { encoding: 'utf8' });
    const names = listing
      .split('\n')
      .map((line) => /^\s*\d+\s+\S+\s+\S+\s+(\S.*)$/.exec(line)?.[1])
      .filter((name): name is string => name !== undefined)
      .sort();
    expect(names).toEqual([
      '[Content_Types].xml',
      '_rels/.rels',
      'xl/_rels/workbook.xml.rels',
      'xl/workbook.xml',
      'xl/worksheets/sheet1.xml',
    ]);
    expect(execFileSync('unzip', ['-tq', path], { encoding: 'utf8' })).toMatch(/No errors detected/);
    expect(execFileSync('unzip', ['-p', path, 'xl/worksheets/sheet1.xml'], { encoding: 'utf8' })).toContain(
      '<t xml:space="preserve">Ünïcode ✓</t>',
    );
  });
});
