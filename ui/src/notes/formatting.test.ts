import { describe, expect, it } from 'vitest';
import {
  currentHeadingLevel,
  insertLink,
  insertTable,
  insertWikiLinkText,
  toggleBlockquote,
  toggleBold,
  toggleBulletList,
  toggleChecklist,
  toggleHeading,
  toggleInlineCode,
  toggleItalic,
  toggleNumberedList,
  toggleStrikethrough,
  type CommandTarget,
} from './formatting';
import { makeState, runCommand } from './testState';

type Command = (t: CommandTarget) => boolean;

describe('inline toggles', () => {
  it.each<[string, Command, string, string]>([
    ['bold, empty selection', toggleBold, 'a ¦b', 'a **¦**b'],
    ['bold around selection', toggleBold, 'a «bc» d', 'a **«bc»** d'],
    ['bold removed with cursor inside', toggleBold, 'a **b¦c** d', 'a b¦c d'],
    ['bold removed with selection inside', toggleBold, 'a **«bc»** d', 'a «bc» d'],
    ['bold removed with the markers selected', toggleBold, 'a «**bc**» d', 'a «bc» d'],
    ['italic on', toggleItalic, '«x»', '*«x»*'],
    ['italic off', toggleItalic, 'see *i¦t*', 'see i¦t'],
    ['strikethrough on', toggleStrikethrough, '«gone»', '~~«gone»~~'],
    ['strikethrough off', toggleStrikethrough, '~~go¦ne~~', 'go¦ne'],
    ['inline code on', toggleInlineCode, 'run ¦', 'run `¦`'],
    ['inline code off', toggleInlineCode, 'run `l¦s` now', 'run l¦s now'],
    ['two ranges', toggleBold, '«a» «b»', '**«a»** **«b»**'],
  ])('%s', (_name, command, before, after) => {
    expect(runCommand(before, command)).toEqual({ result: true, after });
  });
});

describe('line commands', () => {
  it.each<[string, Command, string, string, boolean]>([
    ['H2 on a plain line', toggleHeading(2), 'Ti¦tle', '## Ti¦tle', true],
    ['H2 on H2 makes it plain', toggleHeading(2), '## Ti¦tle', 'Ti¦tle', true],
    ['H2 on H3 makes H2', toggleHeading(2), '###   Ti¦tle', '## Ti¦tle', true],
    ['H1 on several lines', toggleHeading(1), '«a\n## b»', '# «a\n# b»', true],
    ['quote on', toggleBlockquote, '«a\n\n> b»', '> «a\n> \n> b»', true],
    ['quote off', toggleBlockquote, '«>a\n\n> b»', '«a\n\nb»', true],
    ['bullets over mixed lines', toggleBulletList, '«a\n- b\n3. c»', '- «a\n- b\n- c»', true],
    ['bullets removed with indentation', toggleBulletList, '«- a\n  * b\n+ c»', '«a\nb\nc»', true],
    ['bullet on blank only line removes nothing', toggleBulletList, '¦', '¦', false],
    ['numbers count blank lines', toggleNumberedList, '«a\n\nb»', '1. «a\n2. \n3. b»', true],
    ['numbers replace bullets', toggleNumberedList, '«- a\n- b»', '«1. a\n2. b»', true],
    ['numbers removed', toggleNumberedList, '«1. a\n2) b»', '«a\nb»', true],
    ['checklist on empty line', toggleChecklist, '¦', '- [ ] ¦', true],
    ['checklist skips blank lines', toggleChecklist, '«a\n\n- b\n- [x] c»', '- [ ] «a\n\n- [ ] b\n- [x] c»', true],
    ['checklist on blank lines only', toggleChecklist, '«\n»', '«\n»', false],
    ['checklist removed', toggleChecklist, '«- [ ] a\n\n* [X] b»', '«a\n\nb»', true],
  ])('%s', (_name, command, before, after, result) => {
    expect(runCommand(before, command)).toEqual({ result, after });
  });
});

describe('insertions', () => {
  it.each<[string, Command, string, string]>([
    ['link, empty', insertLink, 'see ¦', 'see [¦]()'],
    ['link around text', insertLink, 'see «here»', 'see [here](¦)'],
    ['wiki link, empty', insertWikiLinkText, 'go ¦', 'go [[¦]]'],
    ['wiki link around text', insertWikiLinkText, 'go «Home»', 'go [[Home¦]]'],
    ['table on blank line', insertTable, '¦', '| «Column 1» | Column 2 |\n| --- | --- |\n|   |   |\n'],
    [
      'table after text before text',
      insertTable,
      'in¦tro\nnext',
      'intro\n\n| «Column 1» | Column 2 |\n| --- | --- |\n|   |   |\n\n\nnext',
    ],
    ['table after text at end', insertTable, 'intro¦', 'intro\n\n| «Column 1» | Column 2 |\n| --- | --- |\n|   |   |\n'],
    ['table before blank line', insertTable, 'intro¦\n\nx', 'intro\n\n| «Column 1» | Column 2 |\n| --- | --- |\n|   |   |\n\n\nx'],
  ])('%s', (_name, command, before, after) => {
    expect(runCommand(before, command)).toEqual({ result: true, after });
  });
});

describe('currentHeadingLevel', () => {
  it.each([
    ['plain¦', 0],
    ['# a¦', 1],
    ['#### a¦', 4],
    ['##### a¦', 0],
    ['#nospace¦', 0],
  ])('%s -> %d', (text, level) => {
    expect(currentHeadingLevel(makeState(text))).toBe(level);
  });
});
