import { describe, expect, it } from 'vitest';
import {
  formatPropertyValue,
  frontMatterRange,
  noteTags,
  parseFrontMatter,
  parsePropertyValue,
  setFrontMatterProperty,
  stripFrontMatter,
  bodyStart,
} from './frontMatter';

describe('front matter reading', () => {
  it.each([
    ['no block', 'hello\nworld', null],
    ['unclosed block', '---\ntags: a\nbody', null],
    ['single line', '---', null],
    ['closed block', '---\ntags: a\n---\nbody', 15],
    ['closing line with CR and blanks', '---\r\na: 1\r\n --- \r\nx', 17],
  ])('range: %s', (_name, text, to) => {
    const range = frontMatterRange(text);
    expect(range ? range.to : null).toBe(to);
  });

  it.each([
    ['a value with a colon keeps the rest', '---\nurl: http://x:1/y\n---', { url: 'http://x:1/y' }],
    [
      'indented, comment and item lines are ignored',
      '---\n  nested: 1\n# c: 2\n- d: 3\nk: v\n---',
      { k: 'v' },
    ],
    ['later key replaces earlier', '---\na: 1\na: 2\n---', { a: '2' }],
    ['empty key is no property', '---\n: x\n---', {}],
    ['quoted scalar', '---\na: "x y"\nb: \'z\'\nc: "\n---', { a: 'x y', b: 'z', c: '"' }],
    ['inline list', '---\ntags: [a, "b, c", , \'d\']\n---', { tags: ['a', 'b, c', 'd'] }],
  ])('properties: %s', (_name, text, properties) => {
    expect(parseFrontMatter(text).properties).toEqual(properties);
  });

  it.each([
    ['[a,,b]', ['a', 'b']],
    ['[ x "y" ]', ['x "y"']],
    ['["a,b" , c]', ['a,b', 'c']],
    ['[]', []],
    ['"q"', 'q'],
    ['"', '"'],
    ["'mixed\"", '\'mixed"'],
  ])('parsePropertyValue(%s)', (value, expected) => {
    expect(parsePropertyValue(value)).toEqual(expected);
  });

  it.each([
    ['list', '---\ntags: [one, two]\n---\n', ['one', 'two']],
    ['single text is one tag', '---\ntags: solo \n---\n', ['solo']],
    ['blank text', '---\ntags:   \n---\n', []],
    ['unclosed block has no tags', '---\ntags: [a]\n', []],
    ['no front matter', '# Title', []],
  ])('noteTags: %s', (_name, text, tags) => {
    expect(noteTags(text)).toEqual(tags);
  });

  it.each([
    ['block and blank lines removed', '---\na: 1\n---\n\n\nBody', 'Body'],
    ['no block', '---\nBody', '---\nBody'],
  ])('stripFrontMatter: %s', (_name, text, stripped) => {
    expect(stripFrontMatter(text)).toBe(stripped);
    expect(text.slice(bodyStart(text))).toBe(stripped);
  });
});

describe('front matter writing', () => {
  it.each([
    ['plain', 'a', 'a'],
    ['comma gets double quotes', 'a,b', '"a,b"'],
    ['inner quotes stay plain', 'say "hi"', 'say "hi"'],
    ['quoted text with double quotes only gets single quotes', '"x"', '\'"x"\''],
    ['quoted text with both quotes gets double quotes', '"it\'s"', '""it\'s""'],
    ['edge blanks', ' a ', '" a "'],
    ['looks like a list', '[a]', '"[a]"'],
  ])('formatPropertyValue scalar: %s', (_name, value, expected) => {
    expect(formatPropertyValue(value)).toBe(expected);
  });

  it('formats lists', () => {
    expect(formatPropertyValue(['a', 'b,c', 'd "e"'])).toBe('[a, "b,c", d "e"]');
  });

  it.each([
    ['first tag without front matter', '# Note\n', ['work'], '---\ntags: [work]\n---\n\n# Note\n'],
    ['empty list without front matter', '# Note\n', [], '# Note\n'],
    ['append to existing block', '---\ntitle: T\n---\nBody', ['a'], '---\ntitle: T\ntags: [a]\n---\nBody'],
    ['replace existing', '---\ntags: [a]\ntitle: T\n---\nBody', ['a', 'b'], '---\ntags: [a, b]\ntitle: T\n---\nBody'],
    ['remove keeps others', '---\ntitle: T\ntags: [a]\n---\nBody', [], '---\ntitle: T\n---\nBody'],
    ['remove only tag drops block', '---\ntags: [a]\n---\n\n\nBody', [], 'Body'],
    ['only blank lines left drops block', '---\n\ntags: [a]\n  \n---\nBody', [], 'Body'],
    ['empty on block without key', '---\ntitle: T\n---\nB', [], '---\ntitle: T\n---\nB'],
    ['kept comment lines', '---\n# note\n  x: 1\ntags: [a]\n---\nB', ['b'], '---\n# note\n  x: 1\ntags: [b]\n---\nB'],
    ['tag with comma', 'B', ['a,b'], '---\ntags: ["a,b"]\n---\n\nB'],
    ['scalar tag replaced', '---\ntags: solo\n---\nB', ['solo', 'two'], '---\ntags: [solo, two]\n---\nB'],
  ])('setFrontMatterProperty tags: %s', (_name, text, tags, expected) => {
    expect(setFrontMatterProperty(text, 'tags', tags)).toBe(expected);
  });

  it('writes a scalar value and reads it back', () => {
    const text = setFrontMatterProperty('x', 'title', 'A: b');
    expect(text).toBe('---\ntitle: A: b\n---\n\nx');
    expect(parseFrontMatter(text).properties.title).toBe('A: b');
  });

  // A list item that opens with a quote would lose its quotes when read back, so it is quoted.
  it.each([['a'], ['a,b'], ['x "y"'], ["it's"], ['"hi" there'], ["'a' b"], ['[z]'], ['"x"']])(
    'tag %s round-trips through the tags list',
    (tag) => {
      expect(noteTags(setFrontMatterProperty('', 'tags', [tag, 'other']))).toEqual([tag, 'other']);
    },
  );
});
