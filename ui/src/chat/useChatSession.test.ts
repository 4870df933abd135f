import { describe, expect, it } from 'vitest';
import { locatePassage, submittedText } from './useChatSession';

// The suggestion goes into the text as it is when the reply arrives.
describe('placing a reply', () => {
  const asked = { from: 6, to: 11, text: 'brown' };
  it.each([
    ['unchanged', 'quick brown fox', { from: 6, to: 11, text: 'brown' }],
    ['text typed before it', 'very quick brown fox', { from: 11, to: 16, text: 'brown' }],
    ['the nearest of two copies', 'a brown quick brown', { from: 2, to: 7, text: 'brown' }],
    ['gone', 'quick red fox', null],
  ])('%s', (_name, now, placed) => {
    expect(locatePassage(now, asked)).toEqual(placed);
  });

  it('replaces exactly the passage and keeps the rest of the current text', () => {
    const base = 'very quick brown fox';
    expect(submittedText({ selection: { from: 11, to: 16, text: 'brown' }, suggestion: 'red', baseMarkdown: base, rowScoped: false })).toBe(
      'very quick red fox',
    );
    expect(submittedText({ selection: null, suggestion: 'all new', baseMarkdown: base, rowScoped: false })).toBe('all new');
  });
});
