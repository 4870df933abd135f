import { describe, expect, it } from 'vitest';
import type { ListSchema } from '../lists/model';
import { headingTrail, listAsChatCsv, passageContext, rowsFromChatReply, shownText } from './chatText';

describe('headingTrail', () => {
  it.each([
    ['levels 1, 2, 3 in order give all three', ['# A', 'x', '## B', '### C', 'text'], ['# A', '## B', '### C']],
    ['of two level-2 headings only the lower one', ['# A', '## B1', 'x', '## B2', 'y'], ['# A', '## B2']],
    ['a level-1 heading ends the walk', ['# Old', '## Under old', '# New', 'y'], ['# New']],
    ['"#" without a blank after it is no heading', ['#tag', '##', 'x'], []],
  ])('%s', (_name, lines, trail) => {
    expect(headingTrail(lines)).toEqual(trail);
  });

  it('passageContext names the passage and its heading trail', () => {
    const text = '# Plan\n## Week 1\nBuy milk and eggs\nCall Bob\n## Week 2\nRest';
    const from = text.indexOf('milk');
    const context = passageContext(text, from, from + 'milk'.length);
    expect(context.headingTrail).toEqual(['# Plan', '## Week 1']);
    expect(context.surroundingText).toBe('# Plan\n## Week 1\nBuy \n[...selected passage...]\n and eggs\nCall Bob\n## Week 2\nRest');
  });
});

const schema: ListSchema = {
  properties: {
    id: { type: 'string', title: 'Id' },
    name: { type: 'string', title: 'Name' },
    note: { type: 'string' },
    status: {
      type: 'array',
      format: 'single-select',
      title: 'Status',
      options: [
        { value: 'open', label: 'Open' },
        { value: 'done', label: 'Done' },
      ],
    },
  },
};

describe('the list as chat text', () => {
  it('writes __row_id first, titles (else keys), option labels, quoting, and CR LF', () => {
    const csv = listAsChatCsv(schema, [
      { id: 'r1', name: 'Alice, A.', note: 'said "hi"', status: 'open' },
      { id: 'r2', name: 'Bob', note: 'two\nlines', status: 'done' },
    ]);
    expect(csv).toBe('__row_id,Name,note,Status\r\nr1,"Alice, A.","said ""hi""",Open\r\nr2,Bob,"two\nlines",Done');
  });

  it('with no rows is the header line alone', () => {
    expect(listAsChatCsv(schema, [])).toBe('__row_id,Name,note,Status');
  });

  it('reads a fenced reply: changed cells replace, unchanged stay, a blank id is a new row', () => {
    const current = [{ id: 'r1', name: 'Alice', note: 'x', status: 'open' }];
    const reply = '```csv\n__row_id,Name,Status\r\nr1,Alice,Done\r\n,Bob,Open\n```';
    const rows = rowsFromChatReply(schema, reply, current, null, () => 'new1');
    expect(rows).toEqual([
      { id: 'r1', name: 'Alice', note: 'x', status: 'done' },
      { id: 'new1', name: 'Bob', status: 'open' },
    ]);
    expect(rowsFromChatReply(schema, '__row_id,Name', current)).toEqual([]);
  });
});

describe('shownText', () => {
  it.each([
    ['a text within the limit stays whole', 'abc', 3, 'abc'],
    ['a longer one is cut with an ellipsis', 'abcdef', 3, 'abc…'],
    ['a character of two code units is never split', 'ab\u{1F600}cd', 3, 'ab…'],
  ])('%s', (_name, text, max, shown) => {
    expect(shownText(text, max)).toBe(shown);
  });
});
